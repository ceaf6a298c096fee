/*
 * Runs the built sign action extension executable as a child process against a temporary app-group
 * root and checks its JSON report, its standard error and the files it leaves. Each test writes
 * its sample images into a temporary folder, runs the executable with --confirm or --cancel, then
 * reads the suite's property-list file with Python's plistlib so the stored data is judged by an
 * independent reader. The report's userDefaults object must count only what this run stored, with
 * an "earlier" field for what a previous run left. Failure paths cover images that are no regular
 * files, a missing suite, a failing or limited store, a corrupt suite file and an Info.plist whose
 * user defaults key the report cannot show, each with its own exit status.
 */
#include "tests/support/ExtensionRun.h"
#include "tests/support/FileSizeLimit.h"
#include "tests/support/PythonRun.h"
#include "tests/support/TemporaryFolder.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace lorvane {
namespace {

namespace fs = std::filesystem;

using testing::ExtensionRun;
using testing::runExtension;
using testing::shellQuoted;
using testing::StandardError;
using ::testing::HasSubstr;
using ::testing::UnorderedElementsAre;

// The suite file as an independent reader sees it: Python's own property-list
// reader turns it into JSON, each blob as hex, anything else as its type name.
nlohmann::json readWithPython(const fs::path& file)
{
    // Blobs come out as hex so they can be compared with hex() of the source files, and any value
    // other than bytes, list or str shows only as its type name.
    static const char* script = R"(
import json, plistlib, sys
with open(sys.argv[1], 'rb') as f:
    suite = plistlib.load(f)
def shown(value):
    if isinstance(value, bytes): return value.hex()
    if isinstance(value, list): return [shown(v) for v in value]
    if isinstance(value, str): return value
    return type(value).__name__
print(json.dumps({key: shown(value) for key, value in suite.items()}))
)";
    const testing::PythonRun run = testing::runPython(script, { file.string() });
    EXPECT_TRUE(run.succeeded) << run.output;
    // Parsing without exceptions yields a discarded value on bad output; that is reported here and
    // still returned, so callers see the failure through their own checks rather than an
    // exception.
    auto parsed = nlohmann::json::parse(run.output, nullptr, false);
    EXPECT_FALSE(parsed.is_discarded()) << run.output;
    return parsed;
}

// Writes the suite as an independent writer would: the Python expression is
// the dictionary that Python's own property-list writer stores.
void writeWithPython(const fs::path& file, const std::string& dictionary)
{
    // The dictionary text is spliced in as a Python expression, so it must be valid Python such as
    // "{'k': [b'v']}"; the file is always written in binary property-list form.
    std::string script = "import plistlib, sys\nwith open(sys.argv[1], 'wb') as f:\n    plistlib.dump(" + dictionary
        + ", f, fmt=plistlib.FMT_BINARY)\n";
    const testing::PythonRun run = testing::runPython(script, { file.string() });
    ASSERT_TRUE(run.succeeded) << run.output;
}

// Each byte gives two lowercase digits, high half first: 0xab is 0xa and 0xb, giving "ab". This
// matches Python's bytes.hex() output.
std::string hex(const std::string& bytes)
{
    static const char digits[] = "0123456789abcdef";
    std::string text;
    for (unsigned char byte : bytes)
        text += std::string { digits[byte >> 4], digits[byte & 15] };
    return text;
}

class SignActionExtensionExecutable : public ::testing::Test {
protected:
    void SetUp() override
    {
        testing::writeFile(m_folder / "a.jpg", "\xff\xd8\xff\xe0 a photo");
        // The explicit length of 18 keeps the embedded NUL byte and the text after it; without it
        // the literal would end at the NUL.
        testing::writeFile(m_folder / "b.png", std::string("\x89PNG\r\n\x1a\n\0 a sketch", 18));
        testing::writeFile(m_folder / "doc.pdf", "%PDF-1.4 a document");
    }

    fs::path root() const { return m_folder / "app-groups"; }
    fs::path container() const { return root() / "group.app.com.tarvesk"; }
    fs::path preferences() const { return container() / "Library" / "Preferences"; }
    // The layout under the root is the app group's container, then Library/Preferences, then a
    // file named after the suite.
    fs::path suiteFile() const { return preferences() / "group.app.com.tarvesk.plist"; }

    ExtensionRun confirm(const std::string& options = "")
    {
        // Options go before the three files, so the attachments in the report are a.jpg, b.png and
        // doc.pdf at indexes 0, 1 and 2. StandardError::Apart keeps standard error in run.errors
        // so run.output stays parseable JSON.
        return runExtension("--confirm --json --app-group-root " + shellQuoted(root()) + " " + options + " "
                + shellQuoted(m_folder / "a.jpg") + " " + shellQuoted(m_folder / "b.png") + " " + shellQuoted(m_folder / "doc.pdf"),
            StandardError::Apart);
    }

    // A copy of the built bundle that a test may change.
    fs::path copyOfBundle() const
    {
        fs::path copy = m_folder / "Changed.appex";
        // fs::copy into an existing destination fails, so tests that copy more than once remove
        // Changed.appex first.
        fs::copy(LORVANE_EXTENSION_EXECUTABLE ".appex", copy, fs::copy_options::recursive);
        return copy;
    }

    static void expectHandedOver(const ExtensionRun& run)
    {
        EXPECT_EQ(run.exitStatus, 0) << run.output << run.errors;
        nlohmann::json report = run.report();
        EXPECT_EQ(report["request"], "completed");
        // Exactly one URL, the host app's sign URL, must have been opened and answered.
        EXPECT_EQ(report["opened"], (nlohmann::json::array({ { { "url", "com.QuindleApp://sign" }, { "answered", true } } })));
    }

    testing::TemporaryFolder m_folder { "lorvane-sign-run" };
};

TEST_F(SignActionExtensionExecutable, ConfirmLeavesTheImagesInTheSuiteForAnyReaderAndWritesNoFiles)
{
    ExtensionRun run = confirm();

    expectHandedOver(run);
    nlohmann::json report = run.report();
    EXPECT_EQ(report["userDefaults"], (nlohmann::json { { "suiteFile", suiteFile().string() }, { "stored", true }, { "sharedImageData", 2 } }));
    // Three files are offered but only two loads start: the PDF is never loaded, so the counts are
    // 2 started, 2 delivered, 0 failed.
    EXPECT_EQ(report["loads"], (nlohmann::json { { "started", 2 }, { "delivered", 2 }, { "failed", 0 } })) << "the PDF is not loaded";
    EXPECT_EQ(report["attachments"][0]["load"], "delivered");
    EXPECT_EQ(report["attachments"][1]["load"], "delivered");
    EXPECT_EQ(report["attachments"][2]["load"], "not loaded");
    EXPECT_FALSE(report.contains("sharedFiles"));

    // The two loads race, so either order is right.
    nlohmann::json suite = readWithPython(suiteFile());
    ASSERT_TRUE(suite.contains("sharedImageData")) << suite;
    std::vector<std::string> blobs = suite["sharedImageData"].get<std::vector<std::string>>();
    EXPECT_THAT(blobs, UnorderedElementsAre(hex(testing::readFile(m_folder / "a.jpg")), hex(testing::readFile(m_folder / "b.png"))));
    // The only entry the run may add to the container is Library, which holds the suite file;
    // images go into the suite, not into a shared-files folder.
    EXPECT_FALSE(fs::exists(container() / "QuindleSharedFilesViaExtensions"));
    std::vector<std::string> containerEntries;
    for (const auto& entry : fs::directory_iterator(container()))
        containerEntries.push_back(entry.path().filename().string());
    EXPECT_EQ(containerEntries, std::vector<std::string> { "Library" });
}

// Only regular files are read: anything else fails its load at once, with
// its reason in the report and on standard error as the run starts. A device
// that never ends or a FIFO without a writer must not hold the run up.
TEST_F(SignActionExtensionExecutable, ImagesThatAreNoRegularFilesFailTheirLoadsAtOnceAndAreLeftOut)
{
    fs::create_directory(m_folder / "folder.png");
    ASSERT_EQ(::mkfifo((m_folder / "fifo.jpg").c_str(), 0600), 0);
    struct Case {
        fs::path path;
        const char* reason;
    };
    const Case cases[] = {
        { m_folder / "missing.jpg", "No such file or directory" },
        { m_folder / "folder.png", "it is a directory, not a regular file" },
        { m_folder / "fifo.jpg", "it is a FIFO, not a regular file" },
        { "/dev/zero", "it is a character device, not a regular file" },
        { "/dev/urandom", "it is a character device, not a regular file" },
    };
    std::string files;
    for (const Case& testCase : cases)
        files += " --type public.jpeg " + shellQuoted(testCase.path);

    ExtensionRun run = runExtension("--confirm --json --app-group-root " + shellQuoted(root()) + files + " " + shellQuoted(m_folder / "a.jpg"),
        StandardError::Apart);

    expectHandedOver(run);
    nlohmann::json report = run.report();
    ASSERT_EQ(report["attachments"].size(), std::size(cases) + 1);
    for (size_t index = 0; index < std::size(cases); ++index) {
        SCOPED_TRACE(cases[index].path.string());
        const nlohmann::json& attachment = report["attachments"][index];
        EXPECT_EQ(attachment["load"], "failed");
        EXPECT_THAT(attachment["failure"].get<std::string>(), HasSubstr(cases[index].path.string()));
        EXPECT_THAT(attachment["failure"].get<std::string>(), HasSubstr(cases[index].reason));
        EXPECT_THAT(run.errors, HasSubstr(attachment["failure"].get<std::string>()));
    }
    EXPECT_EQ(report["attachments"][std::size(cases)]["load"], "delivered");
    // Five failed cases plus a.jpg give 6 started loads, of which only a.jpg is delivered, so the
    // suite holds that one blob.
    EXPECT_EQ(report["loads"], (nlohmann::json { { "started", 6 }, { "delivered", 1 }, { "failed", 5 } }));
    EXPECT_EQ(report["userDefaults"]["sharedImageData"], 1);
    EXPECT_EQ(readWithPython(suiteFile())["sharedImageData"], nlohmann::json::array({ hex(testing::readFile(m_folder / "a.jpg")) }));
}

// The report counts only what this request stored; a suite it did not write
// holds what an earlier hand-over left, and the report says so.
TEST_F(SignActionExtensionExecutable, CancelStoresNothingAndTheReportCountsNothingAsStored)
{
    for (bool earlierHandOver : { false, true }) {
        SCOPED_TRACE(earlierHandOver ? "after an earlier hand-over" : "first request");
        // Clearing the root makes the first pass run with no suite at all; the second pass first
        // stores two images through confirm().
        fs::remove_all(root());
        if (earlierHandOver)
            expectHandedOver(confirm());
        const std::string suiteBefore = earlierHandOver ? testing::readFile(suiteFile()) : "";

        ExtensionRun run = runExtension("--cancel --json --app-group-root " + shellQuoted(root()) + " " + shellQuoted(m_folder / "a.jpg"),
            StandardError::Apart);

        // Exit status 2 marks a cancelled request; the report still carries the suite path but
        // stored false and no count.
        EXPECT_EQ(run.exitStatus, 2) << run.output << run.errors;
        nlohmann::json report = run.report();
        EXPECT_EQ(report["error"]["domain"], "com.tarvesk.quindle.Lorvane-Share-Extension");
        EXPECT_EQ(report["opened"], nlohmann::json::array());
        EXPECT_EQ(report["userDefaults"], (nlohmann::json { { "suiteFile", suiteFile().string() }, { "stored", false },
                                              { "sharedImageData", nullptr }, { "earlier", earlierHandOver ? nlohmann::json(2) : nullptr } }));
        EXPECT_EQ(fs::exists(suiteFile()), earlierHandOver);
        if (earlierHandOver) {
            // The suite bytes must be unchanged, so cancelling neither rewrites nor touches the
            // earlier hand-over.
            EXPECT_EQ(testing::readFile(suiteFile()), suiteBefore);
        }
    }
}

TEST_F(SignActionExtensionExecutable, ASecondConfirmCountsWhatItStoredNotWhatWasThere)
{
    expectHandedOver(confirm());

    ExtensionRun run = runExtension("--confirm --json --app-group-root " + shellQuoted(root()) + " " + shellQuoted(m_folder / "b.png"),
        StandardError::Apart);

    expectHandedOver(run);
    // The suite already held two images, yet the count is 1: only the one blob this run stored.
    EXPECT_EQ(run.report()["userDefaults"],
        (nlohmann::json { { "suiteFile", suiteFile().string() }, { "stored", true }, { "sharedImageData", 1 } }));
}

// Without a suite nothing is stored, yet the host app is opened and the
// request completed: the host app finds what an earlier hand-over left.
TEST_F(SignActionExtensionExecutable, WithoutASuiteStillOpensTheHostAppAndCompletes)
{
    for (bool rootCannotBeMade : { false, true }) {
        SCOPED_TRACE(rootCannotBeMade ? "an app-group root that can't be made" : "not entitled to the app group");
        fs::remove_all(root());
        fs::remove_all(m_folder / "Changed.appex");
        std::string options;
        if (rootCannotBeMade) {
            // A regular file where the app-group root should be keeps the container from being
            // made; the other pass drops the bundle's entitlements instead.
            testing::writeFile(root(), "a file where the root should be");
        } else {
            fs::path bundle = copyOfBundle();
            fs::remove(bundle / "Entitlements.plist");
            options = "--bundle " + shellQuoted(bundle);
        }

        ExtensionRun run = confirm(options);

        expectHandedOver(run);
        EXPECT_EQ(run.report()["userDefaults"],
            (nlohmann::json { { "suiteFile", nullptr }, { "stored", false }, { "sharedImageData", nullptr } }));
    }
}

// A store that does not reach the suite's file leaves the card open: opening
// the host app would hand it what an earlier confirm left.
TEST_F(SignActionExtensionExecutable, AStoreThatFailsLeavesTheCardOpenAndTheEarlierSuite)
{
    struct Case {
        const char* name;
        std::function<void()> arrange;
        std::string reason;
        // null when there is no readable suite, 1 for the one blob the Python writer stores.
        nlohmann::json earlier;  // what the suite holds under the key
    };
    const fs::path lockFile = suiteFile().string() + ".lock";
    const Case cases[] = {
        { "the suite's folder can't be made",
            [&] { testing::writeFile(preferences(), "not a folder"); },
            "The folder \u201c" + preferences().string() + "\u201d couldn\u2019t be created", nullptr },
        { "the suite's lock is a link",
            [&] {
                fs::create_directories(preferences());
                // An earlier suite written by Python holds one blob and a host key, so the test
                // can check that a failed store leaves it byte for byte.
                writeWithPython(suiteFile(), "{'sharedImageData': [b'earlier'], 'hostKey': 'kept'}");
                // The lock path is a symbolic link to a path that does not exist; the store must
                // refuse to follow it.
                fs::create_symlink(m_folder / "elsewhere", lockFile);
            },
            "cannot lock " + lockFile.string() + ": it is a symbolic link, which is not followed", 1 },
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        fs::remove_all(root());
        fs::create_directories(container() / "Library");
        test.arrange();
        // No regular suite file compares as the empty string, so the check after the run holds
        // either way.
        const std::string before = fs::is_regular_file(suiteFile()) ? testing::readFile(suiteFile()) : "";

        ExtensionRun run = confirm();

        // Exit status 3 marks a store that failed: the request stays open and no URL is opened.
        EXPECT_EQ(run.exitStatus, 3) << run.output << run.errors;
        nlohmann::json report = run.report();
        EXPECT_EQ(report["request"], "open");
        EXPECT_EQ(report["opened"], nlohmann::json::array());
        // The report never counts what an earlier hand-over left as stored.
        EXPECT_EQ(report["userDefaults"], (nlohmann::json { { "suiteFile", suiteFile().string() }, { "stored", false },
                                              { "sharedImageData", nullptr }, { "earlier", test.earlier } }));
        EXPECT_THAT(run.errors, HasSubstr("The images were not handed over: suite group.app.com.tarvesk not saved: " + test.reason))
            << run.errors;
        EXPECT_EQ(fs::is_regular_file(suiteFile()) ? testing::readFile(suiteFile()) : "", before);
        // The link's target must still not exist, so the lock was never created through the link.
        EXPECT_FALSE(fs::exists(m_folder / "elsewhere"));
    }
}

// Under a file-size limit the suite's write fails with its reason instead of
// the signal ending the process: the card stays open, the report is written
// and says nothing was stored, and no temporary file is left beside the suite.
TEST_F(SignActionExtensionExecutable, AFileSizeLimitFailsTheStoreWithItsReasonAndLeavesNoTemporaryFile)
{
    // 64 KiB of image data against a 16 KiB limit, so writing the suite must go over the limit.
    testing::writeFile(m_folder / "large.jpg", std::string(64 * 1024, 'j'));
    ExtensionRun run;

    {
        // The limit is scoped to this block so that it applies to the child run only and is lifted
        // before the checks read files.
        testing::FileSizeLimit limit(16 * 1024);
        run = runExtension("--confirm --json --app-group-root " + shellQuoted(root()) + " " + shellQuoted(m_folder / "large.jpg"),
            StandardError::Apart);
    }

    EXPECT_EQ(run.exitStatus, 3) << run.output << run.errors;
    nlohmann::json report = run.report();
    EXPECT_EQ(report["request"], "open");
    EXPECT_EQ(report["userDefaults"],
        (nlohmann::json { { "suiteFile", suiteFile().string() }, { "stored", false }, { "sharedImageData", nullptr }, { "earlier", nullptr } }));
    EXPECT_THAT(run.errors, HasSubstr("File too large"));
    for (const auto& entry : fs::directory_iterator(preferences()))
        EXPECT_EQ(entry.path().filename().string().find(".tmp-"), std::string::npos) << entry.path();
}

TEST_F(SignActionExtensionExecutable, ACorruptSuiteFileIsKeptAsideNotDestroyed)
{
    // The text starts with the binary property-list signature but is not a valid property list.
    const std::string corrupt = "bplist00 this is not what the host app wrote";
    testing::writeFile(suiteFile(), corrupt);

    ExtensionRun run = confirm();

    // The corrupt file does not stop the hand-over: the two images are stored in a new suite.
    expectHandedOver(run);
    EXPECT_EQ(run.report()["userDefaults"]["sharedImageData"], 2);
    std::vector<fs::path> keptAside;
    for (const auto& entry : fs::directory_iterator(preferences())) {
        std::string name = entry.path().filename().string();
        // Everything in Preferences except the suite and its lock is counted as kept aside;
        // exactly one such file must hold the corrupt bytes unchanged.
        if (name != suiteFile().filename() && name != suiteFile().filename().string() + ".lock")
            keptAside.push_back(entry.path());
    }
    ASSERT_EQ(keptAside.size(), 1u) << "one file kept aside";
    EXPECT_EQ(testing::readFile(keptAside[0]), corrupt);
    EXPECT_THAT(run.errors, HasSubstr(keptAside[0].filename().string())) << run.errors;
}

TEST_F(SignActionExtensionExecutable, AUserDefaultsKeyTheReportCannotShowIsAFaultyBundle)
{
    // Each value replaces the bundle's user defaults key: an empty string, the report's own
    // userDefaults field names, and an integer, which is no key at all.
    for (const char* value : { "<string></string>", "<string>suiteFile</string>", "<string>stored</string>", "<string>earlier</string>",
             "<integer>1</integer>" }) {
        SCOPED_TRACE(value);
        fs::remove_all(m_folder / "Changed.appex");
        fs::path bundle = copyOfBundle();
        std::string info = testing::readFile(bundle / "Info.plist");
        const std::string original = "<string>sharedImageData</string>";
        ASSERT_NE(info.find(original), std::string::npos);
        // Only the first occurrence is replaced; the ASSERT above ensures it exists, so find()
        // cannot return npos here.
        info.replace(info.find(original), original.size(), value);
        testing::writeFile(bundle / "Info.plist", info);

        ExtensionRun run = confirm("--bundle " + shellQuoted(bundle));

        EXPECT_EQ(run.exitStatus, 1) << run.output << run.errors;
        EXPECT_THAT(run.errors, HasSubstr("HostApplicationUserDefaultsKey is not a key"));
        // Exit status 1 with no suite file shows the bundle is rejected before anything is loaded
        // or stored.
        EXPECT_FALSE(fs::exists(suiteFile())) << "nothing ran";
    }
}

} // namespace
} // namespace lorvane
