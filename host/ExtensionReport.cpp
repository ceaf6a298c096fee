/*
 * Renders an ExtensionReport in two forms. text() writes a line-by-line summary for a person, and
 * json() writes the same facts as one compact JSON object on a single line. Both read only the
 * report's fields. In the text, every value that came from outside passes through quoted, and
 * loadName gives both forms the same word for each load state.
 */
#include "host/ExtensionReport.h"

#include <nlohmann/json.hpp>

namespace host {

namespace {

// Gives the JSON string form of text, with quotes, backslashes and control characters escaped. A
// file name holding a line feed prints on one line, with \n inside the quotes.
std::string quoted(const std::string& text)
{
    // Invalid UTF-8 (a file name, say) is replaced rather than refused.
    return nlohmann::json(text).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// The heading of a list, saying so on its own line when the list is empty.
std::string heading(const std::string& title, bool empty, const std::string& nothing = "none")
{
    // heading("Offered:", true, "nothing") gives "Offered: nothing\n". A non-empty list gets just
    // the title, and its entries follow on the lines below.
    return title + (empty ? " " + nothing + "\n" : "\n");
}

const char* loadName(ExtensionReport::Load load)
{
    switch (load) {
    case ExtensionReport::Load::Loading: return "loading";
    case ExtensionReport::Load::Delivered: return "delivered";
    case ExtensionReport::Load::Failed: return "failed";
    // NotAsked, and any value outside the enumerators, falls out of the switch to "not loaded".
    case ExtensionReport::Load::NotAsked: break;
    }
    return "not loaded";
}

std::string itemCount(size_t count)
{
    return std::to_string(count) + (count == 1 ? " item" : " items");
}

} // namespace

std::string ExtensionReport::text() const
{
    std::string out = "Request: " + request + "\n";
    if (error) {
        out += "  error: " + quoted(error->description) + " (domain " + quoted(error->domain) + ", code " + std::to_string(error->code)
            + ")\n";
    }
    out += heading("Offered:", attachments.empty(), "nothing");
    for (const Attachment& attachment : attachments) {
        out += "  " + quoted(attachment.path) + " (" + quoted(attachment.typeIdentifier) + "): " + loadName(attachment.load);
        if (attachment.failure)
            out += ": " + quoted(*attachment.failure);
        out += "\n";
    }
    out += "Loads: " + std::to_string(loadsStarted) + " started, " + std::to_string(loadsDelivered) + " delivered, "
        + std::to_string(loadsFailed) + " failed";
    // Whatever is neither delivered nor failed is still loading. With 3 started, 1 delivered and 1
    // failed, this adds ", 1 still loading"; when nothing is pending the clause is left out.
    if (const size_t loading = loadsStarted - loadsDelivered - loadsFailed)
        out += ", " + std::to_string(loading) + " still loading";
    out += "\n";
    out += heading("Opened URLs:", opened.empty());
    for (const OpenedURL& url : opened)
        out += "  " + quoted(url.url) + " (" + (url.answered ? "opened" : "not opened") + ")\n";
    // Unlike the other lists, an empty group list still prints this line, with the root and
    // nothing under it.
    out += "App groups (root " + quoted(appGroupRoot) + "):\n";
    for (const AppGroup& group : appGroups) {
        out += "  " + quoted(group.identifier) + ": ";
        if (group.container)
            out += quoted(*group.container);
        else
            out += "no container" + (group.problem ? ": " + quoted(*group.problem) : "");
        out += "\n";
    }
    // An absent sharedFiles leaves the section out entirely, while a present but empty one prints
    // "Shared files: none".
    if (sharedFiles) {
        out += heading("Shared files:", sharedFiles->empty());
        for (const SharedFile& file : *sharedFiles)
            out += "  " + quoted(file.name) + " (" + std::to_string(file.size) + (file.size == 1 ? " byte" : " bytes") + ")\n";
    }
    if (userDefaults) {
        out += "User defaults: ";
        if (userDefaults->suiteFile) {
            out += "suite " + quoted(*userDefaults->suiteFile) + "\n  " + quoted(userDefaults->key) + ": ";
            // With 3 elements stored, the line reads "3 items, stored by this request". With no
            // array under the key, it says "none" in place of the count.
            const std::string held = userDefaults->count ? itemCount(*userDefaults->count) : "none";
            if (userDefaults->stored)
                out += held + ", stored by this request";
            else
                out += "nothing stored by this request (the suite holds " + held + " from earlier)";
        } else {
            out += "no suite";
        }
        out += "\n";
    }
    out += "Card:\n";
    for (const auto& [outlet, text] : card)
        out += "  " + outlet + ": " + quoted(text) + "\n";
    if (printed) {
        out += heading("Printed:", printed->empty());
        for (const std::string& line : *printed)
            out += "  " + quoted(line) + "\n";
    }
    return out;
}

std::string ExtensionReport::json() const
{
    // Keys keep the order in which they are added.
    nlohmann::ordered_json report;
    report["request"] = request;
    if (error)
        report["error"] = { { "domain", error->domain }, { "code", error->code }, { "description", error->description } };
    // The empty lists and the card are set up front, so each key is present as [] or {} even when
    // nothing goes in it.
    report["attachments"] = nlohmann::ordered_json::array();
    for (const Attachment& attachment : attachments) {
        nlohmann::ordered_json entry = { { "path", attachment.path }, { "type", attachment.typeIdentifier }, { "load", loadName(attachment.load) } };
        if (attachment.failure)
            entry["failure"] = *attachment.failure;
        report["attachments"].push_back(std::move(entry));
    }
    report["opened"] = nlohmann::ordered_json::array();
    for (const OpenedURL& url : opened)
        report["opened"].push_back({ { "url", url.url }, { "answered", url.answered } });
    report["card"] = nlohmann::ordered_json::object();
    // Outlet names become keys, so in this form a repeated name keeps only its last text, while
    // text() lists each pair.
    for (const auto& [outlet, text] : card)
        report["card"][outlet] = text;
    report["appGroupRoot"] = appGroupRoot;
    report["appGroups"] = nlohmann::ordered_json::array();
    for (const AppGroup& group : appGroups) {
        nlohmann::ordered_json entry = { { "identifier", group.identifier },
            { "container", group.container ? nlohmann::ordered_json(*group.container) : nullptr } };
        if (!group.container && group.problem)
            entry["problem"] = *group.problem;
        report["appGroups"].push_back(std::move(entry));
    }
    if (sharedFiles) {
        report["sharedFiles"] = nlohmann::ordered_json::array();
        for (const SharedFile& file : *sharedFiles)
            report["sharedFiles"].push_back({ { "name", file.name }, { "size", file.size } });
    }
    if (userDefaults) {
        // Take a suite that the request did not write, holding 2 elements: it reads
        // {"suiteFile":"path","stored":false,"<key>":null,"earlier":2}. With no suite, suiteFile
        // and the key are null and earlier is left out.
        auto count = userDefaults->count ? nlohmann::ordered_json(*userDefaults->count) : nlohmann::ordered_json(nullptr);
        report["userDefaults"] = { { "suiteFile", userDefaults->suiteFile ? nlohmann::ordered_json(*userDefaults->suiteFile) : nullptr },
            { "stored", userDefaults->stored } };
        // Under the key's own name, so that the report reads as the suite
        // does; only what this request stored counts as its.
        report["userDefaults"][userDefaults->key] = userDefaults->stored ? count : nullptr;
        if (userDefaults->suiteFile && !userDefaults->stored)
            report["userDefaults"]["earlier"] = count;
    }
    // Only the three counts go in; what is still loading is started minus delivered minus failed.
    report["loads"] = { { "started", loadsStarted }, { "delivered", loadsDelivered }, { "failed", loadsFailed } };
    if (printed)
        report["printed"] = *printed;
    // Indent -1 writes everything on one line, and invalid UTF-8 is replaced here just as in
    // quoted.
    return report.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

} // namespace host
