/*
 * Tests openURL, which hands a URL to the application reached from a view controller through its
 * window and answers whether that application opened it. Each case shows the controller as the
 * root of a fresh window. It then reads back the application's record of URLs handed to it, which
 * keeps each URL and whether it was answered. Cases cover a plain application, a subclass
 * registered with the runtime, one that opens no schemes, no application at all, and a null URL.
 */
#include "support/URLOpening.h"

#include "platform/foundation/NSURL.h"
#include "platform/runtime/ClassBuilder.h"
#include "platform/uikit/UIApplication.h"
#include "platform/uikit/UIViewController.h"
#include "platform/uikit/UIWindow.h"

#include <gtest/gtest.h>

namespace lorvane {
namespace {

// An application class of the program's own, as apps may have.
class CustomApplication final : public uikit::UIApplication {
    RUNTIME_OBJECT(CustomApplication)
};

// Registers the subclass once, on first call, under UIApplication, with an allocator that makes
// this type. The case then checks that a subclass, not only UIApplication itself, is found at the
// end of the chain.
const runtime::Class& CustomApplication::staticClass()
{
    static const runtime::Class& cls = runtime::ClassBuilder<CustomApplication>("URLOpeningTests.CustomApplication", &UIApplication::staticClass())
                                           .allocator([] { return std::make_shared<CustomApplication>(); })
                                           .registerClass();
    return cls;
}

RUNTIME_REGISTER_CLASS(CustomApplication)

struct ShownController {
    std::shared_ptr<uikit::UIViewController> controller = std::make_shared<uikit::UIViewController>();
    std::shared_ptr<uikit::UIWindow> window;

    // Making the controller the root of a window tied to the application puts that application at
    // the end of its chain. A null application leaves the chain without one.
    explicit ShownController(const std::shared_ptr<uikit::UIApplication>& application)
        : window(uikit::UIWindow::create(application))
    {
        controller->initWithNibName(nullptr, nullptr);
        window->setRootViewController(controller);
    }
};

const std::string hostURL = "com.QuindleApp://edit";

TEST(URLOpening, HandsTheURLToTheApplicationAtTheEndOfTheChain)
{
    struct Case {
        const char* name;
        std::shared_ptr<uikit::UIApplication> application;
        bool expected;
    };
    auto plain = uikit::UIApplication::create({ "com.QuindleApp" });
    auto custom = std::make_shared<CustomApplication>();
    // The scheme is given in lower case while the URL's scheme is mixed case, and the case still
    // expects the URL to open.
    custom->setOpenableSchemes({ "com.quindleapp" });
    // Opens no schemes, so the URL is still handed over but comes back unanswered, and openURL
    // answers false.
    auto hostMissing = uikit::UIApplication::create({});
    const Case cases[] = {
        { "application", plain, true },
        { "application subclass", custom, true },
        { "application that answers no", hostMissing, false },
    };

    for (const Case& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        ShownController shown(testCase.application);

        bool opened = openURL(*shown.controller, foundation::NSURL::URLWithString(hostURL));

        EXPECT_EQ(opened, testCase.expected);
        auto handed = testCase.application->openedURLs();
        // Each application appears in one case only, so exactly one URL is on its record.
        ASSERT_EQ(handed.size(), 1u);
        EXPECT_EQ(handed[0].url, hostURL);
        EXPECT_EQ(handed[0].answered, testCase.expected);
    }
}

TEST(URLOpening, AnswersFalseWithoutAnApplicationOnTheChain)
{
    // Never placed in a window, so nothing leads from it to an application.
    auto unshown = std::make_shared<uikit::UIViewController>();
    unshown->initWithNibName(nullptr, nullptr);
    ShownController inWindowWithoutApplication(nullptr);

    EXPECT_FALSE(openURL(*unshown, foundation::NSURL::URLWithString(hostURL)));
    EXPECT_FALSE(openURL(*inWindowWithoutApplication.controller, foundation::NSURL::URLWithString(hostURL)));
}

TEST(URLOpening, RefusesANullURL)
{
    auto application = uikit::UIApplication::create({ "com.QuindleApp" });
    ShownController shown(application);

    EXPECT_FALSE(openURL(*shown.controller, nullptr));
    // A null URL is refused before it reaches the application, which records nothing.
    EXPECT_TRUE(application->openedURLs().empty());
}

} // namespace
} // namespace lorvane
