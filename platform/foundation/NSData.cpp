/*
 * Builds NSData buffers and moves them between memory and files. A read asks the default file
 * manager's fault injector first, then goes through readRegularFile. A write is handed whole to
 * the file manager's writeData. Every failure is returned through fail, which autoreleases the
 * error and stores it only when the caller gave a place for it.
 */
#include "platform/foundation/NSData.h"

#include "platform/foundation/FileOperation.h"
#include "platform/foundation/NSAutoreleasePool.h"
#include "platform/foundation/NSError.h"
#include "platform/foundation/NSFileManager.h"
#include "platform/foundation/NSURL.h"
#include "platform/foundation/RegularFileReading.h"
#include "platform/runtime/ClassBuilder.h"

#include <limits>
#include <string>
#include <variant>

namespace foundation {

namespace {

// Hands the error back to the caller, autoreleased as the platform does.
std::shared_ptr<NSData> fail(std::shared_ptr<NSError>* error, std::shared_ptr<NSError> cause)
{
    NSAutoreleasePool::autorelease(cause);
    if (error)
        *error = std::move(cause);
    return nullptr;
}

} // namespace

const runtime::Class& NSData::staticClass()
{
    static const runtime::Class& cls = runtime::ClassBuilder<NSData>("NSData", &runtime::NSObject::staticClass())
                                           .registerClass();
    return cls;
}

std::shared_ptr<NSData> NSData::create(Bytes bytes)
{
    return std::make_shared<NSData>(std::move(bytes));
}

std::shared_ptr<NSData> NSData::dataWithContentsOfURL(const NSURL& url, std::shared_ptr<NSError>* error)
{
    if (!url.isFileURL()) {
        return fail(error, NSError::create(NSCocoaErrorDomain, NSFileReadUnsupportedSchemeError,
            { { NSLocalizedDescriptionKey, "The URL \u201c" + url.absoluteString() + "\u201d couldn\u2019t be read because only file URLs are supported." } }));
    }

    std::string path = url.path();
    // A fault set on the default file manager for this path fails the read before the disk is
    // touched.
    if (auto fault = NSFileManager::defaultManager()->injectedFault(FileOperation::ReadData, path))
        return fail(error, std::move(fault));
    auto read = readRegularFile(path);
    if (auto* fault = std::get_if<RegularFileFault>(&read)) {
        // A system failure keeps its errno in the error. Any other fault becomes a refusal whose
        // reason is "it " followed by the fault's own description.
        if (fault->kind == RegularFileFault::Kind::System)
            return fail(error, fileOperationError(FileOperation::ReadData, path, fault->errorNumber));
        return fail(error, fileOperationRefusal(FileOperation::ReadData, path, "it " + fault->description(std::numeric_limits<size_t>::max())));
    }
    return create(std::move(std::get<Bytes>(read)));
}

bool NSData::writeToURL(const NSURL& url, WritingOptions options, std::shared_ptr<NSError>* error) const
{
    // Only Atomic chooses the temporary file and rename; None writes in place.
    return NSFileManager::defaultManager()->writeData(m_bytes, url, options == WritingOptions::Atomic, error);
}

RUNTIME_REGISTER_CLASS(NSData)

} // namespace foundation
