#include "host/NSExtensionMain.h"

#include "host/ExtensionBundleConfiguration.h"
#include "host/ExtensionCommandLine.h"
#include "host/ExtensionReport.h"
#include "host/ExtensionReportGathering.h"
#include "host/ExtensionRequestRun.h"
#include "host/ExtensionSimulatedUser.h"
#include "host/ExtensionTerminalPrompt.h"
#include "host/StandardOutputCapture.h"
#include "platform/extension/ItemProviderLoadTracker.h"
#include "platform/extension/NSItemProvider.h"
#include "platform/foundation/NSBundle.h"
#include "platform/foundation/NSError.h"
#include "platform/foundation/NSFileManager.h"
#include "platform/foundation/NSRunLoop.h"
#include "platform/foundation/NSURL.h"
#include "platform/foundation/WriteAll.h"
#include "platform/uikit/UIButton.h"
#include "platform/uikit/UIStoryboard.h"
#include "platform/uikit/UIView+Rendering.h"
#include "platform/uikit/UIViewController.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <system_error>
#include <unistd.h>

namespace host {

namespace {

constexpr int exitCompleted = 0;
constexpr int exitFailedToStart = 1;
constexpr int exitCancelled = 2;
constexpr int exitLeftOpen = 3;
constexpr int exitUsage = 64;
constexpr int exitSnapshotNotWritten = 73;
constexpr int exitReportNotWritten = 74;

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

int exitStatusOf(const std::string& request)
{
    if (request == "completed")
        return exitCompleted;
    if (request == "cancelled")
        return exitCancelled;
    return exitLeftOpen;
}

// Writes the whole text to descriptor 1, after what std::cout and stdio's
// stdout still hold, so that the report follows the extension's own lines.
// The system's reason when it could not.
[[nodiscard]] std::error_code writeToStandardOutput(const std::string& text)
{
    // A failure here is the report's too: it goes to the same descriptor
    // right after, and that write names the reason.
    std::cout.flush();
    std::fflush(stdout);
    return foundation::writeAll(STDOUT_FILENO, text);
}

// Plays the person in front of the card: waits for what they offered, unless
// told to answer at once, then taps the answer the options give, or the one
// given on a terminal. False, tapping nothing, when the card lacks the
// answer's button.
[[nodiscard]] bool answerCard(ExtensionRequestRun& run, const ExtensionOptions& options, const std::string& program)
{
    // A person reads the card and waits for what they offered before answering.
    if (run.isOpen() && !options.tapAtOnce)
        (void)run.waitForLoads();  // whatever is still loading, the person answers now
    if (!run.isOpen())
        return true;
    ExtensionSimulatedUser user(run.controller()->view());
    ExtensionOptions::Answer answer = options.answer;
    if (answer == ExtensionOptions::Answer::Ask && !isatty(STDIN_FILENO)) {
        std::cerr << program << ": the card was left open, as standard input is no terminal to ask on; "
                  << "answer with --confirm or --cancel\n";
    } else if (answer == ExtensionOptions::Answer::Ask && user.canChoose()) {
        TerminalCard card { cardTexts(*run.controller()), user.button(ExtensionOptions::Answer::Confirm)->titleForState(uikit::UIControlState::Normal),
            user.button(ExtensionOptions::Answer::Cancel)->titleForState(uikit::UIControlState::Normal) };
        answer = askOnTerminal(card, std::cin, std::cerr);
    }
    return user.tap(answer);
}

// What the report knows before the extension runs: where the app groups'
// containers are and what is offered. Files that can't be loaded are said
// now, as a person would want to know before answering; the request still
// offers them, and their loads fail with the same reason.
ExtensionReport beginReport(const ExtensionBundleConfiguration& configuration, const ExtensionOptions& options,
    foundation::NSFileManager& fileManager, const std::string& program)
{
    ExtensionReport report;
    report.appGroupRoot = fileManager.applicationGroupContainersRoot().string();
    report.appGroups = appGroupContainers(*configuration.bundle, fileManager, program);
    report.attachments = offeredAttachments(options.attachments);
    for (const ExtensionOptions::Attachment& attachment : options.attachments) {
        if (auto problem = extension::NSItemProvider::fileItemError(foundation::NSURL::fileURLWithPath(attachment.path)->path()))
            std::cerr << program << ": " << problem->localizedDescription() << "\n";
    }
    return report;
}

} // namespace

int NSExtensionMain(int argc, char** argv)
{
    // A write past the file-size limit, or into a pipe nobody reads any more,
    // fails with its reason (EFBIG, EPIPE) like any other failed write, so
    // that the run still ends with its report and an honest exit status.
    std::signal(SIGXFSZ, SIG_IGN);
    std::signal(SIGPIPE, SIG_IGN);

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
    auto configuration = ExtensionBundleConfiguration::load(options.bundlePath.value_or(defaultBundlePath(argv)), &error);
    if (!configuration)
        return failToStart(program, error->localizedDescription());
    foundation::NSBundle::setMainBundle(configuration->bundle);

    auto fileManager = foundation::NSFileManager::defaultManager();
    if (options.appGroupRoot)
        fileManager->setApplicationGroupContainersRoot(std::filesystem::absolute(*options.appGroupRoot));
    ExtensionReport report = beginReport(*configuration, options, *fileManager, program);

    // From here on the extension's own code runs, and whatever it prints
    // must not mix with a JSON report.
    std::unique_ptr<StandardOutputCapture> capture;
    if (options.json) {
        capture = StandardOutputCapture::start(&error);
        if (!capture)
            return failToStart(program, error->localizedDescription());
    }

    // Noted before the extension runs, so that the report can tell what this
    // request stored from what an earlier one left.
    std::optional<FileIdentity> suiteFileBefore;
    if (configuration->hostApplicationUserDefaultsKey)
        suiteFileBefore = suiteFileIdentity(*configuration->bundle);
    auto run = ExtensionRequestRun::start(*configuration, options, &error);
    if (!run)
        return failToStart(program, error->localizedDescription());
    if (!answerCard(*run, options, program)) {
        const int status = failToStart(program, configuration->mainStoryboard->path().string() + ": no button has the accessibility identifier '"
                + ExtensionSimulatedUser::accessibilityIdentifier(options.answer) + "'");
        // Loads may still be running on workers (--tap-at-once); leave
        // without tearing down what they might touch.
        if (!run->loads()->allDelivered())
            std::_Exit(status);
        return status;
    }

    // Let loads still under way finish before reporting and exiting.
    const bool allDelivered = run->waitForLoads();
    foundation::NSRunLoop::drainMainQueue();

    gatherRequestOutcome(*run, report);
    if (configuration->hostApplicationSharedDirectory)
        report.sharedFiles = sharedFiles(*fileManager, report.appGroups, *configuration->hostApplicationSharedDirectory, program);

    int status = exitStatusOf(report.request);
    // The picture shows the card as the user left it; a picture that can't
    // be saved still leaves the report to be written.
    if (options.snapshotPath) {
        std::shared_ptr<foundation::NSError> snapshotError;
        if (!uikit::renderViewToPNG(*run->controller()->view(), *options.snapshotPath, &snapshotError)) {
            std::cerr << program << ": the snapshot couldn't be written: " << snapshotError->localizedDescription() << "\n";
            status = exitSnapshotNotWritten;
        }
    }
    // The extension's objects go while standard output is still captured, as
    // they may print on their way out.
    run->release();
    // Read once the controller and what it collected are gone, so that the
    // suite's images are not held twice.
    if (configuration->hostApplicationUserDefaultsKey)
        report.userDefaults = userDefaultsUnder(*configuration->bundle, *configuration->hostApplicationUserDefaultsKey, suiteFileBefore);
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

} // namespace host
