#pragma once

#include "platform/extension/NSExtensionContext.h"
#include "platform/extension/NSExtensionItem.h"
#include "platform/extension/NSItemProvider.h"
#include "platform/foundation/NSRunLoop.h"
#include "platform/foundation/NSString.h"
#include "platform/uikit/UIApplication.h"
#include "platform/uikit/UIWindow.h"
#include "tests/support/TemporaryAppGroupEnvironment.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace lorvane::testing {

// A principal view controller from its extension's interface file, shown in
// a window of an application that opens the host app's URLs, with a
// throw-away app group.
template<typename Controller, std::shared_ptr<Controller> (*fromInterfaceFile)()>
class ShownControllerTest : public ::testing::Test {
protected:
    void TearDown() override { foundation::NSRunLoop::drainMainQueue(); }

    // Shows the card for a request offering the attachments, which start loading.
    void show(std::vector<std::shared_ptr<extension::NSItemProvider>> attachments = {}, bool servesARequest = true)
    {
        auto item = extension::NSExtensionItem::create();
        item->setAttachments(std::move(attachments));
        if (servesARequest)
            m_controller->setExtensionContext(m_context = extension::NSExtensionContext::create({ item }));
        m_window->setRootViewController(m_controller);
    }

    void tap() { m_controller->performSelector("buttonConfirmTapped:", foundation::NSString::create("any sender")); }

    // Each URL the controller asked to open, marked when the host app did not answer.
    std::vector<std::string> openedURLs() const
    {
        std::vector<std::string> urls;
        for (const auto& opened : m_application->openedURLs())
            urls.push_back(opened.url + (opened.answered ? "" : " (not answered)"));
        return urls;
    }

    TemporaryAppGroupEnvironment m_environment;
    std::shared_ptr<uikit::UIApplication> m_application = uikit::UIApplication::create({ "com.QuindleApp" });
    std::shared_ptr<uikit::UIWindow> m_window = uikit::UIWindow::create(m_application);
    std::shared_ptr<Controller> m_controller = fromInterfaceFile();
    std::shared_ptr<extension::NSExtensionContext> m_context;
};

} // namespace lorvane::testing
