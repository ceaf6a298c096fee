#include "tests/support/TemporaryFolder.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

namespace lorvane {
namespace {

namespace fs = std::filesystem;

struct ExtensionRun {
    int exitStatus = -1;
    std::string output;  // standard output and standard error together

    // The report of a run with --json, which is all its standard output.
    nlohmann::json report() const
    {
        auto parsed = nlohmann::json::parse(output, nullptr, false);
        EXPECT_FALSE(parsed.is_discarded()) << output;
        return parsed;
    }
};

std::string quoted(const std::string& text)
{
    std::string result = "'";
    for (char c : text)
        result += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return result + "'";
}

// Runs the share extension as a person would, with no terminal to ask on.
ExtensionRun runExtension(const std::string& arguments)
{
    std::string command = quoted(LORVANE_SHARE_EXTENSION_EXECUTABLE) + " " + arguments + " </dev/null 2>&1";
    ExtensionRun run;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe)
        return run;
    std::array<char, 4096> buffer;
    while (size_t count = fread(buffer.data(), 1, buffer.size(), pipe))
        run.output.append(buffer.data(), count);
    int status = pclose(pipe);
    run.exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

class ShareExtensionExecutable : public ::testing::Test {
protected:
    void SetUp() override { testing::writeFile(photo(), "\xff\xd8\xff\xe0 not really a picture"); }

    fs::path photo() const { return m_folder / "photo.jpg"; }
    fs::path root() const { return m_folder / "app-groups"; }

    // A copy of the built bundle that a test may spoil.
    fs::path copyOfBundle() const
    {
        fs::path copy = m_folder / "Spoilt.appex";
        fs::remove_all(copy);
        fs::copy(LORVANE_SHARE_EXTENSION_EXECUTABLE ".appex", copy, fs::copy_options::recursive);
        return copy;
    }

    std::string standardArguments() const { return "--app-group-root " + quoted(root()) + " " + quoted(photo()); }

    testing::TemporaryFolder m_folder { "lorvane-run" };
};

TEST_F(ShareExtensionExecutable, CancelReportsTheCancellationError)
{
    ExtensionRun run = runExtension("--cancel --json " + standardArguments());

    EXPECT_EQ(run.exitStatus, 2) << run.output;
    nlohmann::json report = run.report();
    EXPECT_EQ(report["request"], "cancelled");
    EXPECT_EQ(report["error"], (nlohmann::json { { "domain", "com.tarvesk.quindle.Lorvane-Share-Extension" }, { "code", 0 },
                                   { "description", "App extension closed" } }));
    EXPECT_EQ(report["attachments"], (nlohmann::json::array({ { { "path", photo().string() }, { "type", "public.jpeg" } } })));
    EXPECT_EQ(report["opened"], nlohmann::json::array());
    for (const char* outlet : { "buttonBack", "labelTitle", "labelDescription", "labelSupportedTypes", "buttonConfirm", "buttonCancel" })
        EXPECT_TRUE(report["card"].contains(outlet)) << outlet;
    EXPECT_EQ(report["appGroups"][0]["container"], (root() / "group.app.com.tarvesk").string());
    EXPECT_TRUE(fs::is_directory(root() / "group.app.com.tarvesk"));
}

TEST_F(ShareExtensionExecutable, WithoutAnAnswerTheRequestIsLeftOpen)
{
    ExtensionRun run = runExtension(standardArguments());

    EXPECT_EQ(run.exitStatus, 3) << run.output;
    EXPECT_NE(run.output.find("Request: open"), std::string::npos) << run.output;
}

TEST_F(ShareExtensionExecutable, AttachmentTypesComeFromFileNamesUnlessGiven)
{
    testing::writeFile(m_folder / "scan", "%PDF-1.4");
    testing::writeFile(m_folder / "Notes.TXT", "notes");

    ExtensionRun run = runExtension("--cancel --json --app-group-root " + quoted(root()) + " " + quoted(photo()) + " --type com.adobe.pdf "
        + quoted(m_folder / "scan") + " " + quoted(m_folder / "Notes.TXT"));

    EXPECT_EQ(run.exitStatus, 2) << run.output;
    nlohmann::json report = run.report();
    nlohmann::json types = nlohmann::json::array();
    for (const auto& attachment : report["attachments"])
        types.push_back(attachment["type"]);
    EXPECT_EQ(types, (nlohmann::json { "public.jpeg", "com.adobe.pdf", "public.plain-text" }));
}

TEST_F(ShareExtensionExecutable, UnknownOptionIsAUsageError)
{
    ExtensionRun run = runExtension("--frobnicate " + standardArguments());

    EXPECT_EQ(run.exitStatus, 64);
    EXPECT_NE(run.output.find("unknown option --frobnicate"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("usage:"), std::string::npos) << run.output;
}

TEST_F(ShareExtensionExecutable, AnAppGroupRootThatCannotBeMadeLeavesNoContainer)
{
    std::ofstream(root()) << "a file where the root should be";

    ExtensionRun run = runExtension("--cancel --json " + standardArguments());

    EXPECT_EQ(run.exitStatus, 2) << run.output;
    nlohmann::json report = run.report();
    EXPECT_EQ(report["appGroups"], (nlohmann::json::array({ { { "identifier", "group.app.com.tarvesk" }, { "container", nullptr } } })));
    EXPECT_EQ(report["request"], "cancelled");
}

TEST_F(ShareExtensionExecutable, FaultyBundlesStopWithAMessageNamingTheFileAndTheFault)
{
    struct Case {
        const char* name;
        const char* file;  // inside the bundle
        std::function<void(const fs::path& file)> spoil;
        const char* fault;
    };
    auto replaceText = [](const char* from, const char* to) {
        return [from, to](const fs::path& file) {
            std::ifstream input(file);
            std::string text((std::istreambuf_iterator<char>(input)), {});
            auto at = text.find(from);
            ASSERT_NE(at, std::string::npos) << from;
            text.replace(at, std::string(from).size(), to);
            std::ofstream(file, std::ios::trunc) << text;
        };
    };
    const char* storyboard = "Base.lproj/MainInterface.storyboard";
    const Case cases[] = {
        { "missing property list", "Info.plist", [](const fs::path& file) { fs::remove(file); }, "no such file" },
        { "malformed property list", "Info.plist", [](const fs::path& file) { std::ofstream(file, std::ios::trunc) << "<plist><dict>"; },
            "not a property list" },
        { "property list naming no interface file", "Info.plist", replaceText("<key>NSExtensionMainStoryboard</key>", "<key>Storyboard</key>"),
            "NSExtension names no NSExtensionMainStoryboard" },
        { "unknown principal class", storyboard, replaceText("customClass=\"ShareViewController\"", "customClass=\"MissingController\""),
            "unknown class 'Lorvane_Share_Extension.MissingController'" },
        { "malformed interface file", storyboard, replaceText("</storyboard>", ""), "malformed XML" },
        { "outlet the class lacks", storyboard, replaceText("property=\"buttonBack\"", "property=\"buttonHome\""), "no outlet 'buttonHome'" },
        { "selector the class lacks", storyboard, replaceText("selector=\"buttonCancelTapped:\"", "selector=\"buttonCloseTapped:\""),
            "no action 'buttonCloseTapped:'" },
        { "action taking no button as its sender", storyboard, replaceText("selector=\"buttonCancelTapped:\"", "selector=\"setLabelTitle:\""),
            "does not take a UIButton as its sender" },
        { "unconnected outlet", storyboard, replaceText("<outlet property=\"labelTitle\" destination=\"titleLabel\"/>", ""),
            "outlet 'labelTitle' of class 'Lorvane_Share_Extension.ShareViewController' is not connected" },
    };

    for (const Case& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        fs::path bundle = copyOfBundle();
        testCase.spoil(bundle / testCase.file);

        ExtensionRun run = runExtension("--bundle " + quoted(bundle) + " --cancel " + standardArguments());

        EXPECT_EQ(run.exitStatus, 1) << run.output;
        EXPECT_NE(run.output.find((bundle / testCase.file).string()), std::string::npos) << run.output;
        EXPECT_NE(run.output.find(testCase.fault), std::string::npos) << run.output;
    }
}

} // namespace
} // namespace lorvane
