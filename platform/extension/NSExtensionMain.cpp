#include "platform/extension/NSExtensionMain.h"

#include "platform/extension/ExtensionCommandLine.h"
#include "platform/extension/ExtensionReport.h"
#include "platform/extension/ExtensionSimulatedUser.h"
#include "platform/extension/ExtensionTerminalPrompt.h"
#include "platform/extension/ItemProviderLoadTracker.h"
#include "platform/extension/NSExtensionContext.h"
#include "platform/extension/NSExtensionItem.h"
#include "platform/extension/NSItemProvider.h"
#include "platform/extension/StandardOutputCapture.h"
#include "platform/foundation/NSArray.h"
#include "platform/foundation/NSBundle.h"
#include "platform/foundation/NSDictionary.h"
#include "platform/foundation/NSError.h"
#include "platform/foundation/NSFileManager.h"
#include "platform/foundation/NSRunLoop.h"
#include "platform/foundation/NSString.h"
#include "platform/foundation/NSURL.h"
#include "platform/foundation/NSUserDefaults.h"
#include "platform/foundation/UTType.h"
#include "platform/uikit/UIApplication.h"
#include "platform/uikit/UIButton.h"
#include "platform/uikit/UILabel.h"
#include "platform/uikit/UIStoryboard.h"
#include "platform/uikit/UIView+Rendering.h"
#include "platform/uikit/UIViewController.h"
#include "platform/uikit/UIWindow.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <optional>
#include <set>
#include <system_error>
#include <unistd.h>

namespace extension {

namespace {

constexpr int exitCompleted = 0;
constexpr int exitFailedToStart = 1;
constexpr int exitCancelled = 2;
constexpr int exitLeftOpen = 3;
constexpr int exitUsage = 64;
constexpr int exitSnapshotNotWritten = 73;
constexpr int exitReportNotWritten = 74;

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

// The text the bundle's Info.plist gives under the key; absent, with no
// error, when it gives none; an error naming the file and the fault when it
// gives something that is no text or that the test refuses.
std::optional<std::string> infoText(const foundation::NSBundle& bundle, const char* key, bool (*isValid)(const std::string&),
    const char* fault, std::shared_ptr<foundation::NSError>& error)
{
    runtime::Id value = bundle.objectForInfoDictionaryKey(key);
    if (!value)
        return std::nullopt;
    auto text = std::dynamic_pointer_cast<foundation::NSString>(value);
    if (!text || !isValid(text->string())) {
        error = foundation::NSError::create(foundation::NSCocoaErrorDomain, foundation::NSPropertyListReadCorruptError,
            { { foundation::NSLocalizedDescriptionKey, (bundle.bundlePath() / "Info.plist").string() + ": " + key + " " + fault } });
        return std::nullopt;
    }
    return text->string();
}

// The name of the host app's shared folder at the top of each app group's
// container.
std::optional<std::string> hostApplicationSharedDirectory(const foundation::NSBundle& bundle, std::shared_ptr<foundation::NSError>& error)
{
    // One folder directly inside the container, never the container itself or a way out of it.
    auto isFolderName = [](const std::string& name) {
        return !name.empty() && name != "." && name != ".." && name.find_first_of(std::string("/\0", 2)) == std::string::npos;
    };
    return infoText(bundle, "HostApplicationSharedDirectory", isFolderName, "is not the name of a folder", error);
}

// The key of the app group's user-defaults suite under which the host app
// finds what the extension handed over.
std::optional<std::string> hostApplicationUserDefaultsKey(const foundation::NSBundle& bundle, std::shared_ptr<foundation::NSError>& error)
{
    // The report names the count by the key, beside the suite's file.
    auto isReportableKey = [](const std::string& key) { return !key.empty() && key != "suiteFile"; };
    return infoText(bundle, "HostApplicationUserDefaultsKey", isReportableKey, "is not a key", error);
}

// What the suite of the bundle's first app group holds under the key: the
// number of elements of the array there. No app group, or one without a
// container, has no suite.
ExtensionReport::UserDefaults userDefaultsUnder(const foundation::NSBundle& bundle, const std::string& key)
{
    ExtensionReport::UserDefaults report { std::nullopt, key, std::nullopt };
    const std::vector<std::string>& groups = bundle.applicationGroups();
    auto suite = groups.empty() ? nullptr : foundation::NSUserDefaults::initWithSuiteName(groups.front());
    if (!suite)
        return report;
    report.suiteFile = suite->filePath().string();
    if (auto array = std::dynamic_pointer_cast<foundation::NSArray>(suite->objectForKey(key)))
        report.count = array->count();
    return report;
}

// A regular file's size, links followed; anything else (a folder, a broken
// link) counts as empty.
std::uintmax_t sizeOfFile(const std::filesystem::path& path)
{
    std::error_code error;
    std::uintmax_t size = std::filesystem::file_size(path, error);
    return error ? 0 : size;
}

// What the shared folder holds in every app group that has a container,
// sorted by name byte by byte. A missing folder holds nothing; one that can't
// be listed is said on standard error and counts as empty.
std::vector<ExtensionReport::SharedFile> sharedFiles(foundation::NSFileManager& fileManager,
    const std::vector<ExtensionReport::AppGroup>& groups, const std::string& folderName, const std::string& program)
{
    std::vector<ExtensionReport::SharedFile> files;
    for (const ExtensionReport::AppGroup& group : groups) {
        if (!group.container)
            continue;
        std::filesystem::path folder = std::filesystem::path(*group.container) / folderName;
        if (!fileManager.fileExistsAtPath(folder))
            continue;
        std::shared_ptr<foundation::NSError> error;
        auto names = fileManager.contentsOfDirectoryAtPath(folder, &error);
        if (!names) {
            std::cerr << program << ": app group " << group.identifier << ": " << error->localizedDescription() << "\n";
            continue;
        }
        for (const std::string& name : *names)
            files.push_back({ name, sizeOfFile(folder / name) });
    }
    std::stable_sort(files.begin(), files.end(), [](const auto& a, const auto& b) { return a.name < b.name; });
    return files;
}

// Writes the whole text to descriptor 1, after what std::cout and stdio's
// stdout still hold, so that the report follows the extension's own lines.
// The system's reason when it could not.
std::error_code writeToStandardOutput(const std::string& text)
{
    // A failure here is the report's too: it goes to the same descriptor
    // right after, and that write names the reason.
    std::cout.flush();
    std::fflush(stdout);
    const char* next = text.data();
    size_t left = text.size();
    while (left > 0) {
        ssize_t written = ::write(STDOUT_FILENO, next, left);
        if (written < 0 && errno == EINTR)
            continue;
        if (written < 0)
            return { errno, std::generic_category() };
        next += written;
        left -= static_cast<size_t>(written);
    }
    return {};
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
    std::shared_ptr<foundation::NSError> bundleFault;
    const std::optional<std::string> sharedDirectory = hostApplicationSharedDirectory(*bundle, bundleFault);
    if (bundleFault)
        return failToStart(program, bundleFault->localizedDescription());
    const std::optional<std::string> userDefaultsKey = hostApplicationUserDefaultsKey(*bundle, bundleFault);
    if (bundleFault)
        return failToStart(program, bundleFault->localizedDescription());

    ExtensionReport report;
    auto fileManager = foundation::NSFileManager::defaultManager();
    if (options.appGroupRoot)
        fileManager->setApplicationGroupContainersRoot(std::filesystem::absolute(*options.appGroupRoot));
    report.appGroupRoot = fileManager->applicationGroupContainersRoot().string();
    for (const std::string& group : bundle->applicationGroups()) {
        std::shared_ptr<foundation::NSError> problem;
        auto container = fileManager->containerURLForSecurityApplicationGroupIdentifier(group, &problem);
        ExtensionReport::AppGroup entry { group, std::nullopt, std::nullopt };
        if (container) {
            entry.container = container->path();
        } else {
            entry.problem = problem ? problem->localizedDescription() : "The file manager gave no reason.";
            std::cerr << program << ": app group " << group << ": " << *entry.problem << "\n";
        }
        report.appGroups.push_back(std::move(entry));
    }

    // From here on the extension's own code runs, and whatever it prints
    // must not mix with a JSON report.
    std::unique_ptr<StandardOutputCapture> capture;
    if (options.json) {
        capture = StandardOutputCapture::start(&error);
        if (!capture)
            return failToStart(program, error->localizedDescription());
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

    if (isOpen()) {
        ExtensionSimulatedUser user(controller->view());
        ExtensionOptions::Answer answer = options.answer;
        if (answer == ExtensionOptions::Answer::Ask && isatty(STDIN_FILENO) && user.canChoose()) {
            TerminalCard card { cardTexts(*controller), user.button(ExtensionOptions::Answer::Confirm)->titleForState(uikit::UIControlState::Normal),
                user.button(ExtensionOptions::Answer::Cancel)->titleForState(uikit::UIControlState::Normal) };
            answer = askOnTerminal(card, std::cin, std::cerr);
        }
        if (!user.tap(answer)) {
            const int status = failToStart(program, storyboard->path().string() + ": no button has the accessibility identifier '"
                    + ExtensionSimulatedUser::accessibilityIdentifier(answer) + "'");
            // Loads may still be running on workers (--tap-at-once); leave
            // without tearing down what they might touch.
            if (!loads->allDelivered())
                std::_Exit(status);
            return status;
        }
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
    if (sharedDirectory)
        report.sharedFiles = sharedFiles(*fileManager, report.appGroups, *sharedDirectory, program);
    report.loadsStarted = loads->started();
    report.loadsDelivered = loads->delivered();

    int status = exitLeftOpen;
    if (context->requestState() == NSExtensionContext::RequestState::Completed)
        status = exitCompleted;
    else if (context->requestState() == NSExtensionContext::RequestState::Cancelled)
        status = exitCancelled;
    // The picture shows the card as the user left it; a picture that can't
    // be saved still leaves the report to be written.
    if (options.snapshotPath) {
        std::shared_ptr<foundation::NSError> snapshotError;
        if (!uikit::renderViewToPNG(*controller->view(), *options.snapshotPath, &snapshotError)) {
            std::cerr << program << ": the snapshot couldn't be written: " << snapshotError->localizedDescription() << "\n";
            status = exitSnapshotNotWritten;
        }
    }
    // The extension's objects go while standard output is still captured, as
    // they may print on their way out. A load still under way may yet touch
    // them, so then they stay until the process ends.
    if (allDelivered) {
        window.reset();
        controller.reset();
        context.reset();
        application.reset();
    }
    // Read once the controller and what it collected are gone, so that the
    // suite's images are not held twice.
    if (userDefaultsKey)
        report.userDefaults = userDefaultsUnder(*bundle, *userDefaultsKey);
    if (capture)
        report.printed = capture->finish();
    if (std::error_code failure = writeToStandardOutput(options.json ? report.json() + "\n" : report.text())) {
        std::cerr << program << ": the report couldn't be written to standard output: " << failure.message() << "\n";
        status = exitReportNotWritten;
    }
    // A load that never delivered may still be running on a worker; leave
    // without tearing down what it might touch.
    if (!allDelivered)
        std::_Exit(status);
    return status;
}

} // namespace extension
