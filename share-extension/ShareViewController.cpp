#include "share-extension/ShareViewController.h"

#include "platform/extension/NSExtensionContext.h"
#include "platform/foundation/NSThread.h"
#include "support/ConfirmationCard.h"
#include "support/DocumentManagerAppGroup.h"
#include "support/ExtensionClosing.h"
#include "support/PrincipalViewControllerClass.h"
#include "support/PrintLine.h"
#include "support/SelectedFilesText.h"
#include "support/URLOpening.h"

#include "platform/foundation/NSBundle.h"
#include "platform/foundation/NSCoder.h"
#include "platform/foundation/NSError.h"
#include "platform/foundation/NSString.h"
#include "platform/foundation/NSURL.h"

namespace lorvane {

const std::string& pdfTypeIdentifier()
{
    static const std::string identifier = "com.adobe.pdf";
    return identifier;
}

LoadCompletion<ShareViewController> pdfLoadCompletion(std::weak_ptr<ShareViewController> controller)
{
    return { std::move(controller), &ShareViewController::sharedPdfData };
}

const runtime::Class& ShareViewController::staticClass()
{
    static const runtime::Class& cls = principalViewControllerClass<ShareViewController>("Lorvane_Share_Extension.ShareViewController")
                                           .instanceVariable("sharedPdfData")
                                           .registerClass();
    return cls;
}

runtime::Id ShareViewController::initWithNibName(std::shared_ptr<foundation::NSString> nibName, std::shared_ptr<foundation::NSBundle> bundle)
{
    return UIViewController::initWithNibName(std::move(nibName), std::move(bundle));
}

runtime::Id ShareViewController::initWithCoder(std::shared_ptr<foundation::NSCoder> coder)
{
    return UIViewController::initWithCoder(std::move(coder));
}

void ShareViewController::viewDidLoad()
{
    MAIN_THREAD_ONLY();
    UIViewController::viewDidLoad();
    setupUI();
    loadSharedItems();
}

void ShareViewController::setupUI()
{
    lorvane::setupUI(*this);
}

std::string ShareViewController::selectedFilesText() const
{
    return lorvane::selectedFilesText(*this);
}

void ShareViewController::loadSharedItems()
{
    // Images first: an attachment that is both loads once, as an image.
    static constexpr AcceptedType<ShareViewController> acceptedTypes[] = {
        { &imageTypeIdentifier, &imageLoadCompletion<ShareViewController> },
        { &pdfTypeIdentifier, &pdfLoadCompletion },
    };
    lorvane::loadSharedItems<ShareViewController>(*this, acceptedTypes);
}

void ShareViewController::closeExtension()
{
    lorvane::closeExtension(*this);
}

bool ShareViewController::openURL(std::shared_ptr<foundation::NSURL> url)
{
    return lorvane::openURL(*this, url);
}

void ShareViewController::buttonConfirmTapped(runtime::Id)
{
    MAIN_THREAD_ONLY();
    auto documentManager = DocumentManagerAppGroup::shared();
    // Whatever an earlier share left goes first, also when nothing follows.
    // What the clear leaves would reach the host app beside this share's
    // files as if they were part of it: that is a failed save.
    if (auto leftBehind = documentManager->clearSharedDirectory()) {
        printLine(leftBehind->localizedDescription());
        return;
    }

    auto finish = [self = sharedAs<ShareViewController>()](const std::vector<DocumentManagerAppGroupError>& errors) {
        self->finishAfterSave(errors);
    };
    // Each list is read once, now; loads that land later are not part of this confirm.
    if (SharedDataList::Items images = sharedImageData.snapshot(); !images.empty())
        documentManager->saveFiles(images, SharedFileType::jpeg, finish);
    else if (SharedDataList::Items pdfs = sharedPdfData.snapshot(); !pdfs.empty())
        documentManager->saveFiles(pdfs, SharedFileType::pdf, finish);
}

void ShareViewController::finishAfterSave(const std::vector<DocumentManagerAppGroupError>& errors)
{
    MAIN_THREAD_ONLY();
    // A failed save leaves the card open, so the user can confirm again or cancel.
    if (!errors.empty())
        return;
    auto url = foundation::NSURL::URLWithString(hostAppURLString);
    if (!url) {
        closeExtension();
        return;
    }
    // Whether the host app opened or not, the files are handed over.
    openURL(url);
    if (const auto& context = extensionContext())
        context->completeRequestReturningItems(std::nullopt, nullptr);
}

void ShareViewController::buttonCancelTapped(runtime::Id)
{
    MAIN_THREAD_ONLY();
    closeExtension();
}

RUNTIME_REGISTER_CLASS(ShareViewController)

} // namespace lorvane
