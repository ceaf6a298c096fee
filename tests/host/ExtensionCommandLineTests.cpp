/*
 * Tests the extension's command-line parser and its usage text. A table of argument lists runs
 * through parseExtensionCommandLine. Each row expects either the options, flattened to one line by
 * describe, or the exact error text. A second test checks every accepted option against the output
 * of extensionUsage, both for a line of its own and for a place in the synopsis.
 */
#include "host/ExtensionCommandLine.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>
#include <variant>
#include <vector>

using host::extensionUsage;
using host::ExtensionOptions;
using host::parseExtensionCommandLine;

namespace {

// The options in one line: what differs from the defaults, then the files.
std::string describe(const ExtensionOptions& options)
{
    // Only fields that are set add parts, so default options describe as the empty string. The
    // order is fixed, options first and files last, whatever the argument order; for example,
    // "--snapshot card.png --cancel photo.jpg" gives "snapshot=card.png cancel file=photo.jpg".
    std::vector<std::string> parts;
    if (options.bundlePath)
        parts.push_back("bundle=" + options.bundlePath->string());
    if (options.appGroupRoot)
        parts.push_back("root=" + options.appGroupRoot->string());
    if (options.snapshotPath)
        parts.push_back("snapshot=" + options.snapshotPath->string());
    // An answer that is neither Confirm nor Cancel adds no part.
    if (options.answer == ExtensionOptions::Answer::Confirm)
        parts.push_back("confirm");
    if (options.answer == ExtensionOptions::Answer::Cancel)
        parts.push_back("cancel");
    if (options.tapAtOnce)
        parts.push_back("tap-at-once");
    if (options.hostAppMissing)
        parts.push_back("host-app-missing");
    if (options.json)
        parts.push_back("json");
    if (options.help)
        parts.push_back("help");
    // A file's type identifier follows its path after a colon, as in file=scan:com.adobe.pdf.
    for (const ExtensionOptions::Attachment& attachment : options.attachments)
        parts.push_back("file=" + attachment.path.string() + (attachment.typeIdentifier ? ":" + *attachment.typeIdentifier : ""));
    std::string line;
    // Joins the parts with single spaces, with none leading or trailing.
    for (const std::string& part : parts)
        line += (line.empty() ? "" : " ") + part;
    return line;
}

// gives sets only options and fails sets only error; the test branches on which one is present.
struct CommandLineCase {
    std::vector<std::string> arguments;
    std::optional<std::string> options;  // as described above
    std::optional<std::string> error;
};

// gtest uses this to name a failing parameter, so the row's arguments are printed quoted, or "no
// arguments" for an empty row.
void PrintTo(const CommandLineCase& testCase, std::ostream* out)
{
    if (testCase.arguments.empty())
        *out << "no arguments";
    for (const std::string& argument : testCase.arguments)
        *out << "'" << argument << "' ";
}

// A row whose arguments must parse into options described exactly as given.
CommandLineCase gives(std::vector<std::string> arguments, std::string options)
{
    return { std::move(arguments), std::move(options), std::nullopt };
}

// A row whose arguments must be rejected with exactly this error text.
CommandLineCase fails(std::vector<std::string> arguments, std::string error)
{
    return { std::move(arguments), std::nullopt, std::move(error) };
}

class ExtensionCommandLineTest : public testing::TestWithParam<CommandLineCase> { };

// Parses the row's arguments and compares either the described options or the error text.
TEST_P(ExtensionCommandLineTest, GivesTheOptionsOrWhatIsWrong)
{
    const CommandLineCase& expected = GetParam();

    auto parsed = parseExtensionCommandLine(expected.arguments);

    if (expected.options) {
        // When the wrong alternative comes back, the streamed message shows what was parsed
        // instead, the error here and the options in the other branch.
        ASSERT_TRUE(std::holds_alternative<ExtensionOptions>(parsed)) << std::get<std::string>(parsed);
        EXPECT_EQ(describe(std::get<ExtensionOptions>(parsed)), *expected.options);
    } else {
        ASSERT_TRUE(std::holds_alternative<std::string>(parsed)) << describe(std::get<ExtensionOptions>(parsed));
        EXPECT_EQ(std::get<std::string>(parsed), *expected.error);
    }
}

// The rows cover: a repeated --cancel accepted as one; --name=value split only at the first equals
// sign, so /a=b is kept; --type applying to the next file only; -- ending the options, so every
// later word, even --, is a file; a lone - and x=y as files; --snapshot taking the next word even
// when it looks like an option; empty values rejected; and a --type with no file after it failing,
// including when a second --type comes first, which names the earlier one.
INSTANTIATE_TEST_SUITE_P(ExtensionCommandLineTests, ExtensionCommandLineTest,
    testing::Values(
        gives({}, ""),
        gives({ "photo.jpg", "scan.pdf" }, "file=photo.jpg file=scan.pdf"),
        gives({ "--confirm", "--tap-at-once", "--host-app-missing", "--json", "photo.jpg" },
            "confirm tap-at-once host-app-missing json file=photo.jpg"),
        gives({ "--cancel", "--cancel" }, "cancel"),
        gives({ "--help" }, "help"),
        gives({ "-h" }, "help"),
        gives({ "--bundle", "/b/Share.appex", "--app-group-root", "/groups" }, "bundle=/b/Share.appex root=/groups"),
        gives({ "--bundle=/b/Share.appex", "--app-group-root=/a=b" }, "bundle=/b/Share.appex root=/a=b"),
        gives({ "--type", "com.adobe.pdf", "scan", "photo.jpg" }, "file=scan:com.adobe.pdf file=photo.jpg"),
        gives({ "--type=public.png", "--json", "image", "--type", "public.jpeg", "photo" },
            "json file=image:public.png file=photo:public.jpeg"),
        gives({ "--", "--confirm", "-x", "--" }, "file=--confirm file=-x file=--"),
        gives({ "--type", "public.png", "--", "--image" }, "file=--image:public.png"),
        gives({ "-", "x=y" }, "file=- file=x=y"),
        gives({ "--snapshot", "card.png", "--cancel", "photo.jpg" }, "snapshot=card.png cancel file=photo.jpg"),
        gives({ "photo.jpg", "--snapshot=/tmp/a=b.png" }, "snapshot=/tmp/a=b.png file=photo.jpg"),
        gives({ "--snapshot", "--json" }, "snapshot=--json"),
        gives({ "--", "--snapshot", "card.png" }, "file=--snapshot file=card.png"),
        fails({ "--verbose" }, "unknown option --verbose"),
        fails({ "--verbose=yes" }, "unknown option --verbose"),
        fails({ "-x", "photo.jpg" }, "unknown option -x"),
        fails({ "--bundle" }, "option --bundle needs a value"),
        fails({ "photo.jpg", "--app-group-root" }, "option --app-group-root needs a value"),
        fails({ "--app-group-root=" }, "option --app-group-root needs a value"),
        fails({ "--type", "", "photo" }, "option --type needs a value"),
        fails({ "photo.jpg", "--snapshot" }, "option --snapshot needs a value"),
        fails({ "--snapshot=" }, "option --snapshot needs a value"),
        fails({ "--json=yes" }, "option --json takes no value"),
        fails({ "--confirm=" }, "option --confirm takes no value"),
        fails({ "--confirm", "--cancel" }, "--confirm and --cancel exclude each other"),
        fails({ "--cancel", "photo.jpg", "--confirm" }, "--confirm and --cancel exclude each other"),
        fails({ "--type", "public.png" }, "--type public.png names no file after it"),
        fails({ "photo.jpg", "--type=public.png", "--" }, "--type public.png names no file after it"),
        fails({ "--type", "public.png", "--type", "public.jpeg", "photo" }, "--type public.png names no file after it")));

// Every option the parser takes has a line of its own in the usage text and
// is in the synopsis, and the usage names the program.
TEST(ExtensionCommandLineUsageTests, ListsEveryOptionTheParserTakes)
{
    // Each entry's arguments are a minimal valid use of the option, so parsing them confirms the
    // parser takes it.
    struct Option {
        std::vector<std::string> arguments;  // as the parser takes it
        std::string line;  // how its line of the usage text starts
    };
    const Option options[] = {
        { { "--confirm" }, "  --confirm " },
        { { "--cancel" }, "  --cancel " },
        { { "--tap-at-once" }, "  --tap-at-once " },
        { { "--type", "public.png", "photo" }, "  --type UTI " },
        { { "--app-group-root", "/groups" }, "  --app-group-root DIR " },
        { { "--bundle", "/b.appex" }, "  --bundle DIR " },
        { { "--host-app-missing" }, "  --host-app-missing " },
        { { "--snapshot", "card.png" }, "  --snapshot FILE.png " },
        { { "--json" }, "  --json " },
        { { "-h" }, "  -h, --help " },
        { { "--help" }, "  -h, --help " },
        { { "--", "photo" }, "  -- " },
    };
    const std::string usage = extensionUsage("lorvane-share-extension");
    // The synopsis is everything before the sentence that begins "Runs the extension". If that
    // text were absent, find would give npos and substr would keep the whole usage.
    const std::string synopsis = usage.substr(0, usage.find("Runs the extension"));

    // The program name that was passed in must follow "usage: " at the very start.
    EXPECT_TRUE(usage.starts_with("usage: lorvane-share-extension ")) << usage;
    for (const Option& option : options) {
        SCOPED_TRACE(option.arguments.front());
        auto parsed = parseExtensionCommandLine(option.arguments);

        EXPECT_TRUE(std::holds_alternative<ExtensionOptions>(parsed)) << std::get<std::string>(parsed);
        // The leading line feed requires the option to begin its own line, indented as in the
        // expected start.
        EXPECT_NE(usage.find("\n" + option.line), std::string::npos) << usage;
        // -h is looked for in the synopsis as --help, since the two share one usage line.
        EXPECT_NE(synopsis.find(option.arguments.front() == "-h" ? "--help" : option.arguments.front()), std::string::npos) << synopsis;
    }
}

} // namespace
