/*
 * Turns an extension executable's arguments into ExtensionOptions, or into the message for a usage
 * error, and writes the usage text. Arguments are read left to right in one pass: options set
 * fields, anything else becomes an attachment, and a --type waits in pendingType until the next
 * file takes it. The first problem found ends parsing with its message. attachmentTypeIdentifier
 * gives the type of each file, whether or not it had a --type before it.
 */
#include "host/ExtensionCommandLine.h"

#include "platform/foundation/UTType.h"

#include <utility>

namespace host {

std::string attachmentTypeIdentifier(const ExtensionOptions::Attachment& attachment)
{
    if (attachment.typeIdentifier)
        return *attachment.typeIdentifier;
    // path::extension keeps the leading dot, so "photo.png" gives ".png" and then "png". For
    // "archive.tar.gz" only "gz" counts, and a name with no extension passes an empty string on.
    std::string extension = attachment.path.extension().string();
    return foundation::UTTypeForFilenameExtension(extension.empty() ? extension : extension.substr(1));
}

std::variant<ExtensionOptions, std::string> parseExtensionCommandLine(std::span<const std::string> arguments)
{
    ExtensionOptions options;
    std::optional<std::string> pendingType;
    bool optionsEnded = false;

    for (size_t index = 0; index < arguments.size(); ++index) {
        const std::string& argument = arguments[index];
        // A lone "-", an empty argument and every argument after "--" are files too. A file takes
        // the pending --type and clears it, so "--type public.png a.png b.png" gives a.png that
        // type and b.png one from its extension.
        if (optionsEnded || argument.empty() || argument[0] != '-' || argument == "-") {
            options.attachments.push_back({ argument, std::exchange(pendingType, std::nullopt) });
            continue;
        }
        // A second "--" after the first is a file, because the check above comes first.
        if (argument == "--") {
            optionsEnded = true;
            continue;
        }

        std::string name = argument;
        std::optional<std::string> inlineValue;
        // Only long options take "--name=value"; "-h=x" stays whole and is reported as an unknown
        // option.
        if (auto equals = argument.find('='); equals != std::string::npos && argument.starts_with("--")) {
            name = argument.substr(0, equals);
            inlineValue = argument.substr(equals + 1);
        }
        // A value comes from "=value", or else from the next argument, which is consumed by moving
        // index past it. At the end of the list there is none.
        auto takeValue = [&]() -> std::optional<std::string> {
            if (inlineValue)
                return inlineValue;
            if (index + 1 < arguments.size())
                return arguments[++index];
            return std::nullopt;
        };
        // Flags refuse "=value" but may be repeated: "--json --json" is the same as "--json".
        auto flag = [&](bool& target) -> std::optional<std::string> {
            if (inlineValue)
                return "option " + name + " takes no value";
            target = true;
            return std::nullopt;
        };

        std::optional<std::string> problem;
        if (name == "--app-group-root" || name == "--bundle" || name == "--type" || name == "--snapshot") {
            auto value = takeValue();
            // An empty value, as in "--bundle=", is refused like a missing one.
            if (!value || value->empty())
                return "option " + name + " needs a value";
            // A --type names the file right after it; another --type before that file would silently replace it.
            if (name == "--type" && pendingType)
                return "--type " + *pendingType + " names no file after it";
            if (name == "--app-group-root")
                options.appGroupRoot = *value;
            else if (name == "--bundle")
                options.bundlePath = *value;
            else if (name == "--snapshot")
                options.snapshotPath = *value;
            else
                pendingType = *value;
        } else if (name == "--confirm" || name == "--cancel") {
            bool chosen = false;
            problem = flag(chosen);
            auto answer = name == "--confirm" ? ExtensionOptions::Answer::Confirm : ExtensionOptions::Answer::Cancel;
            // The same answer twice is allowed, but the other one after it is not, in either
            // order. A problem found here returns before the answer set below can matter.
            if (!problem && options.answer != ExtensionOptions::Answer::Ask && options.answer != answer)
                problem = "--confirm and --cancel exclude each other";
            options.answer = answer;
        } else if (name == "--tap-at-once") {
            problem = flag(options.tapAtOnce);
        } else if (name == "--host-app-missing") {
            problem = flag(options.hostAppMissing);
        } else if (name == "--json") {
            problem = flag(options.json);
        } else if (name == "--help" || name == "-h") {
            problem = flag(options.help);
        } else {
            problem = "unknown option " + name;
        }
        if (problem)
            return *problem;
    }
    // A --type with no file after it, such as "--type public.png" at the end, is an error rather
    // than being dropped.
    if (pendingType)
        return "--type " + *pendingType + " names no file after it";
    return options;
}

std::string extensionUsage(const std::string& programName)
{
    // Eight columns is the width of "usage: " plus the space after the program name, so the second
    // line starts under the first option.
    const std::string indent(programName.size() + 8, ' ');
    return "usage: " + programName + " [--confirm | --cancel] [--tap-at-once] [--json] [--snapshot FILE.png]\n"
        + indent + "[--app-group-root DIR] [--bundle DIR] [--host-app-missing] [--] [[--type UTI] FILE...]\n"
        "       " + programName + " --help\n"
        "Runs the extension on a request whose one input item offers each FILE as an attachment.\n"
        "\n"
        "  --confirm             tap the confirm button\n"
        "  --cancel              tap the cancel button\n"
        "                        (neither: ask on a terminal, else leave the card open and say so)\n"
        "  --tap-at-once         tap without waiting for the attachments to load\n"
        "  --type UTI            type identifier of the next FILE (default: from its extension)\n"
        "  --app-group-root DIR  folder holding the app-group containers\n"
        "                        (default: $LORVANE_APP_GROUP_ROOT, else $XDG_DATA_HOME/lorvane/app-groups,\n"
        "                        else ~/.local/share/lorvane/app-groups)\n"
        "  --bundle DIR          the extension's bundle (default: the executable's path + .appex)\n"
        "  --host-app-missing    the host app is not installed: opening its URLs fails\n"
        "  --snapshot FILE.png   once the request has ended, save a picture of the extension's\n"
        "                        view as PNG, at 2 pixels per point\n"
        "  --json                report as one JSON object, alone on standard output; what the\n"
        "                        extension prints goes to standard error and into the report\n"
        "  -h, --help            show this text\n"
        "  --                    every argument after it is a FILE\n"
        "\n"
        "Only regular files (or links to them) are loaded; any other FILE is said on standard error\n"
        "and its load fails. The report gives each attachment's outcome and, for a suite, whether\n"
        "this request stored into it.\n"
        "\n"
        "Exit status: 0 request completed, 2 cancelled, 3 left open, 1 the extension could not start, 64 usage error, "
        "73 the snapshot could not be written, 74 the report could not be written.\n";
}

} // namespace host
