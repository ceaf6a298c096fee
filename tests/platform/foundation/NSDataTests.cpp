/*
 * Checks NSData's reading of a file URL into memory and its writing back, in place or by putting a
 * new file under the name. Reads are tried on a large, an empty and a size-less file, on names
 * that need percent encoding, on devices and FIFOs, on a sparse file too large to hold, on a path
 * holding a zero byte, on an unreadable file and on a non-file URL. Writes are told apart by
 * whether the file's inode survives. Reads and writes both go through the default NSFileManager's
 * fault injector, so a test can fail either on demand.
 */
#include "platform/foundation/NSData.h"

#include "platform/foundation/FileOperation.h"
#include "platform/foundation/NSError.h"
#include "platform/foundation/NSFileManager.h"
#include "platform/foundation/NSURL.h"
#include "tests/platform/foundation/ExpectFileOperationError.h"
#include "tests/support/FailingOperation.h"
#include "tests/support/SavedAppGroupState.h"
#include "tests/support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <set>
#include <string>
#include <sys/stat.h>
#include <system_error>

using foundation::FileOperation;
using foundation::NSData;
using foundation::NSError;
using foundation::NSFileManager;
using foundation::NSURL;
using lorvane::testing::expectFileOperationError;
using lorvane::testing::FailingOperation;
using lorvane::testing::readFile;
using lorvane::testing::SavedAppGroupState;
using lorvane::testing::TemporaryFolder;
using lorvane::testing::writeFile;
using namespace std::string_literals;

namespace {

using foundation::NSFileReadNoPermissionError;
using foundation::NSFileReadNoSuchFileError;
using foundation::NSFileReadUnknownError;
using foundation::NSFileReadUnsupportedSchemeError;

// The file's inode number, which tells whether a write kept the file or put a new one in its place.
ino_t inodeOf(const std::filesystem::path& path)
{
    // Zeroed so that after a failed stat, already reported as a test failure, the function returns
    // inode 0 rather than whatever the stack held.
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0)
        ADD_FAILURE() << "cannot look at " << path;
    return status.st_ino;
}

// Names of the folder's direct entries only; the write tests compare them to show no temporary
// file stays beside the target.
std::set<std::string> folderEntries(const std::filesystem::path& folder)
{
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names.insert(entry.path().filename().string());
    return names;
}

class NSDataTests : public testing::Test {
protected:
    // Returns the full path of the written file so the caller can turn it into a URL or a link
    // target.
    std::filesystem::path write(const std::filesystem::path& relativePath, const NSData::Bytes& bytes)
    {
        std::filesystem::path path = m_directory / relativePath;
        writeFile(path, bytes);
        return path;
    }

    const TemporaryFolder m_directory { "NSDataTests" };

private:
    const SavedAppGroupState m_saved;  // takes out any fault injector a test puts in
};

TEST_F(NSDataTests, ReadsTheWholeFile)
{
    // Zero and high bytes must survive, and the size must not matter.
    NSData::Bytes bytes(300000);
    // index * 7 cut to a byte runs 0, 7, 14 up to 252, then 259 wraps to 3; since 7 is odd, every
    // run of 256 bytes holds each byte value once, zero and 0xff included.
    for (size_t index = 0; index < bytes.size(); ++index)
        bytes[index] = static_cast<uint8_t>(index * 7);
    auto path = write("contents.bin", bytes);

    std::shared_ptr<NSError> error;
    auto data = NSData::dataWithContentsOfURL(*NSURL::fileURLWithPath(path), &error);
    // The error is read only in the failure message, which gtest builds only when data is null.
    ASSERT_TRUE(data) << error->debugDescription();
    // A successful read leaves the error pointer null.
    EXPECT_FALSE(error);
    EXPECT_EQ(data->bytes(), bytes);
}

TEST_F(NSDataTests, ReadsAnEmptyFile)
{
    auto path = write("empty", {});
    auto data = NSData::dataWithContentsOfURL(*NSURL::fileURLWithPath(path));
    ASSERT_TRUE(data);
    // An empty file gives an NSData of length zero, not null.
    EXPECT_EQ(data->length(), 0u);
}

TEST_F(NSDataTests, ReadsFilesThatReportNoSize)
{
    // /proc files have a size of zero yet hold text.
    auto data = NSData::dataWithContentsOfURL(*NSURL::fileURLWithPath("/proc/self/status"));
    ASSERT_TRUE(data);
    std::string text(data->bytes().begin(), data->bytes().end());
    // The status file begins with a "Name:" line, so text starting with it came from the file's
    // contents; the first 40 characters read are shown on failure.
    EXPECT_TRUE(text.starts_with("Name:")) << text.substr(0, 40);
}

TEST_F(NSDataTests, FindsFilesWhoseNamesNeedEncoding)
{
    // Each name holds something a URL must encode or could take as its own syntax: a space, a
    // percent sign before hex digits, # and ?, and letters outside ASCII in UTF-8.
    const char* names[] = {
        "with space/a b.txt",
        "100%/%41.txt",
        "hash#and?query.txt",
        "caf\u00e9/\u65e5\u672c\u8a9e.txt",
    };
    for (const char* name : names) {
        SCOPED_TRACE(name);
        // The file holds its own name, so reading a wrongly decoded path, or any other file, shows
        // in the bytes.
        NSData::Bytes bytes(name, name + std::char_traits<char>::length(name));
        auto path = write(name, bytes);
        auto url = NSURL::fileURLWithPath(path);
        ASSERT_TRUE(url);
        // The URL's path decodes back to exactly the path that was written.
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
    write("present", { 1, 2, 3 });
    struct Case {
        const char* name;
        std::filesystem::path path;
        long code;
        int errorNumber;
    };
    // A missing file, a missing folder and a path through a plain file all give
    // NSFileReadNoSuchFileError, told apart by their error numbers; a folder gives the unknown
    // read error with EISDIR.
    const Case cases[] = {
        { "missing file", m_directory / "missing file.txt", NSFileReadNoSuchFileError, ENOENT },
        { "missing folder", m_directory / "no folder" / "file.txt", NSFileReadNoSuchFileError, ENOENT },
        { "below a plain file", m_directory / "present" / "file.txt", NSFileReadNoSuchFileError, ENOTDIR },
        { "directory", folder, NSFileReadUnknownError, EISDIR },
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        std::shared_ptr<NSError> error;
        EXPECT_FALSE(NSData::dataWithContentsOfURL(*NSURL::fileURLWithPath(test.path), &error));
        expectFileOperationError(error, test.code, test.path, test.errorNumber);

        // Without a place for the error the read still just fails.
        EXPECT_FALSE(NSData::dataWithContentsOfURL(*NSURL::fileURLWithPath(test.path)));
    }
}

// A FIFO with no writer, for as long as it lives; a read that waited for a
// writer would never return.
TEST_F(NSDataTests, ReadsOnlyRegularFilesAndFailsAtOnceForAnythingElse)
{
    // Named .jpeg so that the refusal can only rest on the file's kind, not its extension.
    const std::filesystem::path fifo = m_directory / "pipe.jpeg";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::filesystem::path fifoLink = m_directory / "link to pipe.jpeg";
    // The link is judged by what it leads to, since its case expects the error to call it a FIFO.
    std::filesystem::create_symlink(fifo, fifoLink);
    struct Case {
        std::filesystem::path path;
        const char* kind;
    };
    // Endless devices would take all memory before they ended.
    const Case cases[] = {
        { "/dev/zero", "a character device" },
        { "/dev/urandom", "a character device" },
        { fifo, "a FIFO" },
        { fifoLink, "a FIFO" },
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.path);
        std::shared_ptr<NSError> error;

        EXPECT_FALSE(NSData::dataWithContentsOfURL(*NSURL::fileURLWithPath(test.path), &error));

        ASSERT_TRUE(error);
        EXPECT_EQ(error->domain(), foundation::NSCocoaErrorDomain);
        EXPECT_EQ(error->code(), NSFileReadUnknownError);
        // For the link, the error names the path asked for, the link itself, not the FIFO behind
        // it.
        EXPECT_EQ(error->userInfo().at(foundation::NSFilePathErrorKey), test.path.string());
        EXPECT_EQ(error->localizedDescription(),
            "The file \u201c" + test.path.string() + "\u201d couldn\u2019t be read: it is " + test.kind + ", not a regular file.");
    }

    // A link to a regular file is read as the file.
    const auto bytes = NSData::Bytes { 'j', 0, 'p' };
    // write returns the photo's full path, which becomes the link's target.
    std::filesystem::create_symlink(write("photo.jpeg", bytes), m_directory / "link to photo.jpeg");
    auto data = NSData::dataWithContentsOfURL(*NSURL::fileURLWithPath(m_directory / "link to photo.jpeg"));
    ASSERT_TRUE(data);
    EXPECT_EQ(data->bytes(), bytes);
}

TEST_F(NSDataTests, AFileTooLargeToHoldFailsRatherThanEndingTheProcess)
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the sanitizers' allocators end the process on a request this large rather than failing it";
#endif
    if (readFile("/proc/sys/vm/overcommit_memory").starts_with("1"))
        GTEST_SKIP() << "memory is overcommitted without limit, so the buffer would be granted and filled";
    // Sparse: it takes no room on the disk, but no machine can hold it.
    const std::filesystem::path path = write("huge.jpeg", {});
    std::error_code code;
    // 1 << 43 bytes is 8 TiB; resize_file extends the empty file to that length without writing
    // data, and the error_code overload reports a file system that refuses instead of throwing.
    std::filesystem::resize_file(path, std::uintmax_t { 1 } << 43, code);
    if (code)
        GTEST_SKIP() << "the file system can't hold a sparse file of 8 TiB: " << code.message();

    std::shared_ptr<NSError> error;
    EXPECT_FALSE(NSData::dataWithContentsOfURL(*NSURL::fileURLWithPath(path), &error));

    // The allocation that cannot be met must come back as the unknown read error carrying ENOMEM.
    expectFileOperationError(error, NSFileReadUnknownError, path, ENOMEM);
}

TEST_F(NSDataTests, RefusesAURLWhosePathHoldsAZeroByte)
{
    // Cut at the zero byte, the path would name a file that can be read.
    write("present", { 1, 2, 3 });
    // %00 appended to the URL text decodes to a zero byte, so the path is "present", a zero byte
    // and ".txt".
    auto url = NSURL::URLWithString(NSURL::fileURLWithPath(m_directory / "present")->absoluteString() + "%00.txt");
    ASSERT_TRUE(url);
    ASSERT_EQ(url->path(), (m_directory / "present\0.txt"s).string());

    std::shared_ptr<NSError> error;
    EXPECT_FALSE(NSData::dataWithContentsOfURL(*url, &error));

    // The path in the error keeps the zero byte and the text after it, just as the URL gave it.
    expectFileOperationError(error, NSFileReadUnknownError, url->path(), EINVAL);
}

TEST_F(NSDataTests, FailsForAnUnreadableFile)
{
    if (::geteuid() == 0)
        GTEST_SKIP() << "root reads files whatever their permissions";
    auto path = write("secret", { 1, 2, 3 });
    // No permission bits at all, so an ordinary user is refused even the open.
    std::filesystem::permissions(path, std::filesystem::perms::none);

    std::shared_ptr<NSError> error;
    EXPECT_FALSE(NSData::dataWithContentsOfURL(*NSURL::fileURLWithPath(path), &error));
    ASSERT_TRUE(error);
    // The permission case has a code of its own, not the unknown read error, and the error still
    // names the path asked for.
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
    // The description holds the whole URL text, scheme included.
    EXPECT_NE(error->localizedDescription().find(url->absoluteString()), std::string::npos);
}

TEST_F(NSDataTests, WritesInPlaceOrThroughARename)
{
    struct Case {
        const char* name;
        NSData::WritingOptions options;
        bool keepsTheFile;
    };
    // keepsTheFile: an in-place write reuses the file and its inode, an atomic one puts a new file
    // in its place.
    const Case cases[] = {
        { "in place", NSData::WritingOptions::None, true },
        { "atomically", NSData::WritingOptions::Atomic, false },
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        const std::filesystem::path folder = m_directory / test.name;
        const std::filesystem::path path = folder / "data.bin";
        std::filesystem::create_directory(folder);
        // Zero and 0xff bytes, with a zero byte inside, must reach the file as written.
        const NSData::Bytes binary = { 0x00, 0xff, 0x10, 0x00, 0x7f };
        std::shared_ptr<NSError> error;

        ASSERT_TRUE(NSData::create(binary)->writeToURL(*NSURL::fileURLWithPath(path), test.options, &error))
            << error->localizedDescription();
        EXPECT_EQ(readFile(path), std::string(binary.begin(), binary.end()));

        // A second name keeps the old file alive, so its inode can't be reused.
        writeFile(path, "a much longer earlier version");
        std::filesystem::create_hard_link(path, folder / "alias");
        // The same inode after the write means the file was rewritten in place; a different one
        // means a new file took the name.
        const ino_t before = inodeOf(path);
        ASSERT_TRUE(NSData::create({ 's', 'h', 'o', 'r', 't' })->writeToURL(*NSURL::fileURLWithPath(path), test.options, &error))
            << error->localizedDescription();

        EXPECT_EQ(readFile(path), "short");
        EXPECT_EQ(inodeOf(path) == before, test.keepsTheFile);
        // The alias still names the old file, so it shows the new bytes only after an in-place
        // write.
        EXPECT_EQ(readFile(folder / "alias"), test.keepsTheFile ? "short" : "a much longer earlier version");
        // Besides the alias only the target remains, so neither way of writing left a temporary
        // file.
        EXPECT_EQ(folderEntries(folder), (std::set<std::string> { "alias", "data.bin" }));
    }
}

TEST_F(NSDataTests, WritingIntoAMissingFolderFailsNamingTheFile)
{
    const std::filesystem::path path = m_directory / "missing" / "data.bin";
    for (auto options : { NSData::WritingOptions::None, NSData::WritingOptions::Atomic }) {
        SCOPED_TRACE(options == NSData::WritingOptions::Atomic ? "atomically" : "in place");
        std::shared_ptr<NSError> error;

        EXPECT_FALSE(NSData::create({ 1, 2, 3 })->writeToURL(*NSURL::fileURLWithPath(path), options, &error));

        // Both ways name the target itself, with NSFileNoSuchFileError and ENOENT.
        expectFileOperationError(error, foundation::NSFileNoSuchFileError, path, ENOENT);
    }
    // The write makes no missing folder on the way.
    EXPECT_FALSE(std::filesystem::exists(m_directory / "missing"));
}

TEST_F(NSDataTests, FaultInjectorFailsAWriteAndLeavesTheFileAlone)
{
    const std::filesystem::path existing = write("existing", { 'o', 'l', 'd' });
    const std::filesystem::path missing = m_directory / "missing";
    for (auto options : { NSData::WritingOptions::None, NSData::WritingOptions::Atomic }) {
        SCOPED_TRACE(options == NSData::WritingOptions::Atomic ? "atomically" : "in place");
        // Each loop pass gets a new injector, so its questions count only this pass's two writes.
        auto injector = std::make_shared<FailingOperation>(FileOperation::WriteData);
        NSFileManager::defaultManager()->setFaultInjector(injector);
        auto data = NSData::create({ 'n', 'e', 'w' });
        std::shared_ptr<NSError> existingError;
        std::shared_ptr<NSError> missingError;

        EXPECT_FALSE(data->writeToURL(*NSURL::fileURLWithPath(existing), options, &existingError));
        EXPECT_FALSE(data->writeToURL(*NSURL::fileURLWithPath(missing), options, &missingError));

        // Both writes hand back the very error object the injector gave, compared by pointer.
        EXPECT_EQ(existingError, injector->error);
        EXPECT_EQ(missingError, injector->error);
        // The injector is asked once per write, with the operation and the target, in call order.
        ASSERT_EQ(injector->questions.size(), 2u);
        EXPECT_EQ(injector->questions[0], std::pair(FileOperation::WriteData, existing));
        EXPECT_EQ(injector->questions[1], std::pair(FileOperation::WriteData, missing));
        // The existing file keeps its contents and no file appears for the missing name.
        EXPECT_EQ(readFile(existing), "old");
        EXPECT_EQ(folderEntries(m_directory.path()), std::set<std::string> { "existing" });
    }
}

TEST_F(NSDataTests, ReadsThroughTheFileManagersFaultInjector)
{
    const std::filesystem::path path = write("readable", { 1, 2, 3 });
    auto injector = std::make_shared<FailingOperation>(FileOperation::ReadData);
    NSFileManager::defaultManager()->setFaultInjector(injector);

    std::shared_ptr<NSError> error;
    // A refused read gives null and the injector's own error object.
    EXPECT_FALSE(NSData::dataWithContentsOfURL(*NSURL::fileURLWithPath(path), &error));

    EXPECT_EQ(error, injector->error);
    ASSERT_EQ(injector->questions.size(), 1u);
    EXPECT_EQ(injector->questions[0], std::pair(FileOperation::ReadData, path));

    // An injector with nothing to say lets the read through.
    NSFileManager::defaultManager()->setFaultInjector(std::make_shared<FailingOperation>(std::nullopt));
    auto data = NSData::dataWithContentsOfURL(*NSURL::fileURLWithPath(path), &error);
    ASSERT_TRUE(data);
    EXPECT_EQ(data->bytes(), (NSData::Bytes { 1, 2, 3 }));
}

} // namespace
