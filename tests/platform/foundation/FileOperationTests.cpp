/*
 * Tests that fileOperationError chooses a Cocoa error code from both the operation and the POSIX
 * error number, and that every operation's selector name is distinct. Each error row goes through
 * expectFileOperationError. That helper checks the domain, the code, the path, the description and
 * the underlying POSIX error.
 */
#include "platform/foundation/FileOperation.h"

#include "platform/foundation/NSError.h"
#include "tests/platform/foundation/ExpectFileOperationError.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>
#include <string_view>

using foundation::FileOperation;
using foundation::fileOperationError;
using foundation::selectorName;
using lorvane::testing::expectFileOperationError;

namespace {

TEST(FileOperationTest, ErrorCodeFitsTheOperationAndTheSystemReason)
{
    struct Case {
        FileOperation operation;
        int errorNumber;
        long code;
    };
    // One errno can give different codes depending on the operation. ENOTDIR while listing a
    // folder counts as a missing file for a read. EPERM on removal is a write permission error.
    // EIO splits into the read and write unknown errors.
    const Case cases[] = {
        // A missing file is a read error for a read, but not for a write or a removal.
        { FileOperation::ReadData, ENOENT, foundation::NSFileReadNoSuchFileError },
        { FileOperation::ContentsOfDirectory, ENOTDIR, foundation::NSFileReadNoSuchFileError },
        { FileOperation::WriteData, ENOENT, foundation::NSFileNoSuchFileError },
        { FileOperation::RemoveItem, ENOENT, foundation::NSFileNoSuchFileError },
        { FileOperation::ReadData, EACCES, foundation::NSFileReadNoPermissionError },
        { FileOperation::WriteData, EACCES, foundation::NSFileWriteNoPermissionError },
        { FileOperation::RemoveItem, EPERM, foundation::NSFileWriteNoPermissionError },
        { FileOperation::CreateDirectory, EEXIST, foundation::NSFileWriteFileExistsError },
        { FileOperation::WriteData, ENOSPC, foundation::NSFileWriteOutOfSpaceError },
        { FileOperation::ReadData, EIO, foundation::NSFileReadUnknownError },
        { FileOperation::WriteData, EIO, foundation::NSFileWriteUnknownError },
    };
    // The path holds a space, a non-ASCII character and a '#'. The checks that it appears verbatim
    // under NSFilePathErrorKey and in the description would catch any escaping or re-encoding of
    // it.
    const std::filesystem::path path = "/var/shared folder/caf\u00e9 #1.txt";
    for (const Case& testCase : cases) {
        // The trace names the row by its selector and its strerror text, because the same helper
        // checks every row.
        SCOPED_TRACE(std::string(selectorName(testCase.operation)) + " " + std::strerror(testCase.errorNumber));

        auto error = fileOperationError(testCase.operation, path, testCase.errorNumber);

        expectFileOperationError(error, testCase.code, path, testCase.errorNumber);
    }
}

// The names go into a set, so two operations sharing a name would leave it smaller than the array.
// The final size check therefore proves all eight names are distinct.
TEST(FileOperationTest, EachOperationHasASelectorOfItsOwn)
{
    const FileOperation operations[] = {
        FileOperation::ContainerURL,
        FileOperation::CreateDirectory,
        FileOperation::ContentsOfDirectory,
        FileOperation::RemoveItem,
        FileOperation::FileExists,
        FileOperation::WriteData,
        FileOperation::ReadData,
        FileOperation::AttributesOfItem,
    };
    std::set<std::string_view> names;
    for (FileOperation operation : operations) {
        std::string_view name = selectorName(operation);
        EXPECT_TRUE(name.ends_with(':')) << name;
        names.insert(name);
    }

    EXPECT_EQ(names.size(), std::size(operations));
}

} // namespace
