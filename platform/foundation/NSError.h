#pragma once

#include "platform/runtime/NSObject.h"

#include <map>
#include <memory>
#include <string>

namespace foundation {

inline constexpr const char* NSLocalizedDescriptionKey = "NSLocalizedDescription";
inline constexpr const char* NSFilePathErrorKey = "NSFilePath";
// The debug description of the lower-level error that caused this one.
inline constexpr const char* NSUnderlyingErrorKey = "NSUnderlyingError";

// Error domains of the platform's own failures.
inline constexpr const char* NSCocoaErrorDomain = "NSCocoaErrorDomain";
inline constexpr const char* NSPOSIXErrorDomain = "NSPOSIXErrorDomain";

// Codes of NSCocoaErrorDomain.
inline constexpr long NSFileNoSuchFileError = 4;
inline constexpr long NSFileLockingError = 255;
inline constexpr long NSFileReadUnknownError = 256;
inline constexpr long NSFileReadNoPermissionError = 257;
inline constexpr long NSFileReadInvalidFileNameError = 258;
inline constexpr long NSFileReadNoSuchFileError = 260;
inline constexpr long NSFileReadUnsupportedSchemeError = 262;
inline constexpr long NSFileWriteUnknownError = 512;
inline constexpr long NSFileWriteNoPermissionError = 513;
inline constexpr long NSFileWriteInvalidFileNameError = 514;
inline constexpr long NSFileWriteFileExistsError = 516;
inline constexpr long NSFileWriteUnsupportedSchemeError = 518;
inline constexpr long NSFileWriteOutOfSpaceError = 640;
inline constexpr long NSFileWriteVolumeReadOnlyError = 642;
inline constexpr long NSPropertyListReadCorruptError = 3840;
inline constexpr long NSPropertyListWriteInvalidError = 3852;

class NSError final : public runtime::NSObject {
    RUNTIME_OBJECT(NSError)
public:
    using UserInfo = std::map<std::string, std::string>;

    static std::shared_ptr<NSError> create(std::string domain, long code, UserInfo userInfo = {});
    NSError(std::string domain, long code, UserInfo userInfo);

    const std::string& domain() const { return m_domain; }
    long code() const { return m_code; }
    const UserInfo& userInfo() const { return m_userInfo; }

    // The user info's description when it has one, else a generic sentence
    // naming the domain and code.
    std::string localizedDescription() const;
    // Domain, code, description and user info on one line, for logs.
    std::string debugDescription() const;

private:
    std::string m_domain;
    long m_code;
    UserInfo m_userInfo;
};

} // namespace foundation
