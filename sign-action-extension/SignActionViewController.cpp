#include "sign-action-extension/SignActionViewController.h"

#include "platform/extension/NSExtensionContext.h"
#include "platform/foundation/NSArray.h"
#include "platform/foundation/NSBundle.h"
#include "platform/foundation/NSCoder.h"
#include "platform/foundation/NSError.h"
#include "platform/foundation/NSString.h"
#include "platform/foundation/NSThread.h"
#include "platform/foundation/NSURL.h"
#include "platform/foundation/NSUserDefaults.h"
#include "support/AttachmentLoading.h"
#include "support/ConfirmationCard.h"
#include "support/ExtensionClosing.h"
#include "support/PrincipalViewControllerClass.h"
#include "support/SelectedFilesText.h"
#include "support/URLOpening.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

namespace lorvane {

namespace {

void reportFailedStore(const foundation::NSUserDefaults& suite, const foundation::NSError& error)
{
    std::string line = "The images were not handed over: suite " + suite.suiteName() + " not saved: " + error.localizedDescription();
    // One line, whatever a path in it holds.
    std::replace_if(line.begin(), line.end(), [](char character) { return character == '\n' || character == '\r'; }, ' ');
    std::fprintf(stderr, "%s\n", line.c_str());
}

} // namespace

const runtime::Class& SignActionViewController::staticClass()
{
    static const runtime::Class& cls = principalViewControllerClass<SignActionViewController>(
        "Lorvane_Action_Extension_Sign.SignActionViewController")
                                           .registerClass();
    return cls;
}

runtime::Id SignActionViewController::initWithNibName(std::shared_ptr<foundation::NSString> nibName, std::shared_ptr<foundation::NSBundle> bundle)
{
    return UIViewController::initWithNibName(std::move(nibName), std::move(bundle));
}

runtime::Id SignActionViewController::initWithCoder(std::shared_ptr<foundation::NSCoder> coder)
{
    return UIViewController::initWithCoder(std::move(coder));
}

void SignActionViewController::viewDidLoad()
{
    MAIN_THREAD_ONLY();
    UIViewController::viewDidLoad();
    setupUI();
    loadSharedItems();
}

void SignActionViewController::setupUI()
{
    lorvane::setupUI(*this);
}

std::string SignActionViewController::selectedFilesText() const
{
    return lorvane::selectedFilesText(*this);
}

void SignActionViewController::loadSharedItems()
{
    static constexpr AcceptedType<SignActionViewController> acceptedTypes[] = {
        { &imageTypeIdentifier, &imageLoadCompletion<SignActionViewController> },
    };
    lorvane::loadSharedItems<SignActionViewController>(*this, acceptedTypes);
}

void SignActionViewController::closeExtension()
{
    lorvane::closeExtension(*this);
}

bool SignActionViewController::openURL(std::shared_ptr<foundation::NSURL> url)
{
    return lorvane::openURL(*this, url);
}

void SignActionViewController::buttonConfirmTapped(runtime::Id)
{
    MAIN_THREAD_ONLY();
    // Without a suite (no entitlement, no container) there is nowhere to
    // store; the host app is opened all the same.
    if (const std::shared_ptr<foundation::NSUserDefaults>& suite = userDefaults->userDefaults()) {
        // The list as it is now; the array shares its buffers, which nobody changes.
        std::vector<runtime::Id> images;
        for (SharedDataList::Item& image : sharedImageData.snapshot())
            images.push_back(std::const_pointer_cast<foundation::NSData>(std::move(image)));
        std::shared_ptr<foundation::NSError> error;
        if (!suite->setObject(foundation::NSArray::create(std::move(images)), sharedImageDataKey, &error)) {
            // The host app would find an earlier confirm's images: the card
            // stays open, so the user can confirm again or cancel.
            reportFailedStore(*suite, *error);
            return;
        }
    }
    auto url = foundation::NSURL::URLWithString(hostAppURLString);
    if (!url)
        return;
    // Whether the host app opened or not, the images are handed over.
    openURL(url);
    if (const auto& context = extensionContext())
        context->completeRequestReturningItems(std::nullopt, nullptr);
}

void SignActionViewController::buttonCancelTapped(runtime::Id)
{
    MAIN_THREAD_ONLY();
    closeExtension();
}

RUNTIME_REGISTER_CLASS(SignActionViewController)

} // namespace lorvane
