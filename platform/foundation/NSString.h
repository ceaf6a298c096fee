#pragma once

#include "platform/runtime/NSObject.h"

#include <memory>
#include <string>

namespace foundation {

// An immutable UTF-8 text object.
class NSString final : public runtime::NSObject {
    RUNTIME_OBJECT(NSString)
public:
    static std::shared_ptr<NSString> create(std::string value);
    explicit NSString(std::string value)
        : m_value(std::move(value))
    {
    }

    const std::string& string() const { return m_value; }

private:
    std::string m_value;
};

} // namespace foundation
