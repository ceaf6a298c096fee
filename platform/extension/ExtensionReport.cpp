/*
 * Renders the report two ways: text() as indented lines for a person, and json() as one compact
 * JSON object. Both dump through nlohmann with the replace error handler, so invalid UTF-8 in
 * paths or texts becomes replacement characters instead of raising an exception. Paths and card
 * texts are quoted in the text form; URLs, identifiers and the root are printed as they stand.
 */
#include "platform/extension/ExtensionReport.h"

#include <nlohmann/json.hpp>

namespace extension {

namespace {

// An indent of -1 keeps the result on one line, and ensure_ascii false leaves non-ASCII characters
// unescaped. A text that holds a line feed prints as an escaped \n inside quotes, so each entry
// stays on its own line.
std::string quoted(const std::string& text)
{
    // Invalid UTF-8 (a file name, say) is replaced rather than refused.
    return nlohmann::json(text).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

} // namespace

std::string ExtensionReport::text() const
{
    std::string out = "Request: " + request + "\n";
    if (error)
        out += "  error: " + error->description + " (domain " + error->domain + ", code " + std::to_string(error->code) + ")\n";
    out += "Offered:";
    if (attachments.empty())
        out += " nothing";
    out += "\n";
    for (const Attachment& attachment : attachments)
        out += "  " + quoted(attachment.path) + " (" + attachment.typeIdentifier + ")\n";
    // For example, "1 of 2 delivered" when one load has delivered and the other is still under way
    // or never delivered.
    out += "Loads: " + std::to_string(loadsDelivered) + " of " + std::to_string(loadsStarted) + " delivered\n";
    out += "Opened URLs:";
    if (opened.empty())
        out += " none";
    out += "\n";
    for (const OpenedURL& url : opened)
        out += "  " + url.url + " (" + (url.answered ? "opened" : "not opened") + ")\n";
    out += "App groups (root " + appGroupRoot + "):\n";
    for (const AppGroup& group : appGroups)
        out += "  " + group.identifier + ": " + (group.container ? *group.container : "no container (the root cannot be used)") + "\n";
    out += "Card:\n";
    for (const auto& [outlet, text] : card)
        out += "  " + outlet + ": " + quoted(text) + "\n";
    return out;
}

std::string ExtensionReport::json() const
{
    // Keys keep the order in which they are added.
    nlohmann::ordered_json report;
    report["request"] = request;
    if (error)
        report["error"] = { { "domain", error->domain }, { "code", error->code }, { "description", error->description } };
    report["attachments"] = nlohmann::ordered_json::array();
    for (const Attachment& attachment : attachments)
        report["attachments"].push_back({ { "path", attachment.path }, { "type", attachment.typeIdentifier } });
    report["opened"] = nlohmann::ordered_json::array();
    for (const OpenedURL& url : opened)
        report["opened"].push_back({ { "url", url.url }, { "answered", url.answered } });
    report["card"] = nlohmann::ordered_json::object();
    for (const auto& [outlet, text] : card)
        report["card"][outlet] = text;
    report["appGroupRoot"] = appGroupRoot;
    report["appGroups"] = nlohmann::ordered_json::array();
    for (const AppGroup& group : appGroups)
        report["appGroups"].push_back({ { "identifier", group.identifier }, { "container", group.container ? nlohmann::ordered_json(*group.container) : nullptr } });
    report["loads"] = { { "started", loadsStarted }, { "delivered", loadsDelivered } };
    // The whole report comes out as a single line with no trailing line feed.
    return report.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

} // namespace extension
