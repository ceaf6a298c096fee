/*
 * Sets up one extension request and owns its objects. start builds the application, the load
 * tracker, the input item, the context and the controller from the main storyboard, in that order,
 * and makes the controller the root of a window. waitForLoads spins the main run loop until every
 * load is delivered or loadPatience runs out. release then drops the objects, but only once no
 * load is pending, and it keeps the tracker so the load counts stay readable.
 */
#include "host/ExtensionRequestRun.h"

#include "host/ExtensionBundleConfiguration.h"
#include "platform/extension/ItemProviderLoadTracker.h"
#include "platform/extension/NSExtensionContext.h"
#include "platform/extension/NSExtensionItem.h"
#include "platform/extension/NSItemProvider.h"
#include "platform/foundation/NSError.h"
#include "platform/foundation/NSRunLoop.h"
#include "platform/foundation/NSThread.h"
#include "platform/foundation/NSURL.h"
#include "platform/foundation/UTType.h"
#include "platform/uikit/UIApplication.h"
#include "platform/uikit/UIStoryboard.h"
#include "platform/uikit/UIViewController.h"
#include "platform/uikit/UIWindow.h"

namespace host {

namespace {

// The request's one input item: each file offered is an attachment of it.
std::shared_ptr<extension::NSExtensionItem> makeInputItem(const std::vector<ExtensionOptions::Attachment>& offered,
    const std::shared_ptr<extension::ItemProviderLoadTracker>& loads)
{
    std::vector<std::shared_ptr<extension::NSItemProvider>> attachments;
    for (const ExtensionOptions::Attachment& attachment : offered) {
        // Every provider shares the one tracker, so the loads of all attachments are counted in
        // one place.
        attachments.push_back(extension::NSItemProvider::createWithContentsOfURL(foundation::NSURL::fileURLWithPath(attachment.path),
            attachmentTypeIdentifier(attachment), loads));
    }
    auto item = extension::NSExtensionItem::create();
    item->setAttachments(std::move(attachments));
    return item;
}

} // namespace

std::unique_ptr<ExtensionRequestRun> ExtensionRequestRun::start(const ExtensionBundleConfiguration& configuration,
    const ExtensionOptions& options, std::shared_ptr<foundation::NSError>* error)
{
    MAIN_THREAD_ONLY();
    std::unique_ptr<ExtensionRequestRun> run(new ExtensionRequestRun);
    // With --host-app-missing, the application knows none of the host app's schemes, so opening
    // its URLs fails.
    run->m_application = uikit::UIApplication::create(options.hostAppMissing ? std::set<std::string> {} : configuration.hostApplicationSchemes);
    run->m_loads = std::make_shared<extension::ItemProviderLoadTracker>();
    run->m_inputItem = makeInputItem(options.attachments, run->m_loads);
    run->m_context = extension::NSExtensionContext::create({ run->m_inputItem });

    run->m_controller = configuration.mainStoryboard->instantiateInitialViewController();
    if (!run->m_controller) {
        if (error) {
            *error = foundation::NSError::create(uikit::UIStoryboardErrorDomain, uikit::UIStoryboardFileInvalidError,
                { { foundation::NSLocalizedDescriptionKey,
                    configuration.mainStoryboard->path().string() + ": the initial view controller's initWithCoder: gave no controller" } });
        }
        // The half-built run is destroyed on return, and error is filled only when the caller
        // passed a place for it.
        return nullptr;
    }
    // The controller gets the context before it goes into the window.
    run->m_controller->setExtensionContext(run->m_context);
    run->m_window = uikit::UIWindow::create(run->m_application);
    run->m_window->setRootViewController(run->m_controller);
    return run;
}

ExtensionRequestRun::~ExtensionRequestRun() = default;

bool ExtensionRequestRun::isOpen() const
{
    return m_context->requestState() == extension::NSExtensionContext::RequestState::Open;
}

bool ExtensionRequestRun::waitForLoads()
{
    MAIN_THREAD_ONLY();
    return foundation::NSRunLoop::runMainUntil([this] { return m_loads->allDelivered(); }, loadPatience);
}

void ExtensionRequestRun::release()
{
    // While a load is pending nothing is let go, and the objects live on until the run itself is
    // destroyed.
    if (!m_loads->allDelivered())
        return;
    // Objects are dropped in the reverse of the order start made them in, window first and
    // application last.
    m_window.reset();
    m_controller.reset();
    m_context.reset();
    m_inputItem.reset();
    m_application.reset();
}

} // namespace host
