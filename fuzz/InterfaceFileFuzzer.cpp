// Arbitrary bytes to the interface-file reader, through a file of its own
// since the reader takes a path. A refusal must name the file and say why.
// Stand-ins for the controllers of the seed files are registered, so that
// mutated seeds reach the checks past the class lookup.

#include "platform/runtime/ClassBuilder.h"
#include "platform/uikit/UIButton.h"
#include "platform/uikit/UILabel.h"
#include "platform/uikit/UIStoryboardDocument.h"
#include "platform/uikit/UIView.h"
#include "platform/uikit/UIViewController.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <unistd.h>

namespace {

// The outlets and actions of the share extension's controller, under its name.
class ShareControllerStandIn final : public uikit::UIViewController {
    RUNTIME_OBJECT(ShareControllerStandIn)
public:
    // These members are the outlet targets registered under the same names in staticClass.
    std::shared_ptr<uikit::UIView> viewContent;
    std::shared_ptr<uikit::UIButton> buttonBack;
    std::shared_ptr<uikit::UILabel> labelTitle;
    std::shared_ptr<uikit::UILabel> labelDescription;
    std::shared_ptr<uikit::UIView> viewSupportedTypes;
    std::shared_ptr<uikit::UILabel> labelSupportedTypes;
    std::shared_ptr<uikit::UIButton> buttonConfirm;
    std::shared_ptr<uikit::UIButton> buttonCancel;

    // Empty bodies; each exists only to be registered under a selector that takes one runtime::Id.
    void buttonConfirmTapped(runtime::Id) { }
    void buttonCancelTapped(runtime::Id) { }
};

// The function-local static builds and registers the class on the first call, and every later call
// returns that same Class. Its name is the controller name the seed files use, with
// UIViewController as the superclass.
const runtime::Class& ShareControllerStandIn::staticClass()
{
    static const runtime::Class& cls = runtime::ClassBuilder<ShareControllerStandIn>("Lorvane_Share_Extension.ShareViewController",
        &uikit::UIViewController::staticClass())
                                           .allocator([] { return std::make_shared<ShareControllerStandIn>(); })
                                           .outlet("viewContent", &ShareControllerStandIn::viewContent)
                                           .outlet("buttonBack", &ShareControllerStandIn::buttonBack)
                                           .outlet("labelTitle", &ShareControllerStandIn::labelTitle)
                                           .outlet("labelDescription", &ShareControllerStandIn::labelDescription)
                                           .outlet("viewSupportedTypes", &ShareControllerStandIn::viewSupportedTypes)
                                           .outlet("labelSupportedTypes", &ShareControllerStandIn::labelSupportedTypes)
                                           .outlet("buttonConfirm", &ShareControllerStandIn::buttonConfirm)
                                           .outlet("buttonCancel", &ShareControllerStandIn::buttonCancel)
                                           .method("buttonConfirmTapped:", &ShareControllerStandIn::buttonConfirmTapped)
                                           .method("buttonCancelTapped:", &ShareControllerStandIn::buttonCancelTapped)
                                           .registerClass();
    return cls;
}

RUNTIME_REGISTER_CLASS(ShareControllerStandIn)

// The outlets and action of the card fixture's controller.
class CardControllerStandIn final : public uikit::UIViewController {
    RUNTIME_OBJECT(CardControllerStandIn)
public:
    std::shared_ptr<uikit::UILabel> labelTitle;
    std::shared_ptr<uikit::UIView> viewBody;
    std::shared_ptr<uikit::UIButton> buttonDone;

    void doneTapped(runtime::Id) { }
};

// Same pattern: three outlets and one action under the card fixture's controller name.
const runtime::Class& CardControllerStandIn::staticClass()
{
    static const runtime::Class& cls = runtime::ClassBuilder<CardControllerStandIn>("StoryboardTests.CardController",
        &uikit::UIViewController::staticClass())
                                           .allocator([] { return std::make_shared<CardControllerStandIn>(); })
                                           .outlet("labelTitle", &CardControllerStandIn::labelTitle)
                                           .outlet("viewBody", &CardControllerStandIn::viewBody)
                                           .outlet("buttonDone", &CardControllerStandIn::buttonDone)
                                           .method("doneTapped:", &CardControllerStandIn::doneTapped)
                                           .registerClass();
    return cls;
}

RUNTIME_REGISTER_CLASS(CardControllerStandIn)

[[noreturn]] void fault(const std::string& message)
{
    std::fprintf(stderr, "InterfaceFileFuzzer: %s\n", message.c_str());
    // abort makes libFuzzer record the current input as a crash.
    std::abort();
}

// One file per fuzzing process, removed when it ends.
class ScratchFile {
public:
    ScratchFile()
    {
        // mkstemp both creates the file and fills in the X's. The descriptor is closed at once
        // because each input reopens the file by path.
        std::string pattern = (std::filesystem::temp_directory_path() / "lorvane-interface-fuzz-XXXXXX").string();
        int descriptor = ::mkstemp(pattern.data());
        // Without a file there is nothing to hand the reader, so the process aborts.
        if (descriptor < 0)
            fault("cannot make a scratch file " + pattern);
        ::close(descriptor);
        m_path = pattern;
    }
    ~ScratchFile()
    {
        std::error_code ignored;
        // Removal errors are ignored, since a destructor has no way to report them here.
        std::filesystem::remove(m_path, ignored);
    }

    const std::filesystem::path& path() const { return m_path; }

private:
    std::filesystem::path m_path;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Built on the first input and destroyed at process exit, so every input reuses the one file.
    static const ScratchFile file;
    // trunc clears a longer previous input, and the temporary stream flushes and closes at the end
    // of this statement, before load reads the file. A size of 0 leaves an empty file.
    std::ofstream(file.path(), std::ios::binary | std::ios::trunc).write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));

    std::string message;
    auto document = uikit::UIStoryboardDocument::load(file.path(), message);
    // A refusal must begin with the path and ": ". For a scratch file named
    // /tmp/lorvane-interface-fuzz-ab12Cd, the message must start
    // "/tmp/lorvane-interface-fuzz-ab12Cd: ".
    if (!document && !message.starts_with(file.path().string() + ": "))
        fault("refused without naming the file: \"" + message + "\"");
    // An accepted document needs at least one scene and an initialScene index inside the scene
    // list: with 2 scenes, only 0 or 1 passes.
    if (document && (document->scenes.empty() || document->initialScene >= document->scenes.size()))
        fault("accepted without a scene to start from");
    return 0;
}
