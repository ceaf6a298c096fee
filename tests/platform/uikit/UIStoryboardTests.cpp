/*
 * Checks that storyboards load from a file or a bundle, and that each instantiation builds a new
 * controller whose views, frames, colours, outlets and actions come from Card.storyboard. A
 * registered CardController records how often initWithCoder and viewDidLoad run, whether its
 * outlets were set by the time viewDidLoad ran, and every sender of its done action, so the tests
 * can see the order of loading. A parameterised suite edits the text of Card.storyboard one fault
 * at a time and writes it to a temporary folder. It then expects a null storyboard and an error
 * naming the file and the fault. Other tests cover a missing file, a FIFO and a directory in place
 * of a storyboard.
 */
#include "platform/foundation/NSBundle.h"
#include "platform/foundation/NSCoder.h"
#include "platform/foundation/NSError.h"
#include "platform/runtime/ClassBuilder.h"
#include "platform/uikit/UIButton.h"
#include "platform/uikit/UIColor.h"
#include "platform/uikit/UILabel.h"
#include "platform/uikit/UIStoryboard.h"
#include "platform/uikit/UIView.h"
#include "platform/uikit/UIViewController.h"
#include "tests/support/TemporaryFolder.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

using lorvane::testing::readFile;
using lorvane::testing::TemporaryFolder;
using lorvane::testing::writeFile;
using testing::HasSubstr;
using uikit::CGRect;
using uikit::UIStoryboard;

namespace {

// The controller of the card scene in Card.storyboard.
class CardController final : public uikit::UIViewController {
    RUNTIME_OBJECT(CardController)
public:
    // Set by the storyboard through the outlets registered in staticClass under the same names;
    // the tests compare them, in order, with the root view's subviews.
    std::shared_ptr<uikit::UILabel> labelTitle;
    std::shared_ptr<uikit::UIView> viewBody;
    std::shared_ptr<uikit::UIButton> buttonDone;

    // Counters the tests read to show that initWithCoder runs once at instantiation and
    // viewDidLoad runs once, at the first access to the view.
    int initWithCoderCalls = 0;
    int viewDidLoadCalls = 0;
    // Captured inside viewDidLoad, so a test can tell whether the outlets were set before it ran
    // and not just by the time the test looks.
    bool outletsConnectedInViewDidLoad = false;
    // One entry per call of doneTapped:, in call order; an event the button is not wired for adds
    // nothing.
    std::vector<runtime::Id> doneSenders;

    // Registered as the initWithCoder: method, so the storyboard reaches this override; it counts
    // the call and then defers to the base class so the controller is still set up from the coder.
    runtime::Id initWithCoder(std::shared_ptr<foundation::NSCoder> coder) override
    {
        ++initWithCoderCalls;
        return UIViewController::initWithCoder(std::move(coder));
    }

    // Does not call the base class; it only records the call and whether all three outlets were
    // already non-null.
    void viewDidLoad() override
    {
        ++viewDidLoadCalls;
        outletsConnectedInViewDidLoad = labelTitle && viewBody && buttonDone;
    }

    // The action the Done button is wired to; its registration under doneTapped: with one sender
    // argument is the valid case the action-related rejection cases are measured against.
    void doneTapped(runtime::Id sender) { doneSenders.push_back(std::move(sender)); }
};

// Builds and registers the runtime class once, on the first call, through a function-local static.
// The name StoryboardTests.CardController is what the file's module-qualified customClass resolves
// to, as the UnknownClass error text shows.
const runtime::Class& CardController::staticClass()
{
    static const runtime::Class& cls = runtime::ClassBuilder<CardController>("StoryboardTests.CardController", &uikit::UIViewController::staticClass())
                                           .allocator([] { return std::make_shared<CardController>(); })
                                           .outlet("labelTitle", &CardController::labelTitle)
                                           .outlet("viewBody", &CardController::viewBody)
                                           .outlet("buttonDone", &CardController::buttonDone)
                                           .method("initWithCoder:", &CardController::initWithCoder)
                                           .method("doneTapped:", &CardController::doneTapped)
                                           .registerClass();
    return cls;
}

RUNTIME_REGISTER_CLASS(CardController)

const std::filesystem::path fixtures = std::filesystem::path(LORVANE_TEST_FIXTURES) / "storyboards";

// Instantiation alone must call initWithCoder exactly once and leave the view unloaded; the
// storyboard also keeps the path it was read from.
TEST(UIStoryboardTests, InstantiatesTheInitialControllerThroughInitWithCoder)
{
    std::shared_ptr<foundation::NSError> error;
    auto storyboard = UIStoryboard::storyboardWithContentsOfFile(fixtures / "Card.storyboard", &error);
    // The streamed description is evaluated only when the assertion fails, which is the case where
    // the load reported an error.
    ASSERT_TRUE(storyboard) << error->localizedDescription();

    // dynamic_pointer_cast gives null unless the file's customClass made the runtime allocate a
    // CardController.
    auto controller = std::dynamic_pointer_cast<CardController>(storyboard->instantiateInitialViewController());

    ASSERT_TRUE(controller);
    EXPECT_EQ(controller->initWithCoderCalls, 1);
    EXPECT_FALSE(controller->isViewLoaded());
    EXPECT_EQ(storyboard->path(), fixtures / "Card.storyboard");
}

// Asking for view() loads it. This must connect the outlets before viewDidLoad and make the
// controller the root view's next responder.
TEST(UIStoryboardTests, ConnectsOutletsToTheirViewsBeforeViewDidLoad)
{
    auto controller = std::dynamic_pointer_cast<CardController>(
        UIStoryboard::storyboardWithContentsOfFile(fixtures / "Card.storyboard")->instantiateInitialViewController());
    ASSERT_TRUE(controller);

    auto root = controller->view();

    EXPECT_EQ(controller->viewDidLoadCalls, 1);
    EXPECT_TRUE(controller->outletsConnectedInViewDidLoad);
    // The subviews keep the file's order (title label, body view, Done button), and the body holds
    // one nested label.
    ASSERT_EQ(root->subviews().size(), 3u);
    EXPECT_EQ(root->subviews()[0], controller->labelTitle);
    EXPECT_EQ(root->subviews()[1], controller->viewBody);
    EXPECT_EQ(root->subviews()[2], controller->buttonDone);
    EXPECT_EQ(controller->labelTitle->text(), "Shared items");
    EXPECT_EQ(controller->buttonDone->titleForState(uikit::UIControlState::Normal), "Done");
    EXPECT_EQ(controller->buttonDone->accessibilityIdentifier(), "done");
    ASSERT_EQ(controller->viewBody->subviews().size(), 1u);
    EXPECT_TRUE(controller->viewBody->subviews()[0]->isMemberOfClass(uikit::UILabel::staticClass()));
    EXPECT_EQ(root->nextResponder(), controller);
}

// Frames are taken exactly as given, fractions included (200.5 high). A subview's frame is in its
// superview's coordinates, so the note label sits at 8,8 inside the body view.
TEST(UIStoryboardTests, GivesEveryViewItsFrame)
{
    auto controller = UIStoryboard::storyboardWithContentsOfFile(fixtures / "Card.storyboard")->instantiateInitialViewController();
    ASSERT_TRUE(controller);

    auto root = controller->view();

    EXPECT_EQ(root->frame(), (CGRect { { 0, 0 }, { 390, 844 } }));
    EXPECT_EQ(root->subviews()[0]->frame(), (CGRect { { 16, 24 }, { 358, 28 } }));
    EXPECT_EQ(root->subviews()[1]->frame(), (CGRect { { 16, 64 }, { 358, 200.5 } }));
    EXPECT_EQ(root->subviews()[1]->subviews()[0]->frame(), (CGRect { { 8, 8 }, { 342, 40 } }));
    EXPECT_EQ(root->subviews()[2]->frame(), (CGRect { { 16, 280 }, { 358, 52 } }));
    // A background colour only where the file gives one.
    EXPECT_FALSE(root->backgroundColor());
    auto body = root->subviews()[1]->backgroundColor();
    ASSERT_TRUE(body);
    // The four numbers are red, green, blue and alpha, each from 0 to 1, as the ColorOutOfRange
    // case requires.
    EXPECT_TRUE(body->isEqual(uikit::UIColor(0.5, 0.25, 1, 0.75)));
}

// Only TouchUpInside is wired in the file, so the TouchDown send adds no entry. The recorded
// sender is the button itself.
TEST(UIStoryboardTests, WiresActionsToTheControllerWithTheControlAsSender)
{
    auto controller = std::dynamic_pointer_cast<CardController>(
        UIStoryboard::storyboardWithContentsOfFile(fixtures / "Card.storyboard")->instantiateInitialViewController());
    ASSERT_TRUE(controller);
    // Loads the view so that buttonDone is connected before it is used.
    controller->loadViewIfNeeded();

    controller->buttonDone->sendActionsForControlEvents(uikit::UIControlEvents::TouchUpInside);
    controller->buttonDone->sendActionsForControlEvents(uikit::UIControlEvents::TouchDown);

    EXPECT_THAT(controller->doneSenders, testing::ElementsAre(controller->buttonDone));
}

// Two instantiations from one storyboard share nothing: a tap on the second controller's button
// reaches only the second controller.
TEST(UIStoryboardTests, InstantiatesAFreshControllerAndViewsEachTime)
{
    auto storyboard = UIStoryboard::storyboardWithContentsOfFile(fixtures / "Card.storyboard");
    auto first = std::dynamic_pointer_cast<CardController>(storyboard->instantiateInitialViewController());
    auto second = std::dynamic_pointer_cast<CardController>(storyboard->instantiateInitialViewController());
    ASSERT_TRUE(first && second);

    first->loadViewIfNeeded();
    second->loadViewIfNeeded();
    second->buttonDone->sendActionsForControlEvents(uikit::UIControlEvents::TouchUpInside);

    EXPECT_NE(first, second);
    EXPECT_NE(first->buttonDone, second->buttonDone);
    EXPECT_TRUE(first->doneSenders.empty());
    EXPECT_EQ(second->doneSenders.size(), 1u);
}

// Once the test drops its only strong reference, the controller and its loaded views must be
// freed. The action wiring therefore must not form a strong cycle between the button and the
// controller.
TEST(UIStoryboardTests, LoadedControllerIsReleasedWithItsLastReference)
{
    auto controller = std::dynamic_pointer_cast<CardController>(
        UIStoryboard::storyboardWithContentsOfFile(fixtures / "Card.storyboard")->instantiateInitialViewController());
    ASSERT_TRUE(controller);
    controller->loadViewIfNeeded();
    std::weak_ptr<CardController> released = controller;
    std::weak_ptr<uikit::UIButton> button = controller->buttonDone;

    controller.reset();

    EXPECT_TRUE(released.expired());
    EXPECT_TRUE(button.expired());
}

// A bundle rooted at the fixtures folder looks for <name>.storyboard in it. A missing name yields
// null and a file-not-found error that names the full path it looked for.
TEST(UIStoryboardTests, FindsAStoryboardAmongABundlesResources)
{
    foundation::NSBundle bundle(fixtures, nullptr, {});
    std::shared_ptr<foundation::NSError> error;

    auto found = UIStoryboard::storyboardWithName("Card", bundle, &error);
    auto missing = UIStoryboard::storyboardWithName("Settings", bundle, &error);

    EXPECT_TRUE(found);
    EXPECT_FALSE(missing);
    ASSERT_TRUE(error);
    EXPECT_THAT(error->localizedDescription(), HasSubstr((fixtures / "Settings.storyboard").string()));
    EXPECT_THAT(error->localizedDescription(), HasSubstr("no such interface file"));
    EXPECT_EQ(error->domain(), uikit::UIStoryboardErrorDomain);
    EXPECT_EQ(error->code(), uikit::UIStoryboardFileNotFoundError);
}

// A path that does not exist is reported with UIStoryboardFileInvalidError, not with the
// file-not-found code that a bundle lookup gives.
TEST(UIStoryboardTests, MissingFileGivesAnErrorNamingIt)
{
    const std::filesystem::path path = fixtures / "Missing.storyboard";
    std::shared_ptr<foundation::NSError> error;

    auto storyboard = UIStoryboard::storyboardWithContentsOfFile(path, &error);

    EXPECT_FALSE(storyboard);
    ASSERT_TRUE(error);
    EXPECT_THAT(error->localizedDescription(), HasSubstr(path.string()));
    EXPECT_THAT(error->localizedDescription(), HasSubstr("cannot be read"));
    EXPECT_EQ(error->domain(), uikit::UIStoryboardErrorDomain);
    EXPECT_EQ(error->code(), uikit::UIStoryboardFileInvalidError);
}

// A FIFO and a directory, both named like storyboards, must each be refused with a cannot-be-read
// error; the loop runs the same checks on both.
TEST(UIStoryboardTests, AFileThatIsNoRegularFileIsRefusedWithoutWaitingOnIt)
{
    lorvane::testing::TemporaryFolder folder("lorvane-storyboard");
    const std::filesystem::path fifo = folder / "Main.storyboard";
    // mkfifo returns 0 on success; mode 0600 lets only the owner read or write.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    std::filesystem::create_directories(folder / "Folder.storyboard");

    for (const std::filesystem::path& path : { fifo, folder / "Folder.storyboard" }) {
        std::shared_ptr<foundation::NSError> error;

        // With no writer on the FIFO, a blocking open would never return.
        auto storyboard = UIStoryboard::storyboardWithContentsOfFile(path, &error);

        EXPECT_FALSE(storyboard);
        ASSERT_TRUE(error);
        // Both cases must share the path followed by ": cannot be read: "; the reason after it is
        // not pinned down.
        EXPECT_THAT(error->localizedDescription(), HasSubstr(path.string() + ": cannot be read: "));
    }
}

// A fault made by replacing text of Card.storyboard.
struct Edit {
    // Must occur in Card.storyboard; only its first occurrence is replaced.
    std::string find;
    std::string replacement;
};

// One rejection case. The name becomes both the test name and the temporary file's name, the edits
// run in order on the fixture text, and the fault must appear in the error description.
struct BadStoryboard {
    std::string name;
    std::vector<Edit> edits;
    std::string fault;  // a phrase of the error's description
};

// Views inside views, the given number of levels deep.
std::string deeplyNestedViews(int levels)
{
    // The opening tags grow forward while each closing pair is prepended, so the tags nest
    // properly. For levels 2 the result is <view id="nested0"><subviews><view
    // id="nested1"><subviews></subviews></view></subviews></view>; for 0 or fewer levels it is
    // empty.
    std::string opening;
    std::string closing;
    for (int level = 0; level < levels; ++level) {
        opening += "<view id=\"nested" + std::to_string(level) + "\"><subviews>";
        closing = "</subviews></view>" + closing;
    }
    return opening + closing;
}

// Lets gtest print a case by its name instead of its raw bytes.
void PrintTo(const BadStoryboard& bad, std::ostream* out)
{
    *out << bad.name;
}

// Each case gets its own temporary folder for its edited file.
class UIStoryboardRejectTest : public testing::TestWithParam<BadStoryboard> {
protected:
    const TemporaryFolder m_folder { "lorvane-storyboards" };
};

// Each edit applies to the text as the previous edit left it. A find string that is absent stops
// the case, so an unedited file is never tested by mistake.
TEST_P(UIStoryboardRejectTest, GivesNullAndAnErrorNamingTheFileAndTheFault)
{
    const BadStoryboard& bad = GetParam();
    std::string text = readFile(fixtures / "Card.storyboard");
    for (const Edit& edit : bad.edits) {
        size_t at = text.find(edit.find);
        ASSERT_NE(at, std::string::npos) << edit.find;
        text.replace(at, edit.find.size(), edit.replacement);
    }
    const std::filesystem::path path = m_folder / (bad.name + ".storyboard");
    writeFile(path, text);
    std::shared_ptr<foundation::NSError> error;

    auto storyboard = UIStoryboard::storyboardWithContentsOfFile(path, &error);

    EXPECT_FALSE(storyboard);
    ASSERT_TRUE(error);
    EXPECT_THAT(error->localizedDescription(), HasSubstr(path.string()));
    EXPECT_THAT(error->localizedDescription(), HasSubstr(bad.fault));
}

// The last argument names each test after its case, so the names must stay unique and fit gtest's
// rules for test names. ViewsNestedTooDeeply puts 65 levels where the note label was, one more
// than the 64 allowed. ViewNamedLikeItsController and DuplicateControllerIdentifier show that
// views and controllers share one identifier space.
INSTANTIATE_TEST_SUITE_P(UIStoryboardTests, UIStoryboardRejectTest,
    testing::Values(
        BadStoryboard { "MalformedXML", { { "</storyboard>", "" } }, "malformed XML" },
        BadStoryboard { "WrongRootElement", { { "<storyboard ", "<interface " }, { "</storyboard>", "</interface>" } },
            "the root element is <interface>, not <storyboard>" },
        BadStoryboard { "UnknownClass", { { "customClass=\"CardController\"", "customClass=\"MissingController\"" } },
            "unknown class 'StoryboardTests.MissingController'" },
        BadStoryboard { "ClassNotAViewController",
            { { "customModule=\"StoryboardTests\" customClass=\"CardController\"", "customClass=\"UILabel\"" } },
            "class 'UILabel' is not a view controller" },
        BadStoryboard { "OutletTheClassLacks", { { "property=\"viewBody\"", "property=\"viewFooter\"" } },
            "class 'StoryboardTests.CardController' has no outlet 'viewFooter'" },
        BadStoryboard { "OutletLeftUnconnected", { { "<outlet property=\"viewBody\" destination=\"body\"/>", "" } },
            "outlet 'viewBody' of class 'StoryboardTests.CardController' is not connected" },
        BadStoryboard { "OutletConnectedTwice",
            { { "<outlet property=\"viewBody\" destination=\"body\"/>",
                "<outlet property=\"viewBody\" destination=\"body\"/><outlet property=\"viewBody\" destination=\"note\"/>" } },
            "outlet 'viewBody' is connected twice" },
        BadStoryboard { "OutletBoundToAViewOfTheWrongClass", { { "destination=\"title\"", "destination=\"done\"" } },
            "outlet 'labelTitle' needs a UILabel, not the UIButton 'done'" },
        BadStoryboard { "OutletBoundToNoView", { { "destination=\"body\"", "destination=\"card\"" } },
            "outlet 'viewBody' names no view 'card'" },
        BadStoryboard { "ActionTheClassLacks", { { "selector=\"doneTapped:\"", "selector=\"closeTapped:\"" } },
            "class 'StoryboardTests.CardController' has no action 'closeTapped:'" },
        BadStoryboard { "ActionTakingNoSender", { { "selector=\"doneTapped:\"", "selector=\"viewDidLoad\"" } },
            "'viewDidLoad' of class 'StoryboardTests.CardController' is not an action taking a sender" },
        BadStoryboard { "ActionWithAResult", { { "selector=\"doneTapped:\"", "selector=\"initWithCoder:\"" } },
            "'initWithCoder:' of class 'StoryboardTests.CardController' is not an action taking a sender" },
        BadStoryboard { "ActionTakingAnotherKindOfSender", { { "selector=\"doneTapped:\"", "selector=\"setLabelTitle:\"" } },
            "'setLabelTitle:' of class 'StoryboardTests.CardController' does not take a UIButton as its sender" },
        BadStoryboard { "ViewsNestedTooDeeply", { { "<label id=\"note\" frame=\"8 8 342 40\"/>", deeplyNestedViews(65) } },
            "views are nested more than 64 deep" },
        BadStoryboard { "ActionTargetingAView", { { "destination=\"card\"", "destination=\"root\"" } },
            "action 'doneTapped:' of 'done' must target its view controller 'card'" },
        BadStoryboard { "ActionForAnUnknownEvent", { { "eventType=\"touchUpInside\"", "eventType=\"swipe\"" } },
            "unknown event type 'swipe'" },
        BadStoryboard { "DuplicateViewIdentifier", { { "<label id=\"note\"", "<label id=\"title\"" } },
            "identifier 'title' is used twice" },
        BadStoryboard { "ViewNamedLikeItsController", { { "<label id=\"note\"", "<label id=\"card\"" } },
            "identifier 'card' is used twice" },
        BadStoryboard { "DuplicateControllerIdentifier", { { "<viewController id=\"about\"", "<viewController id=\"card\"" } },
            "identifier 'card' is used twice" },
        BadStoryboard { "FrameThatIsNotNumbers", { { "frame=\"16 24 358 28\"", "frame=\"16 24 wide 28\"" } },
            "frame '16 24 wide 28' of 'title' is not four numbers" },
        BadStoryboard { "FrameWithANegativeWidth", { { "frame=\"16 24 358 28\"", "frame=\"16 24 -358 28\"" } },
            "frame '16 24 -358 28' of 'title' is not four numbers" },
        BadStoryboard { "FrameWithAFifthNumber", { { "frame=\"16 24 358 28\"", "frame=\"16 24 358 28 1\"" } },
            "frame '16 24 358 28 1' of 'title' is not four numbers" },
        BadStoryboard { "ColorThatIsNotNumbers", { { "backgroundColor=\"0.5 0.25 1 0.75\"", "backgroundColor=\"red\"" } },
            "backgroundColor 'red' of 'body' is not four numbers from 0 to 1" },
        BadStoryboard { "ColorOutOfRange", { { "backgroundColor=\"0.5 0.25 1 0.75\"", "backgroundColor=\"0.5 0.25 255 1\"" } },
            "backgroundColor '0.5 0.25 255 1' of 'body' is not four numbers from 0 to 1" },
        BadStoryboard { "UnknownViewElement", { { "<label id=\"note\"", "<slider id=\"note\"" } },
            "unknown view element <slider>" },
        BadStoryboard { "UnknownElementInAController", { { "<view id=\"root\"", "<segue id=\"next\"/><view id=\"root\"" } },
            "unexpected <segue> in view controller 'card'" },
        BadStoryboard { "UnknownAttribute", { { "accessibilityIdentifier=\"done\"", "accessibilityLabel=\"done\"" } },
            "unknown attribute 'accessibilityLabel' on <button>" },
        BadStoryboard { "TextOnAButton", { { "title=\"Done\"", "text=\"Done\"" } },
            "'done' is not a label and can't have a text" },
        BadStoryboard { "ViewOfAClassThatIsNoView", { { "<view id=\"body\"", "<view id=\"body\" customClass=\"NSObject\"" } },
            "class 'NSObject' of 'body' is not a kind of UIView" },
        BadStoryboard { "InitialControllerNotInTheFile", { { "initialViewController=\"card\"", "initialViewController=\"settings\"" } },
            "the initial view controller 'settings' is not in the file" },
        BadStoryboard { "NoInitialController", { { " initialViewController=\"card\"", "" } },
            "<storyboard> needs a 'initialViewController' attribute" }),
    [](const testing::TestParamInfo<BadStoryboard>& info) { return info.param.name; });

} // namespace
