#include "share-extension/ShareViewController.h"

#include "platform/foundation/NSThread.h"
#include "support/ExtensionClosing.h"
#include "support/PrincipalViewControllerClass.h"
#include "support/URLOpening.h"

#include "platform/foundation/NSBundle.h"
#include "platform/foundation/NSCoder.h"
#include "platform/foundation/NSString.h"
#include "platform/foundation/NSURL.h"

namespace lorvane {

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
    // The card is styled by its own change; until then it shows the layout as loaded.
}

void ShareViewController::loadSharedItems()
{
    // Attachments are loaded by their own change; until then nothing is collected.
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
    // The hand-over to the host app comes with its own change.
}

void ShareViewController::buttonCancelTapped(runtime::Id)
{
    MAIN_THREAD_ONLY();
    closeExtension();
}

RUNTIME_REGISTER_CLASS(ShareViewController)

} // namespace lorvane
