#include "platform/extension/NSExtensionMain.h"

#include "platform/extension/ExtensionCommandLine.h"
#include "platform/extension/ExtensionReport.h"
#include "platform/extension/ItemProviderLoadTracker.h"
#include "platform/extension/NSExtensionContext.h"
#include "platform/extension/NSExtensionItem.h"
#include "platform/extension/NSItemProvider.h"
#include "platform/foundation/NSArray.h"
#include "platform/foundation/NSBundle.h"
#include "platform/foundation/NSDictionary.h"
#include "platform/foundation/NSError.h"
#include "platform/foundation/NSFileManager.h"
#include "platform/foundation/NSRunLoop.h"
#include "platform/foundation/NSString.h"
#include "platform/foundation/NSURL.h"
#include "platform/foundation/UTType.h"
#include "platform/uikit/UIApplication.h"
#include "platform/uikit/UIButton.h"
#include "platform/uikit/UILabel.h"
#include "platform/uikit/UIStoryboard.h"
#include "platform/uikit/UIViewController.h"
#include "platform/uikit/UIWindow.h"

#include <chrono>
#include <cstdlib>
#include <cstdio>
#include <iostream>
#include <set>
#include <unistd.h>

namespace extension {

namespace {

constexpr int exitCompleted = 0;
constexpr int exitFailedToStart = 1;
constexpr int exitCancelled = 2;
constexpr int exitLeftOpen = 3;
constexpr int exitUsage = 64;

// Long enough for any real file to load; a load that never delivers must not
// hang the run forever.
constexpr std::chrono::seconds loadPatience { 120 };

std::string programName(char** argv)
{
    return argv && argv[0] ? std::filesystem::path(argv[0]).filename().string() : "extension";
}

std::filesystem::path defaultBundlePath(char** argv)
{
    std::error_code error;
    std::filesystem::path executable = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error)
        executable = std::filesystem::absolute(argv[0]);
    return executable.string() + ".appex";
}

int failToStart(const std::string& program, const std::string& message)
{
    std::cerr << program << ": " << message << "\n";
    return exitFailedToStart;
}

std::set<std::string> hostApplicationSchemes(const foundation::NSBundle& bundle)
{
    std::set<std::string> schemes;
    if (auto list = std::dynamic_pointer_cast<foundation::NSArray>(bundle.objectForInfoDictionaryKey("HostApplicationURLSchemes"))) {
        for (const runtime::Id& object : list->objects()) {
            if (auto scheme = std::dynamic_pointer_cast<foundation::NSString>(object))
                schemes.insert(scheme->string());
        }
    }
    return schemes;
}

std::shared_ptr<uikit::UIButton> findButton(const std::shared_ptr<uikit::UIView>& view, const std::string& identifier)
{
    if (!view)
        return nullptr;
    if (auto button = std::dynamic_pointer_cast<uikit::UIButton>(view); button && button->accessibilityIdentifier() == identifier)
        return button;
    for (const auto& subview : view->subviews()) {
        if (auto found = findButton(subview, identifier))
            return found;
    }
    return nullptr;
}

// The texts of the controller's labels and buttons, by outlet name.
std::vector<std::pair<std::string, std::string>> cardTexts(uikit::UIViewController& controller)
{
    std::vector<std::pair<std::string, std::string>> texts;
    for (const runtime::Property* outlet : controller.objcClass().outlets()) {
        runtime::Id value = controller.valueForKey(outlet->name);
        if (auto label = std::dynamic_pointer_cast<uikit::UILabel>(value))
            texts.emplace_back(outlet->name, label->text());
        else if (auto button = std::dynamic_pointer_cast<uikit::UIButton>(value))
            texts.emplace_back(outlet->name, button->titleForState(uikit::UIControlState::Normal));
    }
    return texts;
}

std::string choiceName(const std::string& choice, const std::string& buttonTitle)
{
    return buttonTitle.empty() ? choice : choice + " (" + buttonTitle + ")";
}

// Shows the card on the terminal and asks for the user's choice.
ExtensionOptions::Answer askOnTerminal(uikit::UIViewController& controller, const std::string& confirmTitle, const std::string& cancelTitle)
{
    std::cerr << "\n";
    for (const auto& [outlet, text] : cardTexts(controller))
        std::cerr << "  " << outlet << ": " << text << "\n";
    std::string line;
    while (true) {
        std::cerr << "\n[c] " << choiceName("confirm", confirmTitle) << "  [x] " << choiceName("cancel", cancelTitle) << "? " << std::flush;
        if (!std::getline(std::cin, line))
            return ExtensionOptions::Answer::Ask;
        if (line == "c" || line == "confirm")
            return ExtensionOptions::Answer::Confirm;
        if (line == "x" || line == "cancel")
            return ExtensionOptions::Answer::Cancel;
    }
}

// The interface file the bundle's property list names as the extension's main one.
std::shared_ptr<uikit::UIStoryboard> mainStoryboard(const foundation::NSBundle& bundle, std::shared_ptr<foundation::NSError>& error)
{
    const std::string infoPlist = (bundle.bundlePath() / "Info.plist").string();
    auto fail = [&](const std::string& message) -> std::shared_ptr<uikit::UIStoryboard> {
        error = foundation::NSError::create(foundation::NSCocoaErrorDomain, foundation::NSPropertyListReadCorruptError,
            { { foundation::NSLocalizedDescriptionKey, infoPlist + ": " + message } });
        return nullptr;
    };
    auto attributes = std::dynamic_pointer_cast<foundation::NSDictionary>(bundle.objectForInfoDictionaryKey("NSExtension"));
    if (!attributes)
        return fail("no NSExtension dictionary");
    auto storyboardName = attributes->stringForKey("NSExtensionMainStoryboard");
    if (!storyboardName)
        return fail("NSExtension names no NSExtensionMainStoryboard");
    return uikit::UIStoryboard::storyboardWithName(storyboardName->string(), bundle, &error);
}

// The request's one input item: each file offered is an attachment of it.
std::shared_ptr<NSExtensionItem> makeInputItem(const std::vector<ExtensionOptions::Attachment>& offered,
    const std::shared_ptr<ItemProviderLoadTracker>& loads, ExtensionReport& report)
{
    std::vector<std::shared_ptr<NSItemProvider>> attachments;
    for (const ExtensionOptions::Attachment& attachment : offered) {
        std::string extension = attachment.path.extension().string();
        std::string type = attachment.typeIdentifier.value_or(foundation::UTTypeForFilenameExtension(extension.empty() ? extension : extension.substr(1)));
        attachments.push_back(NSItemProvider::create(foundation::NSURL::fileURLWithPath(attachment.path), type, loads));
        report.attachments.push_back({ attachment.path.string(), type });
    }
    auto item = NSExtensionItem::create();
    item->setAttachments(std::move(attachments));
    return item;
}

std::string requestName(NSExtensionContext::RequestState state)
{
    switch (state) {
    case NSExtensionContext::RequestState::Completed: return "completed";
    case NSExtensionContext::RequestState::Cancelled: return "cancelled";
    case NSExtensionContext::RequestState::Open: break;
    }
    return "open";
}

} // namespace

int NSExtensionMain(int argc, char** argv)
{
    const std::string program = programName(argv);
    std::vector<std::string> arguments(argv + 1, argv + argc);
    auto parsed = parseExtensionCommandLine(arguments);
    if (auto* problem = std::get_if<std::string>(&parsed)) {
        std::cerr << program << ": " << *problem << "\n" << extensionUsage(program);
        return exitUsage;
    }
    const ExtensionOptions& options = std::get<ExtensionOptions>(parsed);
    if (options.help) {
        std::cout << extensionUsage(program);
        return exitCompleted;
    }

    std::shared_ptr<foundation::NSError> error;
    auto bundle = foundation::NSBundle::bundleWithPath(options.bundlePath.value_or(defaultBundlePath(argv)), &error);
    if (!bundle)
        return failToStart(program, error->localizedDescription());
    foundation::NSBundle::setMainBundle(bundle);
    auto storyboard = mainStoryboard(*bundle, error);
    if (!storyboard)
        return failToStart(program, error->localizedDescription());

    ExtensionReport report;
    auto fileManager = foundation::NSFileManager::defaultManager();
    if (options.appGroupRoot)
        fileManager->setApplicationGroupContainersRoot(std::filesystem::absolute(*options.appGroupRoot));
    report.appGroupRoot = fileManager->applicationGroupContainersRoot().string();
    for (const std::string& group : bundle->applicationGroups()) {
        auto container = fileManager->containerURLForSecurityApplicationGroupIdentifier(group);
        report.appGroups.push_back({ group, container ? std::optional(container->path()) : std::nullopt });
    }

    auto application = uikit::UIApplication::create(options.hostAppMissing ? std::set<std::string> {} : hostApplicationSchemes(*bundle));
    auto loads = std::make_shared<ItemProviderLoadTracker>();
    auto context = NSExtensionContext::create({ makeInputItem(options.attachments, loads, report) });
    auto isOpen = [&] { return context->requestState() == NSExtensionContext::RequestState::Open; };

    auto controller = storyboard->instantiateInitialViewController();
    if (!controller)
        return failToStart(program, storyboard->path().string() + ": the initial view controller's initWithCoder: gave no controller");
    controller->setExtensionContext(context);
    auto window = uikit::UIWindow::create(application);
    window->setRootViewController(controller);

    // A person reads the card and waits for what they offered before answering.
    if (isOpen() && !options.tapAtOnce)
        foundation::NSRunLoop::runMainUntil([&] { return loads->allDelivered(); }, loadPatience);

    auto confirmButton = findButton(controller->view(), "confirm");
    auto cancelButton = findButton(controller->view(), "cancel");
    ExtensionOptions::Answer answer = options.answer;
    if (answer == ExtensionOptions::Answer::Ask && isOpen() && isatty(STDIN_FILENO) && confirmButton && cancelButton) {
        answer = askOnTerminal(*controller, confirmButton->titleForState(uikit::UIControlState::Normal),
            cancelButton->titleForState(uikit::UIControlState::Normal));
    }
    if (answer != ExtensionOptions::Answer::Ask && isOpen()) {
        const char* identifier = answer == ExtensionOptions::Answer::Confirm ? "confirm" : "cancel";
        auto button = answer == ExtensionOptions::Answer::Confirm ? confirmButton : cancelButton;
        if (!button)
            return failToStart(program, storyboard->path().string() + ": no button has the accessibility identifier '" + identifier + "'");
        button->sendActionsForControlEvents(uikit::UIControlEvents::TouchUpInside);
    }

    // Let loads still under way finish before reporting and exiting.
    const bool allDelivered = foundation::NSRunLoop::runMainUntil([&] { return loads->allDelivered(); }, loadPatience);
    foundation::NSRunLoop::drainMainQueue();

    report.request = requestName(context->requestState());
    if (auto cancellation = context->cancellationError())
        report.error = ExtensionReport::Error { cancellation->domain(), cancellation->code(), cancellation->localizedDescription() };
    for (const auto& opened : application->openedURLs())
        report.opened.push_back({ opened.url, opened.answered });
    report.card = cardTexts(*controller);
    report.loadsStarted = loads->started();
    report.loadsDelivered = loads->delivered();
    std::cout << (options.json ? report.json() + "\n" : report.text()) << std::flush;

    int status = exitLeftOpen;
    if (context->requestState() == NSExtensionContext::RequestState::Completed)
        status = exitCompleted;
    else if (context->requestState() == NSExtensionContext::RequestState::Cancelled)
        status = exitCancelled;
    // A load that never delivered may still be running on a worker; leave
    // without tearing down what it might touch.
    if (!allDelivered)
        std::_Exit(status);
    return status;
}

} // namespace extension
