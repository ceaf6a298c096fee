#include "platform/extension/ExtensionReport.h"

#include <cstdio>

namespace extension {

std::string jsonQuoted(const std::string& text)
{
    std::string quoted = "\"";
    for (unsigned char c : text) {
        switch (c) {
        case '"': quoted += "\\\""; break;
        case '\\': quoted += "\\\\"; break;
        case '\n': quoted += "\\n"; break;
        case '\r': quoted += "\\r"; break;
        case '\t': quoted += "\\t"; break;
        default:
            if (c < 0x20) {
                char escaped[8];
                std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
                quoted += escaped;
            } else {
                quoted += static_cast<char>(c);
            }
        }
    }
    return quoted + "\"";
}

std::string ExtensionReport::text() const
{
    std::string out = "Request: " + request + "\n";
    if (error)
        out += "  error: " + error->description + " (domain " + error->domain + ", code " + std::to_string(error->code) + ")\n";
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
        out += "  " + outlet + ": " + jsonQuoted(text) + "\n";
    return out;
}

std::string ExtensionReport::json() const
{
    std::string out = "{\"request\":" + jsonQuoted(request);
    if (error) {
        out += ",\"error\":{\"domain\":" + jsonQuoted(error->domain) + ",\"code\":" + std::to_string(error->code)
            + ",\"description\":" + jsonQuoted(error->description) + "}";
    }
    out += ",\"opened\":[";
    for (size_t index = 0; index < opened.size(); ++index) {
        out += (index ? "," : "") + std::string("{\"url\":") + jsonQuoted(opened[index].url)
            + ",\"answered\":" + (opened[index].answered ? "true" : "false") + "}";
    }
    out += "],\"card\":{";
    for (size_t index = 0; index < card.size(); ++index)
        out += (index ? "," : "") + jsonQuoted(card[index].first) + ":" + jsonQuoted(card[index].second);
    out += "},\"appGroupRoot\":" + jsonQuoted(appGroupRoot) + ",\"appGroups\":[";
    for (size_t index = 0; index < appGroups.size(); ++index) {
        out += (index ? "," : "") + std::string("{\"identifier\":") + jsonQuoted(appGroups[index].identifier)
            + ",\"container\":" + (appGroups[index].container ? jsonQuoted(*appGroups[index].container) : "null") + "}";
    }
    out += "],\"loads\":{\"started\":" + std::to_string(loadsStarted) + ",\"delivered\":" + std::to_string(loadsDelivered) + "}}";
    return out;
}

} // namespace extension
