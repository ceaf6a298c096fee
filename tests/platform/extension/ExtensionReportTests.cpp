/*
 * Tests ExtensionReport's two renderings. json() writes one single-line JSON object whose keys
 * come in a fixed order. text() writes a summary for a person to read. reportWithAwkwardTexts puts
 * characters that need escaping into every text field, so both renderings are checked for keeping
 * them intact. Parsing uses ordered_json so that the key order json() wrote can be compared.
 */
#include "platform/extension/ExtensionReport.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <vector>

using extension::ExtensionReport;
using nlohmann::ordered_json;

namespace {

// Quotes, backslashes, control characters and invalid UTF-8 in every text
// the report carries.
ExtensionReport reportWithAwkwardTexts()
{
    ExtensionReport report;
    report.request = "cancelled";
    // Error fields are domain, code and description, in that order.
    report.error = ExtensionReport::Error { "NSCocoaErrorDomain", 3072, "The user \"cancelled\"\n" };
    report.attachments = { { "/tmp/a \"b\".jpg", "public.jpeg" }, { "/tmp/bad\xff.pdf", "com.adobe.pdf" } };
    report.opened = { { "quindle://share?q=\"x\"", true }, { "other://x\\y", false } };
    report.card = { { "labelTitle", "Share\tto \"Quindle\"" }, { "buttonConfirm", "OK\x01" } };
    report.appGroupRoot = "/groups";
    // A group whose container is nullopt shows that a missing container is reported, not dropped.
    report.appGroups = { { "group.quindle", "/groups/group.quindle" }, { "group.other", std::nullopt } };
    // Started and delivered differ so that the test can tell which number each output place
    // carries, as in "Loads: 2 of 3 delivered".
    report.loadsStarted = 3;
    report.loadsDelivered = 2;
    return report;
}

// items() on an ordered_json walks keys in insertion order, which here is the order in which
// json() wrote them.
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
    // With no callback and exceptions turned off, bad input gives a discarded value instead of
    // throwing, so the failure can print the text.
    auto parsed = ordered_json::parse(text, nullptr, false);

    ASSERT_FALSE(parsed.is_discarded()) << text;
    // Line feeds inside strings must come out escaped, so a raw '\n' would mean the object spans
    // lines.
    EXPECT_EQ(text.find('\n'), std::string::npos) << "one line";
    EXPECT_EQ(keysOf(parsed), (std::vector<std::string> { "request", "error", "attachments", "opened", "card", "appGroupRoot", "appGroups", "loads" }));
    EXPECT_EQ(parsed["request"], "cancelled");
    EXPECT_EQ(parsed["error"], (ordered_json { { "domain", "NSCocoaErrorDomain" }, { "code", 3072 }, { "description", "The user \"cancelled\"\n" } }));
    EXPECT_EQ(parsed["attachments"][0], (ordered_json { { "path", "/tmp/a \"b\".jpg" }, { "type", "public.jpeg" } }));
    // A path that is not UTF-8 is still reported, with the bad byte replaced.
    EXPECT_EQ(parsed["attachments"][1]["path"], "/tmp/bad\xef\xbf\xbd.pdf");
    EXPECT_EQ(parsed["opened"], (ordered_json::array({ { { "url", "quindle://share?q=\"x\"" }, { "answered", true } },
                                    { { "url", "other://x\\y" }, { "answered", false } } })));
    EXPECT_EQ(keysOf(parsed["card"]), (std::vector<std::string> { "labelTitle", "buttonConfirm" }));
    EXPECT_EQ(parsed["card"]["labelTitle"], "Share\tto \"Quindle\"");
    EXPECT_EQ(parsed["card"]["buttonConfirm"], "OK\x01");
    EXPECT_EQ(parsed["appGroups"][0]["container"], "/groups/group.quindle");
    // A missing container is written as null rather than leaving the key out.
    EXPECT_TRUE(parsed["appGroups"][1]["container"].is_null());
    EXPECT_EQ(parsed["loads"], (ordered_json { { "started", 3 }, { "delivered", 2 } }));
}

TEST(ExtensionReportTests, JsonLeavesOutTheErrorOfARequestThatDidNotFail)
{
    ExtensionReport report;
    report.request = "completed";
    report.appGroupRoot = "/groups";

    // This parse throws on bad input, which fails the test.
    auto parsed = ordered_json::parse(report.json());

    EXPECT_FALSE(parsed.contains("error"));
    EXPECT_EQ(parsed["request"], "completed");
    // Empty lists and maps still appear, as [] and {}.
    EXPECT_EQ(parsed["opened"], ordered_json::array());
    EXPECT_EQ(parsed["card"], ordered_json::object());
}

TEST(ExtensionReportTests, TextShowsEachPartForAPerson)
{
    ExtensionReport report = reportWithAwkwardTexts();

    std::string text = report.text();

    // text() quotes and escapes attachment paths and card values, but prints the error description
    // and URLs as they are, as these expected lines show.
    for (const char* line : {
             "Request: cancelled\n",
             "  error: The user \"cancelled\"\n (domain NSCocoaErrorDomain, code 3072)\n",
             "  \"/tmp/a \\\"b\\\".jpg\" (public.jpeg)\n",
             "Loads: 2 of 3 delivered\n",
             "  quindle://share?q=\"x\" (opened)\n",
             "  other://x\\y (not opened)\n",
             "  group.other: no container",
             "  labelTitle: \"Share\\tto \\\"Quindle\\\"\"\n",
         })
        EXPECT_NE(text.find(line), std::string::npos) << line << "\nin:\n" << text;
}

} // namespace
