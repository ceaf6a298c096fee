/*
 * Tests NSURL from outside: parsing absolute URL text into scheme, host and decoded path,
 * rejecting text that is not an absolute URL, building percent-encoded file URLs from paths, and
 * deriving URLs by appending a path component or extension. Parameterized suites run tables of
 * cases through one test body each, and the PrintTo overloads name each case in the output. Round
 * trips check that a file URL's text, parsed again, gives the exact path back. The relative-path
 * test depends on the process's working directory.
 */
#include "platform/foundation/NSURL.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <ostream>
#include <string>

using foundation::NSURL;

namespace {

// One row of the parse table: the URL text plus the scheme, host, decoded path and two flags NSURL
// must report for it. An empty string stands for a part the URL lacks.
struct ParseCase {
    const char* text;
    const char* scheme;
    const char* host;
    const char* path;
    bool isFileURL;
    bool hasDirectoryPath;
};

// Names each case in test listings by its URL text.
void PrintTo(const ParseCase& test, std::ostream* stream)
{
    *stream << test.text;
}

class NSURLParseTest : public testing::TestWithParam<ParseCase> { };

TEST_P(NSURLParseTest, SplitsAbsoluteURLs)
{
    const ParseCase& expected = GetParam();
    auto url = NSURL::URLWithString(expected.text);
    ASSERT_TRUE(url);
    EXPECT_EQ(url->absoluteString(), expected.text);
    EXPECT_EQ(url->scheme(), expected.scheme);
    EXPECT_EQ(url->host(), expected.host);
    EXPECT_EQ(url->path(), expected.path);
    EXPECT_EQ(url->isFileURL(), expected.isFileURL);
    EXPECT_EQ(url->hasDirectoryPath(), expected.hasDirectoryPath);
}

INSTANTIATE_TEST_SUITE_P(NSURLTests, NSURLParseTest,
    testing::Values(
        ParseCase { "com.QuindleApp://edit", "com.QuindleApp", "edit", "", false, false },
        ParseCase { "com.QuindleApp://edit/note", "com.QuindleApp", "edit", "/note", false, false },
        ParseCase { "https://example.com/a/b%20c?q=%20x#frag", "https", "example.com", "/a/b c", false, false },
        ParseCase { "https://example.com/folder/?q", "https", "example.com", "/folder", false, true },
        ParseCase { "http://[::1]:8080/x", "http", "::1", "/x", false, false },
        ParseCase { "file:///tmp/x/", "file", "", "/tmp/x", true, true },
        ParseCase { "FILE:///tmp/x", "FILE", "", "/tmp/x", true, false },
        ParseCase { "file:///", "file", "", "/", true, true },
        ParseCase { "file:/tmp/no-authority", "file", "", "/tmp/no-authority", true, false },
        ParseCase { "mailto:someone@example.com", "mailto", "", "someone@example.com", false, false }));

class NSURLRejectTest : public testing::TestWithParam<const char*> { };

// Covers empty text, a missing scheme, a scheme starting with a digit, paths with no scheme and a
// space inside the host.
TEST_P(NSURLRejectTest, GivesNullForTextThatIsNotAnAbsoluteURL)
{
    // Streaming the parameter names the offending text when the check fails.
    EXPECT_FALSE(NSURL::URLWithString(GetParam())) << GetParam();
}

INSTANTIATE_TEST_SUITE_P(NSURLTests, NSURLRejectTest,
    testing::Values("not a url", "", "://x", "relative/path", "/absolute/path", "http://bad host/", "1http://x"));

TEST(NSURLTests, FileURLPercentEncodesPathsAndDecodesThemBack)
{
    // Each path holds something that must be encoded or kept: spaces, literal '%', '#' and '?',
    // non-ASCII UTF-8, sub-delimiters and doubled slashes.
    const std::string paths[] = {
        "/tmp/plain.txt",
        "/tmp/with space/a b.txt",
        "/tmp/100%/file#1?.txt",
        "/tmp/%41 is not A",
        "/tmp/caf\u00e9/\u65e5\u672c\u8a9e.plist",
        "/tmp/a+b&c=d;e,@:'()!*~$",
        "//tmp//doubled",
    };
    for (const std::string& path : paths) {
        SCOPED_TRACE(path);
        auto url = NSURL::fileURLWithPath(path);
        ASSERT_TRUE(url);
        EXPECT_TRUE(url->isFileURL());
        EXPECT_FALSE(url->hasDirectoryPath());
        // Decoding must be exact, so "%41" in a path stays those three characters and never
        // becomes 'A'.
        EXPECT_EQ(url->path(), path);
        // Whatever the path holds, the URL text is printable ASCII with no
        // query or fragment in it.
        EXPECT_TRUE(std::ranges::all_of(url->absoluteString(), [](unsigned char c) { return c > ' ' && c < 0x7f && c != '#' && c != '?'; }))
            << url->absoluteString();
        // Parsing the generated text again must decode to the same path, so the encoding and the
        // parser agree.
        auto reparsed = NSURL::URLWithString(url->absoluteString());
        ASSERT_TRUE(reparsed);
        EXPECT_EQ(reparsed->path(), path);
    }
}

TEST(NSURLTests, FileURLEncodingIsExact)
{
    auto url = NSURL::fileURLWithPath("/tmp/with space/100%#?/\u00e9");
    ASSERT_TRUE(url);
    // Space becomes %20, '%' becomes %25, '#' becomes %23, '?' becomes %3F, and é becomes its two
    // UTF-8 bytes %C3%A9.
    EXPECT_EQ(url->absoluteString(), "file:///tmp/with%20space/100%25%23%3F/%C3%A9");
}

TEST(NSURLTests, FileURLMarksDirectoriesWithATrailingSlash)
{
    struct Case {
        const char* path;
        bool isDirectory;
        const char* absoluteString;
        const char* decodedPath;
    };
    const Case cases[] = {
        { "/tmp/folder", true, "file:///tmp/folder/", "/tmp/folder" },
        { "/tmp/folder/", false, "file:///tmp/folder/", "/tmp/folder" },
        { "/tmp/folder/", true, "file:///tmp/folder/", "/tmp/folder" },
        { "/", false, "file:///", "/" },
        { "/tmp/file", false, "file:///tmp/file", "/tmp/file" },
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.path);
        auto url = NSURL::fileURLWithPath(test.path, test.isDirectory);
        ASSERT_TRUE(url);
        EXPECT_EQ(url->absoluteString(), test.absoluteString);
        EXPECT_EQ(url->path(), test.decodedPath);
        // hasDirectoryPath follows whether the URL text ends in a slash.
        EXPECT_EQ(url->hasDirectoryPath(), std::string(test.absoluteString).ends_with('/'));
    }
}

TEST(NSURLTests, FileURLTakesRelativePathsAgainstTheCurrentDirectory)
{
    auto url = NSURL::fileURLWithPath("relative dir/file.txt");
    ASSERT_TRUE(url);
    // A path without a leading slash resolves against std::filesystem::current_path().
    EXPECT_EQ(url->path(), (std::filesystem::current_path() / "relative dir/file.txt").string());
}

// An empty isDirectory selects the one-argument overload, so the component's own trailing slash
// decides.
struct AppendComponentCase {
    const char* base;
    const char* component;
    std::optional<bool> isDirectory;
    const char* expected;
    bool hasDirectoryPath;
};

void PrintTo(const AppendComponentCase& test, std::ostream* stream)
{
    *stream << test.base << " + " << test.component;
    if (test.isDirectory)
        *stream << (*test.isDirectory ? " as a directory" : " as a file");
}

class NSURLAppendComponentTest : public testing::TestWithParam<AppendComponentCase> { };

TEST_P(NSURLAppendComponentTest, AddsOneEncodedComponent)
{
    const AppendComponentCase& test = GetParam();
    auto base = NSURL::URLWithString(test.base);
    ASSERT_TRUE(base);
    auto url = test.isDirectory ? base->URLByAppendingPathComponent(test.component, *test.isDirectory)
                                : base->URLByAppendingPathComponent(test.component);
    ASSERT_TRUE(url);
    EXPECT_EQ(url->absoluteString(), test.expected);
    EXPECT_EQ(url->hasDirectoryPath(), test.hasDirectoryPath);
}

// A trailing slash on the base is not doubled. A '/' inside the component stays a separator while
// the other characters are encoded. An explicit false strips the component's trailing slash. Query
// and fragment stay after the new path.
INSTANTIATE_TEST_SUITE_P(NSURLTests, NSURLAppendComponentTest,
    testing::Values(
        AppendComponentCase { "file:///tmp/dir", "file.txt", std::nullopt, "file:///tmp/dir/file.txt", false },
        AppendComponentCase { "file:///tmp/dir/", "file.txt", std::nullopt, "file:///tmp/dir/file.txt", false },
        AppendComponentCase { "file:///tmp/dir", "sub dir/\u00e9 #1.txt", std::nullopt, "file:///tmp/dir/sub%20dir/%C3%A9%20%231.txt", false },
        AppendComponentCase { "file:///tmp", "sub/", std::nullopt, "file:///tmp/sub/", true },
        AppendComponentCase { "file:///tmp", "sub", true, "file:///tmp/sub/", true },
        AppendComponentCase { "file:///tmp", "sub/", false, "file:///tmp/sub", false },
        AppendComponentCase { "file:///", "top", std::nullopt, "file:///top", false },
        AppendComponentCase { "https://example.com/a?x=1#f", "b", true, "https://example.com/a/b/?x=1#f", true },
        AppendComponentCase { "com.QuindleApp://edit", "item", std::nullopt, "com.QuindleApp://edit/item", false }));

TEST(NSURLTests, AppendedComponentDecodesBackExactly)
{
    auto base = NSURL::fileURLWithPath("/tmp/base dir", true);
    ASSERT_TRUE(base);
    // The component holds '%', '#' and '?', which must be encoded for path() to decode the exact
    // text.
    auto url = base->URLByAppendingPathComponent("50% off #1?.txt");
    ASSERT_TRUE(url);
    EXPECT_EQ(url->path(), "/tmp/base dir/50% off #1?.txt");
}

TEST(NSURLTests, PathExtensionGoesOnTheLastComponent)
{
    struct Case {
        const char* base;
        const char* extension;
        const char* expected;
    };
    // The extension goes before a directory's trailing slash, so "dir/" becomes "dir.bundle/". It
    // is percent-encoded and lands before any query and fragment.
    const Case cases[] = {
        { "file:///tmp/a", "txt", "file:///tmp/a.txt" },
        { "file:///tmp/a", "tar.gz", "file:///tmp/a.tar.gz" },
        { "file:///tmp/dir/", "bundle", "file:///tmp/dir.bundle/" },
        { "file:///tmp/a", "odd ext", "file:///tmp/a.odd%20ext" },
        { "https://example.com/a?q#f", "json", "https://example.com/a.json?q#f" },
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.base);
        auto base = NSURL::URLWithString(test.base);
        ASSERT_TRUE(base);
        auto url = base->URLByAppendingPathExtension(test.extension);
        ASSERT_TRUE(url);
        EXPECT_EQ(url->absoluteString(), test.expected);
        // Adding an extension never changes whether the URL is a directory.
        EXPECT_EQ(url->hasDirectoryPath(), base->hasDirectoryPath());
    }
}

TEST(NSURLTests, PathExtensionNeedsALastComponentAndAPlainExtension)
{
    struct Case {
        const char* base;
        const char* extension;
    };
    // Each of these gives null: a URL with no path, the root alone, an empty extension, and an
    // extension holding a slash.
    const Case cases[] = {
        { "https://example.com", "json" },
        { "file:///", "txt" },
        { "file:///tmp/a", "" },
        { "file:///tmp/a", "b/c" },
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(std::string(test.base) + " + " + test.extension);
        auto base = NSURL::URLWithString(test.base);
        ASSERT_TRUE(base);
        EXPECT_FALSE(base->URLByAppendingPathExtension(test.extension));
    }
}

} // namespace
