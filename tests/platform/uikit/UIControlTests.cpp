/*
 * Tests UIControl's target-action dispatch and UIButton's titles. ActionRecorder is registered
 * with the runtime under a class name together with two selector methods, so a control can send
 * those selectors to it. Each call is appended to a log that the fixture also holds, which lets
 * the log outlive the recorder. The tests cover the sender passed with an action, filtering by
 * event, the order in which actions were added, targets that are not kept alive, and title
 * fallback.
 */
#include "platform/runtime/ClassBuilder.h"
#include "platform/uikit/UIButton.h"
#include "platform/uikit/UIControl.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using uikit::UIControl;
using uikit::UIControlEvents;

namespace {

struct Received {
    std::string action;
    runtime::Id sender;
};

// A target that notes each action in a log that outlives it.
class ActionRecorder final : public runtime::NSObject {
    RUNTIME_OBJECT(ActionRecorder)
public:
    explicit ActionRecorder(std::shared_ptr<std::vector<Received>> log)
        : m_log(std::move(log))
    {
    }

    // Moves the sender into the log, which keeps that object alive as long as the log does.
    void tapped(runtime::Id sender) { m_log->push_back({ "tapped:", std::move(sender) }); }
    void changed(runtime::Id sender) { m_log->push_back({ "changed:", std::move(sender) }); }

private:
    // Shared with the fixture so entries stay readable after the recorder is destroyed.
    std::shared_ptr<std::vector<Received>> m_log;
};

// Builds and registers the class on the first call only. Each method binds a selector string to a
// member function.
const runtime::Class& ActionRecorder::staticClass()
{
    static const runtime::Class& cls = runtime::ClassBuilder<ActionRecorder>("UIKitTests.ActionRecorder", &runtime::NSObject::staticClass())
                                           .method("tapped:", &ActionRecorder::tapped)
                                           .method("changed:", &ActionRecorder::changed)
                                           .registerClass();
    return cls;
}

RUNTIME_REGISTER_CLASS(ActionRecorder)

class UIControlTests : public testing::Test {
protected:
    std::shared_ptr<std::vector<Received>> log = std::make_shared<std::vector<Received>>();
    // Writes into the same log the fixture reads.
    std::shared_ptr<ActionRecorder> recorder = std::make_shared<ActionRecorder>(log);
    std::shared_ptr<UIControl> control = std::make_shared<UIControl>();

    std::vector<std::string> loggedActions() const
    {
        std::vector<std::string> actions;
        for (const Received& received : *log)
            actions.push_back(received.action);
        return actions;
    }
};

TEST_F(UIControlTests, SendsTheActionToItsTargetWithTheControlAsSender)
{
    control->addTarget(recorder, "tapped:", UIControlEvents::TouchUpInside);

    control->sendActionsForControlEvents(UIControlEvents::TouchUpInside);

    ASSERT_EQ(log->size(), 1u);
    EXPECT_EQ((*log)[0].action, "tapped:");
    EXPECT_EQ((*log)[0].sender, control);
}

TEST_F(UIControlTests, SendsOnlyTheActionsRegisteredForTheEventsInTheOrderAdded)
{
    auto button = std::make_shared<uikit::UIButton>();
    button->addTarget(recorder, "changed:", UIControlEvents::ValueChanged);
    button->addTarget(recorder, "tapped:", UIControlEvents::TouchUpInside);
    // The same action added for a second event. TouchUpInside then sends tapped: and changed: in
    // the order they were added, and TouchDown, which has no actions, logs nothing.
    button->addTarget(recorder, "changed:", UIControlEvents::TouchUpInside);

    button->sendActionsForControlEvents(UIControlEvents::TouchUpInside);
    button->sendActionsForControlEvents(UIControlEvents::TouchDown);

    EXPECT_THAT(loggedActions(), testing::ElementsAre("tapped:", "changed:"));
    EXPECT_EQ(log->back().sender, button);
    // ValueChanged lists only its own action, not those added for TouchUpInside.
    EXPECT_THAT(button->actionsForControlEvents(UIControlEvents::ValueChanged), testing::ElementsAre("changed:"));
}

TEST_F(UIControlTests, DoesNotKeepItsTargetsAlive)
{
    control->addTarget(recorder, "tapped:", UIControlEvents::TouchUpInside);
    std::weak_ptr<ActionRecorder> target = recorder;

    // The fixture held the only strong reference. The weak pointer expiring shows the control does
    // not hold one, and the send then reaches no target.
    recorder.reset();
    control->sendActionsForControlEvents(UIControlEvents::TouchUpInside);

    EXPECT_TRUE(target.expired());
    EXPECT_TRUE(log->empty());
}

TEST(UIButtonTests, FallsBackToTheNormalStatesTitle)
{
    auto button = std::make_shared<uikit::UIButton>();
    button->setTitle("Share", uikit::UIControlState::Normal);
    button->setTitle("Sharing", uikit::UIControlState::Highlighted);

    EXPECT_EQ(button->titleForState(uikit::UIControlState::Highlighted), "Sharing");
    // Disabled has no title of its own, so it falls back to Normal's. A button with no titles
    // gives an empty string.
    EXPECT_EQ(button->titleForState(uikit::UIControlState::Disabled), "Share");
    EXPECT_EQ(std::make_shared<uikit::UIButton>()->titleForState(uikit::UIControlState::Selected), "");
}

} // namespace
