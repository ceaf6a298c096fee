#pragma once

#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

namespace host {

// How an extension executable was asked to run: which bundle and app-group
// root to use, what the user offers, and how the simulated user answers.
struct ExtensionOptions {
    enum class Answer {
        Ask,      // prompt on a terminal; without one the card is left open
        Confirm,
        Cancel,
    };

    struct Attachment {
        std::filesystem::path path;
        std::optional<std::string> typeIdentifier;  // else taken from the file name's extension
    };

    std::optional<std::filesystem::path> bundlePath;
    std::optional<std::filesystem::path> appGroupRoot;
    // Where to save a picture of the principal view controller's view once the request has ended.
    std::optional<std::filesystem::path> snapshotPath;
    Answer answer = Answer::Ask;
    bool tapAtOnce = false;
    bool hostAppMissing = false;
    bool json = false;
    bool help = false;
    std::vector<Attachment> attachments;
};

// The attachment's type identifier: the one given, else the one its file
// name's extension stands for.
std::string attachmentTypeIdentifier(const ExtensionOptions::Attachment& attachment);

// The options, or a message saying what is wrong with the command line.
[[nodiscard]] std::variant<ExtensionOptions, std::string> parseExtensionCommandLine(std::span<const std::string> arguments);

std::string extensionUsage(const std::string& programName);

} // namespace host
