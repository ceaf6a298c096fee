#include "host/ExtensionReport.h"

#include <nlohmann/json.hpp>

namespace host {

namespace {

std::string quoted(const std::string& text)
{
    // Invalid UTF-8 (a file name, say) is replaced rather than refused.
    return nlohmann::json(text).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// The heading of a list, saying so on its own line when the list is empty.
std::string heading(const std::string& title, bool empty, const std::string& nothing = "none")
{
    return title + (empty ? " " + nothing + "\n" : "\n");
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
    for (const Attachment& attachment : attachments)
        out += "  " + quoted(attachment.path) + " (" + quoted(attachment.typeIdentifier) + ")\n";
    out += "Loads: " + std::to_string(loadsDelivered) + " of " + std::to_string(loadsStarted) + " delivered\n";
    out += heading("Opened URLs:", opened.empty());
    for (const OpenedURL& url : opened)
        out += "  " + quoted(url.url) + " (" + (url.answered ? "opened" : "not opened") + ")\n";
    out += "App groups (root " + quoted(appGroupRoot) + "):\n";
    for (const AppGroup& group : appGroups) {
        out += "  " + quoted(group.identifier) + ": ";
        if (group.container)
            out += quoted(*group.container);
        else
            out += "no container" + (group.problem ? ": " + quoted(*group.problem) : "");
        out += "\n";
    }
    if (sharedFiles) {
        out += heading("Shared files:", sharedFiles->empty());
        for (const SharedFile& file : *sharedFiles)
            out += "  " + quoted(file.name) + " (" + std::to_string(file.size) + (file.size == 1 ? " byte" : " bytes") + ")\n";
    }
    if (userDefaults) {
        out += "User defaults: ";
        if (userDefaults->suiteFile) {
            out += "suite " + quoted(*userDefaults->suiteFile) + "\n  " + quoted(userDefaults->key) + ": ";
            if (userDefaults->count)
                out += std::to_string(*userDefaults->count) + (*userDefaults->count == 1 ? " item" : " items");
            else
                out += "none";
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
        report["userDefaults"] = { { "suiteFile", userDefaults->suiteFile ? nlohmann::ordered_json(*userDefaults->suiteFile) : nullptr } };
        // Under the key's own name, so that the report reads as the suite does.
        report["userDefaults"][userDefaults->key] = userDefaults->count ? nlohmann::ordered_json(*userDefaults->count) : nullptr;
    }
    report["loads"] = { { "started", loadsStarted }, { "delivered", loadsDelivered } };
    if (printed)
        report["printed"] = *printed;
    return report.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

} // namespace host
