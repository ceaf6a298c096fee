#pragma once

#include "platform/uikit/UIResponder.h"

#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace foundation {
class NSURL;
}

namespace uikit {

// The process's application object. Its openURL: hands a URL to the system,
// which opens the app that handles the URL's scheme; the host records every
// URL it was handed and the answer it gave.
class UIApplication : public UIResponder {
    RUNTIME_OBJECT(UIApplication)
public:
    struct OpenedURL {
        std::string url;
        bool answered = false;
    };

    // An application that can open URLs of the given schemes (compared
    // without regard to case); none when the app that handles them is missing.
    static std::shared_ptr<UIApplication> create(std::set<std::string> openableSchemes);
    UIApplication() = default;

    // Main thread only. True when an installed app handles the URL's scheme.
    virtual bool openURL(std::shared_ptr<foundation::NSURL> url);

    void setOpenableSchemes(std::set<std::string> schemes);
    std::vector<OpenedURL> openedURLs() const;

protected:
    void recordOpenedURL(const std::string& url, bool answered);

private:
    mutable std::mutex m_mutex;
    std::set<std::string> m_openableSchemes;
    std::vector<OpenedURL> m_openedURLs;
};

} // namespace uikit
