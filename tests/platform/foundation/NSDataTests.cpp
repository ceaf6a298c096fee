#include "platform/foundation/NSData.h"

#include "platform/foundation/NSError.h"
#include "platform/foundation/NSURL.h"
#include "tests/support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

using foundation::NSData;
using foundation::NSError;
using foundation::NSURL;
using lorvane::testing::TemporaryFolder;
using lorvane::testing::writeFile;

namespace {

// NSCocoaErrorDomain codes of failed reads.
constexpr long NSFileReadUnknownError = 256;
constexpr long NSFileReadNoPermissionError = 257;
constexpr long NSFileReadNoSuchFileError = 260;
constexpr long NSFileReadUnsupportedSchemeError = 262;

class NSDataTests : public testing::Test {
protected:
    std::filesystem::path write(const std::filesystem::path& relativePath, const NSData::Bytes& bytes)
    {
        std::filesystem::path path = m_directory / relativePath;
        writeFile(path, bytes);
        return path;
    }

    const TemporaryFolder m_directory { "NSDataTests" };
};

TEST_F(NSDataTests, ReadsTheWholeFile)
{
    // Zero and high bytes must survive, and the size must not matter.
    NSData::Bytes bytes(300000);
    for (size_t index = 0; index < bytes.size(); ++index)
        bytes[index] = static_cast<uint8_t>(index * 7);
    auto path = write("contents.bin", bytes);

    std::shared_ptr<NSError> error;
    auto data = NSData::dataWithContentsOfURL(*NSURL::fileURLWithPath(path), &error);
    ASSERT_TRUE(data) << error->debugDescription();
    EXPECT_FALSE(error);
    EXPECT_EQ(data->bytes(), bytes);
}

TEST_F(NSDataTests, ReadsAnEmptyFile)
{
    auto path = write("empty", {});
    auto data = NSData::dataWithContentsOfURL(*NSURL::fileURLWithPath(path));
    ASSERT_TRUE(data);
    EXPECT_EQ(data->length(), 0u);
}

TEST_F(NSDataTests, ReadsFilesThatReportNoSize)
{
    // /proc files have a size of zero yet hold text.
    auto data = NSData::dataWithContentsOfURL(*NSURL::fileURLWithPath("/proc/self/status"));
    ASSERT_TRUE(data);
    std::string text(data->bytes().begin(), data->bytes().end());
    EXPECT_TRUE(text.starts_with("Name:")) << text.substr(0, 40);
}

TEST_F(NSDataTests, FindsFilesWhoseNamesNeedEncoding)
{
    const char* names[] = {
        "with space/a b.txt",
        "100%/%41.txt",
        "hash#and?query.txt",
        "caf\u00e9/\u65e5\u672c\u8a9e.txt",
    };
    for (const char* name : names) {
        SCOPED_TRACE(name);
        NSData::Bytes bytes(name, name + std::char_traits<char>::length(name));
        auto path = write(name, bytes);
        auto url = NSURL::fileURLWithPath(path);
        ASSERT_TRUE(url);
        EXPECT_EQ(url->path(), path.string());

        // Through the URL text, as a URL handed over from elsewhere arrives.
        auto reparsed = NSURL::URLWithString(url->absoluteString());
        ASSERT_TRUE(reparsed) << url->absoluteString();
        std::shared_ptr<NSError> error;
        auto data = NSData::dataWithContentsOfURL(*reparsed, &error);
        ASSERT_TRUE(data) << error->debugDescription();
        EXPECT_EQ(data->bytes(), bytes);
    }
}

TEST_F(NSDataTests, FailsWithAnErrorNamingTheFile)
{
    auto folder = m_directory / "a folder";
    std::filesystem::create_directory(folder);
    struct Case {
        const char* name;
        std::filesystem::path path;
        long code;
        const char* reason;
    };
    const Case cases[] = {
        { "missing file", m_directory / "missing file.txt", NSFileReadNoSuchFileError, "no such file" },
        { "missing folder", m_directory / "no folder" / "file.txt", NSFileReadNoSuchFileError, "no such file" },
        { "directory", folder, NSFileReadUnknownError, "directory" },
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        std::shared_ptr<NSError> error;
        EXPECT_FALSE(NSData::dataWithContentsOfURL(*NSURL::fileURLWithPath(test.path), &error));
        ASSERT_TRUE(error);
        EXPECT_EQ(error->domain(), foundation::NSCocoaErrorDomain);
        EXPECT_EQ(error->code(), test.code);
        EXPECT_EQ(error->userInfo().at(foundation::NSFilePathErrorKey), test.path.string());
        std::string description = error->localizedDescription();
        EXPECT_NE(description.find(test.path.filename().string()), std::string::npos) << description;
        EXPECT_NE(description.find(test.reason), std::string::npos) << description;

        // Without a place for the error the read still just fails.
        EXPECT_FALSE(NSData::dataWithContentsOfURL(*NSURL::fileURLWithPath(test.path)));
    }
}

TEST_F(NSDataTests, FailsForAnUnreadableFile)
{
    if (::geteuid() == 0)
        GTEST_SKIP() << "root reads files whatever their permissions";
    auto path = write("secret", { 1, 2, 3 });
    std::filesystem::permissions(path, std::filesystem::perms::none);

    std::shared_ptr<NSError> error;
    EXPECT_FALSE(NSData::dataWithContentsOfURL(*NSURL::fileURLWithPath(path), &error));
    ASSERT_TRUE(error);
    EXPECT_EQ(error->code(), NSFileReadNoPermissionError);
    EXPECT_EQ(error->userInfo().at(foundation::NSFilePathErrorKey), path.string());
}

TEST_F(NSDataTests, OnlyReadsFileURLs)
{
    auto url = NSURL::URLWithString("https://example.com/file.txt");
    ASSERT_TRUE(url);
    std::shared_ptr<NSError> error;
    EXPECT_FALSE(NSData::dataWithContentsOfURL(*url, &error));
    ASSERT_TRUE(error);
    EXPECT_EQ(error->domain(), foundation::NSCocoaErrorDomain);
    EXPECT_EQ(error->code(), NSFileReadUnsupportedSchemeError);
    EXPECT_NE(error->localizedDescription().find(url->absoluteString()), std::string::npos);
}

} // namespace
