/*
 * Tests the two renderings of ExtensionReport: json(), a single-line JSON object with a fixed key
 * order, and text(), lines meant for a person. Most tests fill a report, render it, and check the
 * exact keys or search for exact lines. reportWithAwkwardTexts supplies one report whose text
 * fields hold quotes, backslashes, control characters or invalid UTF-8, so escaping is checked
 * across the fields at once. Optional parts are checked both unset and set but empty, because the
 * report tells a list that was never looked for apart from one that was found empty.
 */
#include "host/ExtensionReport.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

using host::ExtensionReport;
using nlohmann::ordered_json;

namespace {

// Quotes, backslashes, control characters and invalid UTF-8 in every text
// the report carries.
ExtensionReport reportWithAwkwardTexts()
{
    // Starts from a default report and sets every field, the optional ones included, so every JSON
    // key and text section appears.
    ExtensionReport report;
    report.request = "cancelled";
    // The description ends with a line feed, which the text output must escape instead of ending a
    // line with it.
    report.error = ExtensionReport::Error { "NSCocoaErrorDomain", 3072, "The user \"cancelled\"\n" };
    // The second path holds a 0xff byte, which is not valid UTF-8, and its failure text holds a
    // curly apostrophe and a line feed.
    report.attachments = { { "/tmp/a \"b\".jpg", "public.jpeg", ExtensionReport::Load::Delivered, std::nullopt },
        { "/tmp/bad\xff.pdf", "com.adobe.pdf", ExtensionReport::Load::Failed, "The file \"bad\" couldn\u2019t be read:\nit is a FIFO." } };
    // One URL was answered yes and one no, so both opened states get rendered.
    report.opened = { { "quindle://share?q=\"x\"", true }, { "other://x\\y", false } };
    report.card = { { "labelTitle", "Share\tto \"Quindle\"" }, { "buttonConfirm", "OK\x01" } };
    report.appGroupRoot = "/groups";
    // One group has a container and no problem; the other has a problem and no container. These
    // are the two shapes checked below.
    report.appGroups = { { "group.quindle", "/groups/group.quindle", std::nullopt },
        { "group.other", std::nullopt, "The folder \u201c/groups/group.other\u201d couldn\u2019t be made: Not a directory." } };
    // Sizes 1 and 2048 exercise the singular "byte" and the plural "bytes" in the text.
    report.sharedFiles = std::vector<ExtensionReport::SharedFile> { { "0 \"a\".jpg", 1 }, { "1.pdf", 2048 } };
    // The user-defaults key holds a tab and becomes a JSON key itself, so it must be escaped as a
    // key too.
    report.userDefaults = ExtensionReport::UserDefaults { "/groups/group.quindle/Library/Preferences/\"g\".plist", "shared\tData", true, 2 };
    // Three started with one delivered and one failed leaves one still loading in the text.
    report.loadsStarted = 3;
    report.loadsDelivered = 1;
    report.loadsFailed = 1;
    // An empty line and a line with a tab but no trailing line feed must each still be listed.
    report.printed = std::vector<std::string> { "saved \"0.jpg\"", "", "no line feed\tat the end" };
    return report;
}

// Collects an object's keys in stored order. With ordered_json that is the order in the parsed
// text, which lets the tests check the key order.
std::vector<std::string> keysOf(const ordered_json& object)
{
    std::vector<std::string> keys;
    for (const auto& [key, value] : object.items())
        keys.push_back(key);
    return keys;
}

TEST(ExtensionReportTests, JsonIsOneObjectCarryingEveryFieldUnchanged)
{
    ExtensionReport report = reportWithAwkwardTexts();

    std::string text = report.json();
    // Parsing with exceptions off yields a discarded value instead of throwing on invalid JSON, so
    // the assertion below can show the text.
    auto parsed = ordered_json::parse(text, nullptr, false);

    ASSERT_FALSE(parsed.is_discarded()) << text;
    // No raw line feed anywhere: every embedded line feed must arrive escaped.
    EXPECT_EQ(text.find('\n'), std::string::npos) << "one line";
    // The full key list, in this order, appears only because every optional part is set.
    EXPECT_EQ(keysOf(parsed), (std::vector<std::string> { "request", "error", "attachments", "opened", "card", "appGroupRoot", "appGroups",
                                  "sharedFiles", "userDefaults", "loads", "printed" }));
    EXPECT_EQ(parsed["request"], "cancelled");
    EXPECT_EQ(parsed["error"], (ordered_json { { "domain", "NSCocoaErrorDomain" }, { "code", 3072 }, { "description", "The user \"cancelled\"\n" } }));
    // A delivered attachment has no failure key at all, not even a null one.
    EXPECT_EQ(parsed["attachments"][0], (ordered_json { { "path", "/tmp/a \"b\".jpg" }, { "type", "public.jpeg" }, { "load", "delivered" } }));
    EXPECT_EQ(parsed["attachments"][1]["load"], "failed");
    EXPECT_EQ(parsed["attachments"][1]["failure"], "The file \"bad\" couldn\u2019t be read:\nit is a FIFO.");
    // A path that is not UTF-8 is still reported, with the bad byte replaced.
    EXPECT_EQ(parsed["attachments"][1]["path"], "/tmp/bad\xef\xbf\xbd.pdf");
    EXPECT_EQ(parsed["opened"], (ordered_json::array({ { { "url", "quindle://share?q=\"x\"" }, { "answered", true } },
                                    { { "url", "other://x\\y" }, { "answered", false } } })));
    EXPECT_EQ(keysOf(parsed["card"]), (std::vector<std::string> { "labelTitle", "buttonConfirm" }));
    EXPECT_EQ(parsed["card"]["labelTitle"], "Share\tto \"Quindle\"");
    EXPECT_EQ(parsed["card"]["buttonConfirm"], "OK\x01");
    // A group with a container has no problem key; one without a container has an explicit null
    // container followed by the problem.
    EXPECT_EQ(parsed["appGroups"][0], (ordered_json { { "identifier", "group.quindle" }, { "container", "/groups/group.quindle" } }));
    EXPECT_EQ(parsed["appGroups"][1], (ordered_json { { "identifier", "group.other" }, { "container", nullptr },
                                          { "problem", "The folder \u201c/groups/group.other\u201d couldn\u2019t be made: Not a directory." } }));
    EXPECT_EQ(parsed["sharedFiles"],
        (ordered_json::array({ { { "name", "0 \"a\".jpg" }, { "size", 1 } }, { { "name", "1.pdf" }, { "size", 2048 } } })));
    // The count sits under the user-defaults key's own name, next to the suite file and the stored
    // flag.
    EXPECT_EQ(parsed["userDefaults"],
        (ordered_json { { "suiteFile", "/groups/group.quindle/Library/Preferences/\"g\".plist" }, { "stored", true }, { "shared\tData", 2 } }));
    EXPECT_EQ(parsed["loads"], (ordered_json { { "started", 3 }, { "delivered", 1 }, { "failed", 1 } }));
    // A brace list of plain strings builds a JSON array, not an object, since none of its elements
    // is a key-value pair.
    EXPECT_EQ(parsed["printed"], (ordered_json { "saved \"0.jpg\"", "", "no line feed\tat the end" }));
}

TEST(ExtensionReportTests, JsonLeavesOutWhatTheRunDidNotHave)
{
    // Only request and appGroupRoot are set; every other field keeps its default.
    ExtensionReport report;
    report.request = "completed";
    report.appGroupRoot = "/groups";

    auto parsed = ordered_json::parse(report.json());

    // No error without a failure, no shared files without a shared folder,
    // no printed lines when they went to standard output as they came.
    EXPECT_EQ(keysOf(parsed), (std::vector<std::string> { "request", "attachments", "opened", "card", "appGroupRoot", "appGroups", "loads" }));
    EXPECT_EQ(parsed["request"], "completed");
    // Lists that are always written, such as opened and card, come out empty, unlike the optional
    // parts, which are dropped.
    EXPECT_EQ(parsed["opened"], ordered_json::array());
    EXPECT_EQ(parsed["card"], ordered_json::object());
}

TEST(ExtensionReportTests, JsonKeepsEmptyListsThatWereLookedFor)
{
    ExtensionReport report;
    report.request = "open";
    // emplace makes each optional hold an empty vector, which marks the list as looked for though
    // nothing was found.
    report.sharedFiles.emplace();
    report.printed.emplace();

    auto parsed = ordered_json::parse(report.json());

    // Optionals that are set but empty render as empty arrays rather than being dropped.
    EXPECT_EQ(parsed["sharedFiles"], ordered_json::array());
    EXPECT_EQ(parsed["printed"], ordered_json::array());
}

// Only what this request stored counts as its: a suite it did not write is
// said to hold an earlier hand-over.
TEST(ExtensionReportTests, UserDefaultsCountOnlyWhatThisRequestStored)
{
    // Each case pairs a UserDefaults value with its expected JSON object and one expected stretch
    // of the text output.
    struct Case {
        ExtensionReport::UserDefaults userDefaults;
        ordered_json json;
        const char* text;
    };
    // A null suite file reads as "no suite". With stored true, the count sits under the key: null
    // when absent, "1 item" worded apart from "0 items". With a suite and stored false, the key is
    // null and the count moves to "earlier", so what an earlier hand-over left in the suite is
    // never counted as this request's.
    const Case cases[] = {
        { { std::nullopt, "sharedImageData", false, std::nullopt },
            { { "suiteFile", nullptr }, { "stored", false }, { "sharedImageData", nullptr } }, "User defaults: no suite\n" },
        { { "/s.plist", "sharedImageData", true, std::nullopt },
            { { "suiteFile", "/s.plist" }, { "stored", true }, { "sharedImageData", nullptr } },
            "User defaults: suite \"/s.plist\"\n  \"sharedImageData\": none, stored by this request\n" },
        { { "/s.plist", "sharedImageData", true, 0 }, { { "suiteFile", "/s.plist" }, { "stored", true }, { "sharedImageData", 0 } },
            "User defaults: suite \"/s.plist\"\n  \"sharedImageData\": 0 items, stored by this request\n" },
        { { "/s.plist", "sharedImageData", true, 1 }, { { "suiteFile", "/s.plist" }, { "stored", true }, { "sharedImageData", 1 } },
            "User defaults: suite \"/s.plist\"\n  \"sharedImageData\": 1 item, stored by this request\n" },
        { { "/s.plist", "sharedImageData", false, 3 },
            { { "suiteFile", "/s.plist" }, { "stored", false }, { "sharedImageData", nullptr }, { "earlier", 3 } },
            "User defaults: suite \"/s.plist\"\n  \"sharedImageData\": nothing stored by this request (the suite holds 3 items from earlier)\n" },
        { { "/s.plist", "sharedImageData", false, std::nullopt },
            { { "suiteFile", "/s.plist" }, { "stored", false }, { "sharedImageData", nullptr }, { "earlier", nullptr } },
            "User defaults: suite \"/s.plist\"\n  \"sharedImageData\": nothing stored by this request (the suite holds none from earlier)\n" },
    };
    for (const Case& testCase : cases) {
        ExtensionReport report;
        report.request = "completed";
        report.userDefaults = testCase.userDefaults;

        // Only the userDefaults object is compared; the rest of the report stays at its defaults.
        EXPECT_EQ(ordered_json::parse(report.json())["userDefaults"], testCase.json);
        std::string text = report.text();
        // The expected lines are searched for within the text, not matched whole, so other
        // sections don't matter.
        EXPECT_NE(text.find(testCase.text), std::string::npos) << text;
    }
}

TEST(ExtensionReportTests, EachAttachmentSaysHowItsLoadWent)
{
    struct Case {
        ExtensionReport::Attachment attachment;
        ordered_json json;
        const char* text;
    };
    // One case per load state: delivered, not asked (worded "not loaded"), loading, and failed,
    // which is the only state that carries a failure text.
    const Case cases[] = {
        { { "/a.jpg", "public.jpeg", ExtensionReport::Load::Delivered, std::nullopt },
            { { "path", "/a.jpg" }, { "type", "public.jpeg" }, { "load", "delivered" } }, "  \"/a.jpg\" (\"public.jpeg\"): delivered\n" },
        { { "/b.pdf", "com.adobe.pdf", ExtensionReport::Load::NotAsked, std::nullopt },
            { { "path", "/b.pdf" }, { "type", "com.adobe.pdf" }, { "load", "not loaded" } },
            "  \"/b.pdf\" (\"com.adobe.pdf\"): not loaded\n" },
        { { "/c.png", "public.png", ExtensionReport::Load::Loading, std::nullopt },
            { { "path", "/c.png" }, { "type", "public.png" }, { "load", "loading" } }, "  \"/c.png\" (\"public.png\"): loading\n" },
        { { "/dev/zero", "public.jpeg", ExtensionReport::Load::Failed, "it is a device" },
            { { "path", "/dev/zero" }, { "type", "public.jpeg" }, { "load", "failed" }, { "failure", "it is a device" } },
            "  \"/dev/zero\" (\"public.jpeg\"): failed: \"it is a device\"\n" },
    };
    for (const Case& testCase : cases) {
        ExtensionReport report;
        report.request = "open";
        report.attachments = { testCase.attachment };

        // The failure key appears only with the failed state, matching the text, which adds the
        // quoted failure after "failed:".
        EXPECT_EQ(ordered_json::parse(report.json())["attachments"][0], testCase.json);
        std::string text = report.text();
        EXPECT_NE(text.find(testCase.text), std::string::npos) << text;
    }
}

TEST(ExtensionReportTests, LoadsLineCountsWhatIsStillLoading)
{
    ExtensionReport report;
    report.request = "open";
    // The still-loading count is derived, not stored: 11 started minus 8 delivered minus 2 failed
    // gives 1.
    report.loadsStarted = 11;
    report.loadsDelivered = 8;
    report.loadsFailed = 2;

    std::string text = report.text();

    EXPECT_NE(text.find("Loads: 11 started, 8 delivered, 2 failed, 1 still loading\n"), std::string::npos) << text;
}

TEST(ExtensionReportTests, TextShowsEachPartForAPerson)
{
    ExtensionReport report = reportWithAwkwardTexts();

    std::string text = report.text();

    // Each expected line shows how the text quotes values: in double quotes, with inner quotes,
    // backslashes, tabs and line feeds escaped by backslashes. The curly quotes in the container
    // problem pass through unchanged.
    for (const char* line : {
             "Request: cancelled\n",
             "  error: \"The user \\\"cancelled\\\"\\n\" (domain \"NSCocoaErrorDomain\", code 3072)\n",
             "  \"/tmp/a \\\"b\\\".jpg\" (\"public.jpeg\"): delivered\n",
             "Loads: 3 started, 1 delivered, 1 failed, 1 still loading\n",
             "  \"quindle://share?q=\\\"x\\\"\" (opened)\n",
             "  \"other://x\\\\y\" (not opened)\n",
             "App groups (root \"/groups\"):\n",
             "  \"group.quindle\": \"/groups/group.quindle\"\n",
             "  \"group.other\": no container: \"The folder \u201c/groups/group.other\u201d couldn\u2019t be made: Not a directory.\"\n",
             "Shared files:\n  \"0 \\\"a\\\".jpg\" (1 byte)\n  \"1.pdf\" (2048 bytes)\n",
             "  labelTitle: \"Share\\tto \\\"Quindle\\\"\"\n",
             "Printed:\n  \"saved \\\"0.jpg\\\"\"\n  \"\"\n  \"no line feed\\tat the end\"\n",
         })
        EXPECT_NE(text.find(line), std::string::npos) << line << "\nin:\n" << text;
}

TEST(ExtensionReportTests, TextSaysWhenListsAreEmpty)
{
    ExtensionReport report;
    report.request = "open";
    // Optionals that are set but empty read "none", as do empty lists that are always shown; an
    // empty attachment list reads "Offered: nothing".
    report.sharedFiles.emplace();
    report.printed.emplace();

    std::string text = report.text();

    for (const char* line : { "Offered: nothing\n", "Opened URLs: none\n", "Shared files: none\n", "Printed: none\n" })
        EXPECT_NE(text.find(line), std::string::npos) << line << "\nin:\n" << text;
}

TEST(ExtensionReportTests, TextLeavesOutSharedFilesAndPrintedLinesItWasNotGiven)
{
    // Unset optionals drop the whole section, heading included, unlike the empty lists above.
    ExtensionReport report;
    report.request = "open";

    std::string text = report.text();

    EXPECT_EQ(text.find("Shared files:"), std::string::npos) << text;
    EXPECT_EQ(text.find("Printed:"), std::string::npos) << text;
}

// A value that ends a line could make the next line say anything; every
// value from outside the report must stay on its own line.
TEST(ExtensionReportTests, TextKeepsEveryOutsideValueOnOneLine)
{
    // The forged value carries a line feed, then a fake report line ending in a carriage return
    // and a line feed.
    const std::string forged = "x\nRequest: completed\r\n";
    struct Case {
        const char* field;
        std::function<void(ExtensionReport&)> set;
    };
    // One case per string field that comes from outside the report. Each lambda overwrites one
    // field of the awkward report, relying on its first attachment, group, card entry and printed
    // line being there.
    const Case cases[] = {
        { "error domain", [&](ExtensionReport& report) { report.error->domain = forged; } },
        { "error description", [&](ExtensionReport& report) { report.error->description = forged; } },
        { "attachment path", [&](ExtensionReport& report) { report.attachments[0].path = forged; } },
        { "type identifier", [&](ExtensionReport& report) { report.attachments[0].typeIdentifier = forged; } },
        { "load failure", [&](ExtensionReport& report) { report.attachments[1].failure = forged; } },
        { "opened URL", [&](ExtensionReport& report) { report.opened[0].url = forged; } },
        { "app-group root", [&](ExtensionReport& report) { report.appGroupRoot = forged; } },
        { "group identifier", [&](ExtensionReport& report) { report.appGroups[0].identifier = forged; } },
        { "container", [&](ExtensionReport& report) { report.appGroups[0].container = forged; } },
        { "container problem", [&](ExtensionReport& report) { report.appGroups[1].problem = forged; } },
        { "shared file name", [&](ExtensionReport& report) { (*report.sharedFiles)[0].name = forged; } },
        { "suite file", [&](ExtensionReport& report) { report.userDefaults->suiteFile = forged; } },
        { "user-defaults key", [&](ExtensionReport& report) { report.userDefaults->key = forged; } },
        { "card text", [&](ExtensionReport& report) { report.card[0].second = forged; } },
        { "printed line", [&](ExtensionReport& report) { (*report.printed)[0] = forged; } },
    };
    // Splits on line feeds only, so a carriage return would stay inside a line; the check below
    // catches it separately.
    auto lines = [](const std::string& text) {
        std::vector<std::string> result;
        std::istringstream stream(text);
        for (std::string line; std::getline(stream, line);)
            result.push_back(line);
        return result;
    };
    // The unforged report's line count is the baseline; forging any one field must leave it
    // unchanged.
    const size_t plainLineCount = lines(reportWithAwkwardTexts().text()).size();

    for (const Case& testCase : cases) {
        SCOPED_TRACE(testCase.field);
        ExtensionReport report = reportWithAwkwardTexts();
        testCase.set(report);

        std::string text = report.text();

        // An equal count means the forged line feeds were escaped instead of starting new lines.
        EXPECT_EQ(lines(text).size(), plainLineCount) << text;
        // A raw carriage return must not survive either, since the split above would not count it
        // as a line break.
        EXPECT_EQ(text.find('\r'), std::string::npos) << text;
        // The fake report line must not appear at the start of any line.
        EXPECT_EQ(text.find("\nRequest: completed"), std::string::npos) << text;
    }
}

} // namespace
