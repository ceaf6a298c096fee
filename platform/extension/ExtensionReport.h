#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace extension {

// What a person sees at the end of an extension run: how the request ended,
// which URLs the extension asked to open, the card's texts and where the app
// groups' containers are.
struct ExtensionReport {
    struct Error {
        std::string domain;
        long code = 0;
        std::string description;
    };
    struct OpenedURL {
        std::string url;
        bool answered = false;
    };
    struct Attachment {
        std::string path;
        std::string typeIdentifier;
    };
    struct AppGroup {
        std::string identifier;
        std::optional<std::string> container;  // absent when none could be had
    };

    std::string request;  // "completed", "cancelled" or "open"
    std::optional<Error> error;
    std::vector<Attachment> attachments;
    std::vector<OpenedURL> opened;
    std::vector<std::pair<std::string, std::string>> card;  // outlet name, text
    std::vector<AppGroup> appGroups;
    std::string appGroupRoot;
    size_t loadsStarted = 0;
    size_t loadsDelivered = 0;

    std::string text() const;
    std::string json() const;
};

} // namespace extension
