#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace host {

// What a person sees at the end of an extension run: how the request ended,
// which URLs the extension asked to open, the card's texts, where the app
// groups' containers are, what the host app's shared folder and the app
// group's user defaults hold, and what the extension printed.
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
    // How an attachment's loads went.
    enum class Load {
        NotAsked,   // the extension started no load of it
        Loading,    // a load started and had not delivered when the run ended
        Delivered,  // its item came
        Failed,     // its load came without an item
    };
    struct Attachment {
        std::string path;
        std::string typeIdentifier;
        Load load = Load::NotAsked;
        std::optional<std::string> failure;  // why, when the load failed
    };
    struct AppGroup {
        std::string identifier;
        std::optional<std::string> container;  // absent when none could be had
        std::optional<std::string> problem;  // why there is no container
    };
    struct SharedFile {
        std::string name;
        std::uintmax_t size = 0;  // in bytes
    };
    // What the app group's user-defaults suite holds under the key the host
    // app reads, and whether this request is what put it there.
    struct UserDefaults {
        std::optional<std::string> suiteFile;  // absent when there is no suite
        std::string key;
        // The request wrote the suite's file: it was replaced, or made, while
        // the request ran. When not, what the suite holds is an earlier
        // request's (or the host app's) and the report says so.
        bool stored = false;
        std::optional<size_t> count;  // elements of the array under the key; absent when there is none
    };

    std::string request;  // "completed", "cancelled" or "open"
    std::optional<Error> error;
    std::vector<Attachment> attachments;
    std::vector<OpenedURL> opened;
    std::vector<std::pair<std::string, std::string>> card;  // outlet name, text
    std::vector<AppGroup> appGroups;
    std::string appGroupRoot;
    // The entries of the host app's shared folder in the app groups'
    // containers; absent when the bundle names no such folder.
    std::optional<std::vector<SharedFile>> sharedFiles;
    // Absent when the bundle names no such key.
    std::optional<UserDefaults> userDefaults;
    size_t loadsStarted = 0;
    size_t loadsDelivered = 0;  // came with an item
    size_t loadsFailed = 0;     // came without one
    // The lines the extension printed, without their line feeds; absent when
    // they went to standard output as they came.
    std::optional<std::vector<std::string>> printed;

    // Every value the report did not make itself is quoted, so that no value
    // can end a line and forge the next.
    std::string text() const;
    std::string json() const;
};

} // namespace host
