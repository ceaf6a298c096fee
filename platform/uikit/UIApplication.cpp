/*
 * Registers UIApplication with an openURL: method the runtime can dispatch, and answers each URL
 * by looking up its lowercased scheme in a set. One mutex guards both the scheme set and the log
 * of opened URLs, so setOpenableSchemes and openedURLs can be called from any thread while openURL
 * runs on the main thread. openURL decides first and records afterwards.
 */
#include "platform/uikit/UIApplication.h"

#include "platform/foundation/NSThread.h"
#include "platform/foundation/NSURL.h"
#include "platform/runtime/ClassBuilder.h"

#include <algorithm>
#include <cctype>

namespace uikit {

namespace {

// Lowercases byte by byte through unsigned char, so bytes above 127 never reach tolower as
// negative values; "HTTPS" becomes "https".
std::string lowercased(std::string text)
{
    std::ranges::transform(text, text.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

} // namespace

const runtime::Class& UIApplication::staticClass()
{
    static const runtime::Class& cls = runtime::ClassBuilder<UIApplication>("UIApplication", &UIResponder::staticClass())
                                           .allocator([] { return std::make_shared<UIApplication>(); })
                                           .method("openURL:", &UIApplication::openURL)
                                           .registerClass();
    return cls;
}

std::shared_ptr<UIApplication> UIApplication::create(std::set<std::string> openableSchemes)
{
    auto application = std::make_shared<UIApplication>();
    application->setOpenableSchemes(std::move(openableSchemes));
    return application;
}

void UIApplication::setOpenableSchemes(std::set<std::string> schemes)
{
    std::lock_guard lock(m_mutex);
    // The new set replaces the old one rather than adding to it.
    m_openableSchemes.clear();
    for (const std::string& scheme : schemes)
        m_openableSchemes.insert(lowercased(scheme));
}

bool UIApplication::openURL(std::shared_ptr<foundation::NSURL> url)
{
    MAIN_THREAD_ONLY();
    // A null URL is neither answered nor recorded.
    if (!url)
        return false;
    bool answered;
    {
        std::lock_guard lock(m_mutex);
        answered = m_openableSchemes.contains(lowercased(url->scheme()));
    }
    // Called only after the scoped lock is released, because recordOpenedURL locks the same
    // non-recursive mutex again.
    recordOpenedURL(url->absoluteString(), answered);
    return answered;
}

void UIApplication::recordOpenedURL(const std::string& url, bool answered)
{
    std::lock_guard lock(m_mutex);
    m_openedURLs.push_back({ url, answered });
}

std::vector<UIApplication::OpenedURL> UIApplication::openedURLs() const
{
    std::lock_guard lock(m_mutex);
    return m_openedURLs;
}

RUNTIME_REGISTER_CLASS(UIApplication)

} // namespace uikit
