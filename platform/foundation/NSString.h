#pragma once

#include "platform/runtime/NSObject.h"

#include <memory>
#include <span>
#include <string>

namespace foundation {

// An immutable UTF-8 text object.
class NSString final : public runtime::NSObject {
    RUNTIME_OBJECT(NSString)
public:
    static std::shared_ptr<NSString> create(std::string value);
    // The format filled in printf-style from the arguments (NSString,
    // NSNumber or null); formatString in StringFormatter.h has the rules,
    // including what a format that doesn't fit its arguments gives.
    static std::shared_ptr<NSString> initWithFormat(const std::string& format, std::span<const runtime::Id> arguments);
    explicit NSString(std::string value)
        : m_value(std::move(value))
    {
    }

    const std::string& string() const { return m_value; }

private:
    std::string m_value;
};

} // namespace foundation
