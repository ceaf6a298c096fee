/*
 * Runs the built share extension executable as a child process through runExtension. Each test
 * checks the exit status, standard output and error, the JSON report, and the files left under an
 * app group root inside a temporary folder. The options exercised are --cancel, --confirm, --json,
 * --app-group-root, --type, --bundle, --snapshot and --host-app-missing. Some tests spoil a fresh
 * copy of the bundle's Info.plist or storyboard with replaceText. The statuses expected are 0
 * completed, 2 cancelled, 3 left open, 1 faulty bundle, 64 unknown option, 73 unwritable snapshot
 * and 74 unwritable report.
 */
#include "tests/support/ExtensionRun.h"
#include "tests/support/FileSizeLimit.h"
#include "tests/support/PNGImage.h"
#include "tests/support/TemporaryFolder.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <string>
#include <system_error>
#include <sys/stat.h>

namespace lorvane {
namespace {

namespace fs = std::filesystem;

using testing::ExtensionRun;
using testing::runExtension;
using testing::shellQuoted;
using testing::StandardError;

// Spoils a file by replacing the first place that holds the text.
std::function<void(const fs::path& file)> replaceText(const char* from, const char* to)
{
    // The lambda keeps the two pointers, so both texts must outlive it, as string literals do; the
    // ASSERT returns only from the lambda, failing the test while the caller goes on.
    return [from, to](const fs::path& file) {
        std::string text = testing::readFile(file);
        auto at = text.find(from);
        ASSERT_NE(at, std::string::npos) << from;
        // Only the first occurrence is replaced.
        text.replace(at, std::string(from).size(), to);
        testing::writeFile(file, text);
    };
}

std::string systemReason(int errorNumber)
{
    // Expected reasons are built from an errno value, so the tests compare the system's own text
    // rather than a fixed wording.
    return std::generic_category().message(errorNumber);
}

class ShareExtensionExecutable : public ::testing::Test {
protected:
    // Every test offers this file as its default attachment; its .jpg name gives it the JPEG type,
    // which is why attachment types come from file names.
    void SetUp() override { testing::writeFile(photo(), "\xff\xd8\xff\xe0 not really a picture"); }

    fs::path photo() const { return m_folder / "photo.jpg"; }
    fs::path root() const { return m_folder / "app-groups"; }

    // A copy of the built bundle that a test may spoil.
    fs::path copyOfBundle() const
    {
        fs::path copy = m_folder / "Spoilt.appex";
        // Removed first so each case starts from an unspoilt copy instead of copying onto a spoilt
        // one.
        fs::remove_all(copy);
        fs::copy(LORVANE_EXTENSION_EXECUTABLE ".appex", copy, fs::copy_options::recursive);
        return copy;
    }

    // Paths are shell-quoted because runExtension takes one command-line string.
    std::string standardArguments() const { return "--app-group-root " + shellQuoted(root()) + " " + shellQuoted(photo()); }
    // The host app's shared folder lies under the app group's container directory, which sits
    // inside the root.
    fs::path sharedFolder() const { return root() / "group.app.com.tarvesk" / "QuindleSharedFilesViaExtensions"; }

    testing::TemporaryFolder m_folder { "lorvane-run" };
};

TEST_F(ShareExtensionExecutable, CancelReportsTheCancellationError)
{
    // StandardError::Apart keeps standard error in run.errors, apart from run.output.
    ExtensionRun run = runExtension("--cancel --json " + standardArguments(), StandardError::Apart);

    EXPECT_EQ(run.exitStatus, 2) << run.output << run.errors;
    nlohmann::json report = run.report();
    EXPECT_EQ(report["request"], "cancelled");
    EXPECT_EQ(report["error"], (nlohmann::json { { "domain", "com.tarvesk.quindle.Lorvane-Share-Extension" }, { "code", 0 },
                                   { "description", "App extension closed" } }));
    EXPECT_EQ(report["attachments"],
        (nlohmann::json::array({ { { "path", photo().string() }, { "type", "public.jpeg" }, { "load", "delivered" } } })));
    EXPECT_EQ(report["opened"], nlohmann::json::array());
    // The card part of the report lists every outlet of the card.
    for (const char* outlet : { "buttonBack", "labelTitle", "labelDescription", "labelSupportedTypes", "buttonConfirm", "buttonCancel" })
        EXPECT_TRUE(report["card"].contains(outlet)) << outlet;
    // The container is created under the given root, even though the run is cancelled.
    EXPECT_EQ(report["appGroups"][0]["container"], (root() / "group.app.com.tarvesk").string());
    EXPECT_TRUE(fs::is_directory(root() / "group.app.com.tarvesk"));
}

TEST_F(ShareExtensionExecutable, WithoutAnAnswerOrATerminalTheRequestIsLeftOpenAndOneLineSaysHowToAnswer)
{
    // No --confirm or --cancel is given and standard input is no terminal, so the run ends with
    // status 3.
    ExtensionRun run = runExtension(standardArguments(), StandardError::Apart);

    EXPECT_EQ(run.exitStatus, 3) << run.output;
    EXPECT_NE(run.output.find("Request: open"), std::string::npos) << run.output;
    // The one line the extension says; a sanitizer's summary may follow it.
    const std::string line
        = "lorvane-share-extension: the card was left open, as standard input is no terminal to ask on; answer with --confirm or --cancel\n";
    EXPECT_TRUE(run.errors.starts_with(line)) << run.errors;
    // No second line from the extension follows the first.
    EXPECT_EQ(run.errors.find("lorvane-share-extension", line.size()), std::string::npos) << run.errors;
}

TEST_F(ShareExtensionExecutable, AttachmentTypesComeFromFileNamesUnlessGiven)
{
    testing::writeFile(m_folder / "scan", "%PDF-1.4");
    testing::writeFile(m_folder / "Notes.TXT", "notes");

    // --type applies to the path that follows it: the photo is typed by .jpg, scan is given the
    // PDF type, and Notes.TXT is typed by its upper-case extension.
    ExtensionRun run = runExtension("--cancel --json --app-group-root " + shellQuoted(root()) + " " + shellQuoted(photo()) + " --type com.adobe.pdf "
        + shellQuoted(m_folder / "scan") + " " + shellQuoted(m_folder / "Notes.TXT"), StandardError::Apart);

    EXPECT_EQ(run.exitStatus, 2) << run.output << run.errors;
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

TEST_F(ShareExtensionExecutable, AnAppGroupRootThatCannotBeMadeIsExplainedInTheReportAndOnStandardError)
{
    // A plain file at the root path makes creating the container fail with ENOTDIR.
    testing::writeFile(root(), "a file where the root should be");

    ExtensionRun run = runExtension("--cancel --json " + standardArguments(), StandardError::Apart);

    EXPECT_EQ(run.exitStatus, 2) << run.output << run.errors;
    nlohmann::json report = run.report();
    EXPECT_EQ(report["request"], "cancelled");
    ASSERT_EQ(report["appGroups"].size(), 1u) << report;
    nlohmann::json group = report["appGroups"][0];
    EXPECT_EQ(group["identifier"], "group.app.com.tarvesk");
    // A group whose container could not be made has a null container and a problem text, and the
    // same text appears on standard error after the group's prefix.
    EXPECT_TRUE(group["container"].is_null());
    std::string problem = group.value("problem", "");
    EXPECT_NE(problem.find((root() / "group.app.com.tarvesk").string()), std::string::npos) << problem;
    EXPECT_NE(problem.find(systemReason(ENOTDIR)), std::string::npos) << problem;
    EXPECT_NE(run.errors.find("lorvane-share-extension: app group group.app.com.tarvesk: " + problem + "\n"), std::string::npos) << run.errors;
}

TEST_F(ShareExtensionExecutable, ConfirmHandsTheImagesOverAsNumberedFilesAndOpensTheHostApp)
{
    // The explicit length keeps the NUL inside these 9 bytes.
    const std::string jpeg("\xff\xd8\xff\xe0 a\0b", 9);
    const std::string png = "\x89PNG\r\n\x1a\n png";
    testing::writeFile(m_folder / "a.jpg", jpeg);
    testing::writeFile(m_folder / "b.png", png);
    testing::writeFile(m_folder / "c.pdf", "%PDF-1.4");
    // Cleared by the confirm; the PDF offered alongside the images is not handed over, leaving
    // just two files.
    testing::writeFile(sharedFolder() / "QuindleSharedPDF0.pdf", "left by an earlier share");

    ExtensionRun run = runExtension("--app-group-root " + shellQuoted(root()) + " --confirm --json " + shellQuoted(m_folder / "a.jpg") + " "
            + shellQuoted(m_folder / "b.png") + " " + shellQuoted(m_folder / "c.pdf"),
        StandardError::Apart);

    EXPECT_EQ(run.exitStatus, 0) << run.output << run.errors;
    nlohmann::json report = run.report();
    EXPECT_EQ(report["request"], "completed");
    EXPECT_EQ(report["opened"], (nlohmann::json::array({ { { "url", "com.QuindleApp://edit" }, { "answered", true } } })));
    // The loads finish in either order, and the numbering follows it.
    nlohmann::json sharedFiles = report["sharedFiles"];
    ASSERT_EQ(sharedFiles.size(), 2u) << report.dump();
    EXPECT_EQ(sharedFiles[0]["name"], "QuindleSharedJPEG0.jpeg");
    EXPECT_EQ(sharedFiles[1]["name"], "QuindleSharedJPEG1.jpeg");
    // Only the sizes are compared as a set, because the numbering follows the order in which the
    // loads finish.
    EXPECT_EQ((std::multiset<size_t> { sharedFiles[0]["size"], sharedFiles[1]["size"] }), (std::multiset<size_t> { jpeg.size(), png.size() }));
    std::multiset<std::string> handedOver;
    for (const auto& entry : fs::directory_iterator(sharedFolder()))
        handedOver.insert(testing::readFile(entry.path()));
    EXPECT_EQ(handedOver, (std::multiset<std::string> { jpeg, png }));
}

TEST_F(ShareExtensionExecutable, ConfirmWithOnlyPDFsHandsThemOverEvenWhenTheHostAppIsMissing)
{
    // Spaces, an ampersand and a hash in the name test both the quoting and the file URL built
    // from the path.
    testing::writeFile(m_folder / "scan with spaces & #.pdf", "%PDF-1.7 scan");

    ExtensionRun run = runExtension("--app-group-root " + shellQuoted(root()) + " --host-app-missing --confirm --json "
            + shellQuoted(m_folder / "scan with spaces & #.pdf"),
        StandardError::Apart);

    EXPECT_EQ(run.exitStatus, 0) << run.output << run.errors;
    nlohmann::json report = run.report();
    EXPECT_EQ(report["request"], "completed");
    // With the host app missing the open is not answered, but the PDF is written and the request
    // is completed.
    EXPECT_EQ(report["opened"], (nlohmann::json::array({ { { "url", "com.QuindleApp://edit" }, { "answered", false } } })));
    EXPECT_EQ(testing::readFile(sharedFolder() / "QuindleSharedPDF0.pdf"), "%PDF-1.7 scan");
}

TEST_F(ShareExtensionExecutable, ConfirmWithoutAContainerLeavesTheRequestOpen)
{
    // A file at the root leaves no container, so the confirm writes nothing, opens nothing and
    // prints nothing.
    testing::writeFile(root(), "a file where the root should be");

    ExtensionRun run = runExtension("--confirm --json " + standardArguments(), StandardError::Apart);

    EXPECT_EQ(run.exitStatus, 3) << run.output << run.errors;
    nlohmann::json report = run.report();
    EXPECT_EQ(report["request"], "open");
    EXPECT_EQ(report["opened"], nlohmann::json::array());
    EXPECT_EQ(report["printed"], nlohmann::json::array());
}

TEST_F(ShareExtensionExecutable, SnapshotPicturesTheStyledCardAndTheReportShowsItsTexts)
{
    testing::writeFile(m_folder / "b.pdf", "%PDF-1.4");

    ExtensionRun run = runExtension("--app-group-root " + shellQuoted(root()) + " --cancel --json --snapshot "
            + shellQuoted(m_folder / "card.png") + " " + shellQuoted(photo()) + " " + shellQuoted(m_folder / "b.pdf"),
        StandardError::Apart);

    EXPECT_EQ(run.exitStatus, 2) << run.output << run.errors;
    nlohmann::json card = run.report()["card"];
    EXPECT_EQ(card["labelTitle"], "Share with Quindle");
    // The description counts both attachments.
    EXPECT_EQ(card["labelDescription"], "Quindle will receive 2 selected files for editing.");
    EXPECT_EQ(card["buttonConfirm"], "Share");
    EXPECT_EQ(card["buttonCancel"], "Cancel");
    auto picture = testing::PNGImage::load(m_folder / "card.png");
    ASSERT_TRUE(picture);
    // The test expects the picture to be 780 by 1688 pixels, twice 390 by 844.
    EXPECT_EQ(picture->width(), 390 * 2);
    EXPECT_EQ(picture->height(), 844 * 2);
}

TEST_F(ShareExtensionExecutable, ASnapshotThatCannotBeWrittenIsSaidAfterTheRequestEnded)
{
    testing::writeFile(m_folder / "outside" / "precious", "precious");
    struct Case {
        const char* name;
        fs::path snapshot;
        std::function<void()> arrange;
        std::string said;
    };
    const Case cases[] = {
        { "a missing folder", m_folder / "missing" / "card.png", [] {}, "No such file or directory" },
        // Run as root, a picture put in place of a device would replace it.
        { "a FIFO", m_folder / "fifo.png", [&] { ASSERT_EQ(::mkfifo((m_folder / "fifo.png").c_str(), 0600), 0); },
            "it is a FIFO, not a regular file" },
        { "a link to a file", m_folder / "link.png",
            [&] { fs::create_symlink(m_folder / "outside" / "precious", m_folder / "link.png"); },
            "it is a symbolic link, not a regular file" },
    };
    for (const Case& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        testCase.arrange();
        // Taken before the run so the test can check that a failed snapshot left the path as the
        // same kind of entry.
        const auto kindBefore = fs::symlink_status(testCase.snapshot).type();

        ExtensionRun run = runExtension("--cancel --json --snapshot " + shellQuoted(testCase.snapshot) + " " + standardArguments(),
            StandardError::Apart);

        // Status 73 comes with the request already cancelled, so the snapshot failure is reported
        // after the request ended.
        EXPECT_EQ(run.exitStatus, 73) << run.output << run.errors;
        EXPECT_EQ(run.report()["request"], "cancelled");
        EXPECT_NE(run.errors.find(testCase.snapshot.string()), std::string::npos) << run.errors;
        EXPECT_NE(run.errors.find(testCase.said), std::string::npos) << run.errors;
        EXPECT_EQ(fs::symlink_status(testCase.snapshot).type(), kindBefore);
        // The link's target keeps its contents.
        EXPECT_EQ(testing::readFile(m_folder / "outside" / "precious"), "precious");
    }
}

TEST_F(ShareExtensionExecutable, WithJsonPrintedLinesGoToStandardErrorAndTheReportLeavingStandardOutputToIt)
{
    // A plain file where the shared folder should be: the extension prints
    // why it cannot save there.
    testing::writeFile(sharedFolder(), "not a folder");

    // The same setup runs twice, with and without --json, so the two outputs can be compared.
    ExtensionRun json = runExtension("--confirm --json " + standardArguments(), StandardError::Apart);
    ExtensionRun text = runExtension("--confirm " + standardArguments(), StandardError::Apart);

    EXPECT_EQ(json.exitStatus, 3) << json.errors;
    ASSERT_FALSE(json.output.empty()) << json.errors;
    // With --json, standard output is the report alone on one line.
    EXPECT_EQ(json.output.find('\n'), json.output.size() - 1) << "one line: " << json.output;
    nlohmann::json printed = json.report()["printed"];
    ASSERT_TRUE(printed.is_array() && !printed.empty()) << json.output;
    std::string printedText;
    size_t searchFrom = 0;
    for (const auto& line : printed) {
        printedText += line.get<std::string>() + "\n";
        // Starting each search after the previous match checks that the lines appear on standard
        // error in their printed order.
        size_t at = json.errors.find(line.get<std::string>() + "\n", searchFrom);
        ASSERT_NE(at, std::string::npos) << line << " in order on standard error:\n" << json.errors;
        searchFrom = at + 1;
    }
    // Without --json the same lines stay on standard output, before the report.
    EXPECT_EQ(text.exitStatus, 3) << text.errors;
    // In text mode the printed lines come first and the report starts with "Request: ".
    EXPECT_TRUE(text.output.starts_with(printedText + "Request: ")) << text.output;
    EXPECT_EQ(text.errors.find(printedText), std::string::npos) << text.errors;
}

TEST_F(ShareExtensionExecutable, SharedFilesListWhatTheHostAppsFolderHolds)
{
    struct Case {
        const char* name;
        std::function<std::string()> arrange;  // gives the arguments it needs
        nlohmann::json sharedFiles;  // null: the report has none
    };
    const Case cases[] = {
        { "no folder yet", [] { return std::string(); }, nlohmann::json::array() },
        { "files, sorted byte by byte",
            [&] {
                testing::writeFile(sharedFolder() / "b.pdf", "%PDF");
                testing::writeFile(sharedFolder() / "a.jpg", "x");
                // Sorting byte by byte puts the upper-case B.jpg before a.jpg.
                testing::writeFile(sharedFolder() / "B.jpg", "");
                return std::string();
            },
            nlohmann::json::array({ { { "name", "B.jpg" }, { "size", 0 } }, { { "name", "a.jpg" }, { "size", 1 } },
                { { "name", "b.pdf" }, { "size", 4 } } }) },
        { "a bundle naming no shared folder",
            [&] {
                testing::writeFile(sharedFolder() / "a.jpg", "x");
                fs::path bundle = copyOfBundle();
                // With the key renamed the bundle names no shared folder, and the report then
                // omits sharedFiles.
                replaceText("<key>HostApplicationSharedDirectory</key>", "<key>SomethingElse</key>")(bundle / "Info.plist");
                return "--bundle " + shellQuoted(bundle) + " ";
            },
            nullptr },
        { "a link to a folder outside the container",
            [&] {
                testing::writeFile(m_folder / "outside" / "precious.jpg", "x");
                fs::create_directories(sharedFolder().parent_path());
                // The shared folder is a link to a folder outside, yet the report lists none of
                // the file that folder holds.
                fs::create_symlink(m_folder / "outside", sharedFolder());
                return std::string();
            },
            nlohmann::json::array() },
    };

    for (const Case& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        // Each case starts with no root and no outside folder.
        fs::remove_all(root());
        fs::remove_all(m_folder / "outside");
        std::string arguments = testCase.arrange();

        // Extra arguments from arrange come first, which is why they end in a space.
        ExtensionRun run = runExtension(arguments + "--cancel --json " + standardArguments(), StandardError::Apart);

        EXPECT_EQ(run.exitStatus, 2) << run.errors;
        nlohmann::json report = run.report();
        if (testCase.sharedFiles.is_null())
            EXPECT_FALSE(report.contains("sharedFiles")) << report;
        else
            EXPECT_EQ(report["sharedFiles"], testCase.sharedFiles) << report;
    }
}

TEST_F(ShareExtensionExecutable, ACancelLeavesTheSharedFilesAsTheyWere)
{
    // The earlier files have no numbered share names; a cancel must still leave them and their
    // bytes alone.
    const std::string picture = "\xff\xd8 an earlier picture";
    const std::string document = "%PDF-1.4 an earlier document";
    testing::writeFile(sharedFolder() / "0.jpg", picture);
    testing::writeFile(sharedFolder() / "1.pdf", document);

    ExtensionRun run = runExtension("--cancel --json " + standardArguments(), StandardError::Apart);

    EXPECT_EQ(run.exitStatus, 2) << run.errors;
    EXPECT_EQ(run.report()["sharedFiles"],
        (nlohmann::json::array({ { { "name", "0.jpg" }, { "size", picture.size() } }, { { "name", "1.pdf" }, { "size", document.size() } } })));
    EXPECT_EQ(testing::readFile(sharedFolder() / "0.jpg"), picture);
    EXPECT_EQ(testing::readFile(sharedFolder() / "1.pdf"), document);
}

TEST_F(ShareExtensionExecutable, AReportThatCannotBeWrittenIsSaidOnStandardErrorWithStatus74)
{
    struct Case {
        const char* standardOutput;
        int errorNumber;
    };
    // The redirection is appended to the command: ">&-" closes standard output, giving EBADF, and
    // /dev/full gives ENOSPC on write.
    const Case cases[] = { { ">&-", EBADF }, { ">/dev/full", ENOSPC } };

    for (const Case& testCase : cases) {
        for (const char* format : { "", "--json " }) {
            SCOPED_TRACE(std::string(testCase.standardOutput) + " " + format);

            ExtensionRun run = runExtension(std::string("--cancel ") + format + standardArguments() + " " + testCase.standardOutput,
                StandardError::Apart);

            EXPECT_EQ(run.exitStatus, 74) << run.errors;
            const std::string message = "lorvane-share-extension: the report couldn't be written to standard output: ";
            EXPECT_NE(run.errors.find(message + systemReason(testCase.errorNumber) + "\n"), std::string::npos) << run.errors;
        }
    }
}

// A reader that stops early ("| head -c 10") must not kill the run: the
// report's write fails with its reason like any other.
TEST_F(ShareExtensionExecutable, AReaderThatClosedThePipeGivesStatus74)
{
    for (const char* format : { "", "--json " }) {
        SCOPED_TRACE(format);

        // The child's standard output goes into a pipe whose reader has already closed it, so the
        // write meets EPIPE.
        ExtensionRun run = testing::runExtensionIntoClosedPipe(std::string("--cancel ") + format + standardArguments());

        EXPECT_EQ(run.exitStatus, 74) << run.errors;
        EXPECT_NE(run.errors.find("lorvane-share-extension: the report couldn't be written to standard output: " + systemReason(EPIPE) + "\n"),
            std::string::npos)
            << run.errors;
    }
}

// Under a file-size limit the write of a shared file fails with its reason
// instead of the signal ending the process: the card stays open, the report
// is written, and no temporary file is left behind.
TEST_F(ShareExtensionExecutable, AFileSizeLimitFailsTheWriteWithItsReasonAndLeavesNoTemporaryFile)
{
    // A 64 KiB attachment against a 16 KiB limit.
    testing::writeFile(m_folder / "large.jpg", std::string(64 * 1024, 'j'));
    ExtensionRun run;

    {
        // The block limits the limit object's scope to this one run.
        testing::FileSizeLimit limit(16 * 1024);
        run = runExtension("--confirm --json --app-group-root " + shellQuoted(root()) + " " + shellQuoted(m_folder / "large.jpg"),
            StandardError::Apart);
    }

    EXPECT_EQ(run.exitStatus, 3) << run.output << run.errors;
    nlohmann::json report = run.report();
    EXPECT_EQ(report["request"], "open");
    EXPECT_EQ(report["opened"], nlohmann::json::array());
    // The failed write is reported with the system's text for EFBIG.
    EXPECT_NE(run.errors.find(systemReason(EFBIG)), std::string::npos) << run.errors;
    for (const auto& entry : fs::directory_iterator(sharedFolder()))
        EXPECT_EQ(entry.path().filename().string().find(".tmp-"), std::string::npos) << entry.path();
}

TEST_F(ShareExtensionExecutable, FaultyBundlesStopWithAMessageNamingTheFileAndTheFault)
{
    struct Case {
        const char* name;
        const char* file;  // inside the bundle
        std::function<void(const fs::path& file)> spoil;
        const char* fault;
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
        { "shared folder that is no folder name", "Info.plist",
            replaceText("<string>QuindleSharedFilesViaExtensions</string>", "<string>../elsewhere</string>"),
            "HostApplicationSharedDirectory is not the name of a folder" },
        { "unconnected outlet", storyboard, replaceText("<outlet property=\"labelTitle\" destination=\"titleLabel\"/>", ""),
            "outlet 'labelTitle' of class 'Lorvane_Share_Extension.ShareViewController' is not connected" },
    };

    for (const Case& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        // A fresh copy for each case, so only one fault is present at a time.
        fs::path bundle = copyOfBundle();
        testCase.spoil(bundle / testCase.file);

        // Standard error is not kept apart here, and run.output is searched for the spoilt file's
        // path and the fault.
        ExtensionRun run = runExtension("--bundle " + shellQuoted(bundle) + " --cancel " + standardArguments());

        // Every faulty bundle stops the run with status 1.
        EXPECT_EQ(run.exitStatus, 1) << run.output;
        EXPECT_NE(run.output.find((bundle / testCase.file).string()), std::string::npos) << run.output;
        EXPECT_NE(run.output.find(testCase.fault), std::string::npos) << run.output;
    }
}

} // namespace
} // namespace lorvane
