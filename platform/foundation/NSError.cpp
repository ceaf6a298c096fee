/*
 * Registers NSError and turns a domain, a code and a text user info into messages.
 * localizedDescription prefers the user info's description, and debugDescription builds one log
 * line around it.
 */
#include "platform/foundation/NSError.h"

#include "platform/runtime/ClassBuilder.h"

namespace foundation {

const runtime::Class& NSError::staticClass()
{
    static const runtime::Class& cls = runtime::ClassBuilder<NSError>("NSError", &runtime::NSObject::staticClass())
                                           .registerClass();
    return cls;
}

std::shared_ptr<NSError> NSError::create(std::string domain, long code, UserInfo userInfo)
{
    return std::make_shared<NSError>(std::move(domain), code, std::move(userInfo));
}

NSError::NSError(std::string domain, long code, UserInfo userInfo)
    : m_domain(std::move(domain))
    , m_code(code)
    , m_userInfo(std::move(userInfo))
{
}

std::string NSError::localizedDescription() const
{
    if (auto description = m_userInfo.find(NSLocalizedDescriptionKey); description != m_userInfo.end())
        return description->second;
    // For example, NSCocoaErrorDomain with code 4 and no description gives "The operation couldn’t
    // be completed. (NSCocoaErrorDomain error 4.)".
    return "The operation couldn\u2019t be completed. (" + m_domain + " error " + std::to_string(m_code) + ".)";
}

std::string NSError::debugDescription() const
{
    std::string text = "Error Domain=" + m_domain + " Code=" + std::to_string(m_code) + " \"" + localizedDescription() + "\"";
    text += " UserInfo={";
    bool first = true;
    // Entries follow the map's key order, separated by ", ", so a description held in the user
    // info appears twice in the line.
    for (const auto& [key, value] : m_userInfo) {
        if (!first)
            text += ", ";
        text += key + "=" + value;
        first = false;
    }
    text += "}";
    return text;
}

RUNTIME_REGISTER_CLASS(NSError)

} // namespace foundation
