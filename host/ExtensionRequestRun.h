#pragma once

#include "host/ExtensionCommandLine.h"

#include <chrono>
#include <memory>

namespace foundation {
class NSError;
}

namespace uikit {
class UIApplication;
class UIViewController;
class UIWindow;
}

namespace extension {
class ItemProviderLoadTracker;
class NSExtensionContext;
class NSExtensionItem;
}

namespace host {

struct ExtensionBundleConfiguration;

// One request as the host runs it: the application, the request's context
// whose one input item offers the files, and the extension's principal view
// controller, shown in a window. Main thread only.
//
// Loads of the attachments run on workers and may outlive the run when they
// never deliver: then the host leaves the process without destroying the
// run, as the objects they might touch must stay (see release()).
class ExtensionRequestRun {
public:
    // Long enough for any real file to load; a load that never delivers must
    // not hang the run forever.
    static constexpr std::chrono::seconds loadPatience { 120 };

    // Makes the request and shows the card of the interface file's initial
    // controller. Null, with an error naming the interface file, when that
    // controller's initWithCoder: gives none.
    [[nodiscard]] static std::unique_ptr<ExtensionRequestRun> start(const ExtensionBundleConfiguration& configuration,
        const ExtensionOptions& options, std::shared_ptr<foundation::NSError>* error);

    ~ExtensionRequestRun();
    ExtensionRequestRun(const ExtensionRequestRun&) = delete;
    ExtensionRequestRun& operator=(const ExtensionRequestRun&) = delete;

    bool isOpen() const;
    // Serves the main queue until every load started so far has delivered,
    // or for loadPatience at most. False when some load is still under way.
    [[nodiscard]] bool waitForLoads();

    const std::shared_ptr<uikit::UIApplication>& application() const { return m_application; }
    const std::shared_ptr<extension::ItemProviderLoadTracker>& loads() const { return m_loads; }
    const std::shared_ptr<extension::NSExtensionItem>& inputItem() const { return m_inputItem; }
    const std::shared_ptr<extension::NSExtensionContext>& context() const { return m_context; }
    const std::shared_ptr<uikit::UIViewController>& controller() const { return m_controller; }

    // Lets go of the extension's objects, so that what they print on their
    // way out is still the run's. Does nothing while a load is under way,
    // which may yet touch them: then they stay until the process ends.
    void release();

private:
    ExtensionRequestRun() = default;

    std::shared_ptr<uikit::UIApplication> m_application;
    std::shared_ptr<extension::ItemProviderLoadTracker> m_loads;
    std::shared_ptr<extension::NSExtensionItem> m_inputItem;
    std::shared_ptr<extension::NSExtensionContext> m_context;
    std::shared_ptr<uikit::UIViewController> m_controller;
    std::shared_ptr<uikit::UIWindow> m_window;
};

} // namespace host
