/*
 * Helpers that check a principal view controller class from outside, through its runtime
 * description and its interface-file wiring. cardOutletNames fixes the eight outlet names and
 * their order, and expectPrincipalViewControllerMembers builds its expected method, property and
 * instance variable lists from them. controllerFromInterfaceFile builds the controller from a
 * storyboard without loading its view. expectInterfaceFileConnectsTheCard then goes through
 * controller.view() to check each outlet's class, its placement and the buttons' actions.
 */
#pragma once

#include "platform/foundation/NSError.h"
#include "platform/runtime/Class.h"
#include "platform/runtime/ClassBuilder.h"
#include "platform/uikit/UIButton.h"
#include "platform/uikit/UILabel.h"
#include "platform/uikit/UIStoryboard.h"
#include "platform/uikit/UIView.h"
#include "platform/uikit/UIViewController.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

// Checks that hold for the principal view controller of either extension.

namespace lorvane::testing {

inline const std::vector<std::string>& cardOutletNames()
{
    // This is a function-local static, so every caller shares one list built on first use. Its
    // order matters, because the member checks compare getters, setters, properties and instance
    // variables in this order.
    static const std::vector<std::string> names = { "viewContent", "buttonBack", "labelTitle", "labelDescription",
        "viewSupportedTypes", "labelSupportedTypes", "buttonConfirm", "buttonCancel" };
    return names;
}

// A controller made from an extension's interface file, as the extension main
// makes it, its view not loaded yet.
template<typename Controller>
std::shared_ptr<Controller> controllerFromInterfaceFile(const std::filesystem::path& interfaceFile)
{
    std::shared_ptr<foundation::NSError> error;
    auto storyboard = uikit::UIStoryboard::storyboardWithContentsOfFile(interfaceFile, &error);
    EXPECT_TRUE(storyboard) << (error ? error->localizedDescription() : "");
    // Returns null after recording the failure, so the caller can stop instead of using a missing
    // storyboard.
    if (!storyboard)
        return nullptr;
    // dynamic_pointer_cast gives null when the initial controller is not a Controller, which the
    // next check reports.
    auto controller = std::dynamic_pointer_cast<Controller>(storyboard->instantiateInitialViewController());
    EXPECT_TRUE(controller) << interfaceFile << ": the initial controller is of another class";
    return controller;
}

// What the runtime sees of the class: the outlets' getters and setters, the
// methods the platform and the interface file call, in declaration order,
// the outlets as properties, and the instance variables, the card's outlets
// followed by the given ones.
inline void expectPrincipalViewControllerMembers(const runtime::Class& cls, const std::vector<std::string>& otherInstanceVariables)
{
    const std::vector<std::string>& outlets = cardOutletNames();
    // Pairs of selector and type encoding, in the exact order the class must list them.
    std::vector<std::pair<std::string, std::string>> expected;
    // A getter returns an object and takes only self and the selector, hence "@@:"; each setter
    // below returns void and takes one object, hence "v@:@".
    for (const std::string& outlet : outlets)
        expected.emplace_back(outlet, "@@:");
    for (const std::string& outlet : outlets)
        expected.emplace_back(runtime::setterSelectorForProperty(outlet), "v@:@");
    // openURL: returns a BOOL, encoded "B", and the two initialisers return an object and take two
    // arguments or one.
    expected.insert(expected.end(), {
                                        { "viewDidLoad", "v@:" },
                                        { "openURL:", "B@:@" },
                                        { "buttonConfirmTapped:", "v@:@" },
                                        { "buttonCancelTapped:", "v@:@" },
                                        { "initWithNibName:bundle:", "@@:@@" },
                                        { "initWithCoder:", "@@:@" },
                                    });
    std::vector<std::pair<std::string, std::string>> methods;
    for (const runtime::Method& method : cls.methods())
        methods.emplace_back(method.selector, method.typeEncoding);

    // Whole vectors are compared, so an extra, missing or reordered method fails.
    EXPECT_EQ(methods, expected);
    EXPECT_EQ(cls.superclass(), &uikit::UIViewController::staticClass());
    // This is an ASSERT because the loop below indexes properties by the outlets' count.
    ASSERT_EQ(cls.properties().size(), outlets.size());
    for (size_t index = 0; index < outlets.size(); ++index) {
        const runtime::Property& property = cls.properties()[index];
        EXPECT_EQ(property.name, outlets[index]);
        EXPECT_EQ(property.instanceVariable, outlets[index]);
        EXPECT_EQ(property.attributes, "nonatomic,strong");
        EXPECT_TRUE(property.isOutlet);
    }
    std::vector<std::string> instanceVariables = outlets;
    instanceVariables.insert(instanceVariables.end(), otherInstanceVariables.begin(), otherInstanceVariables.end());
    // The outlets' backing variables come first, then the controller's own, in the order given.
    EXPECT_EQ(cls.instanceVariables(), instanceVariables);
}

// Every outlet holds a view of its class inside the controller's view, the
// confirm and cancel buttons send their actions, and the back button none.
inline void expectInterfaceFileConnectsTheCard(uikit::UIViewController& controller)
{
    // The ancestor walk below compares against this exact object.
    auto root = controller.view();
    const std::pair<std::string, const runtime::Class*> outlets[] = {
        { "viewContent", &uikit::UIView::staticClass() },
        { "buttonBack", &uikit::UIButton::staticClass() },
        { "labelTitle", &uikit::UILabel::staticClass() },
        { "labelDescription", &uikit::UILabel::staticClass() },
        { "viewSupportedTypes", &uikit::UIView::staticClass() },
        { "labelSupportedTypes", &uikit::UILabel::staticClass() },
        { "buttonConfirm", &uikit::UIButton::staticClass() },
        { "buttonCancel", &uikit::UIButton::staticClass() },
    };
    for (const auto& [name, cls] : outlets) {
        // A missing outlet, or one that is not a view, gives null here and fails the ASSERT, which
        // ends the whole check.
        auto view = std::dynamic_pointer_cast<uikit::UIView>(controller.valueForKey(name));
        ASSERT_TRUE(view) << name;
        EXPECT_TRUE(view->isKindOfClass(*cls)) << name;
        auto ancestor = view->superview();
        // The walk starts from the superview, so the root view itself does not count as inside; an
        // outlet must be strictly below it.
        while (ancestor && ancestor != root)
            ancestor = ancestor->superview();
        EXPECT_EQ(ancestor, root) << name << " is not in the controller's view";
    }
    auto actionsOf = [&controller](const char* outlet) {
        auto button = std::dynamic_pointer_cast<uikit::UIButton>(controller.valueForKey(outlet));
        // A missing button yields a marker list that matches none of the expected lists, so it
        // fails visibly instead of passing as having no actions.
        return button ? button->actionsForControlEvents(uikit::UIControlEvents::TouchUpInside) : std::vector<std::string> { "(no button)" };
    };
    using Actions = std::vector<std::string>;
    EXPECT_EQ(actionsOf("buttonConfirm"), Actions { "buttonConfirmTapped:" });
    EXPECT_EQ(actionsOf("buttonCancel"), Actions { "buttonCancelTapped:" });
    // Only touch-up-inside is checked, and the back button must send nothing for it.
    EXPECT_EQ(actionsOf("buttonBack"), Actions {});
}

} // namespace lorvane::testing
