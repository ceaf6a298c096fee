/*
 * Tests the runtime's ClassBuilder, ClassRegistry and NSObject dispatch with three test classes.
 * Widget serves as an outlet value, Gadget has outlets and methods, and DeluxeGadget adds one
 * outlet on top of Gadget. Each staticClass builds its runtime::Class once in a function-local
 * static: a registered name and superclass, an allocator, outlets and methods, then registerClass.
 * The tests check the method list and type encodings, properties, lookup by name, allocation,
 * class checks, and performSelector with arguments and boolean results. They also check key-value
 * access through outlets, and that unknown selectors, wrong arguments or a second registration
 * stop the process.
 */
#include "platform/runtime/ClassBuilder.h"
#include "platform/runtime/ClassRegistry.h"
#include "platform/runtime/NSObject.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

using runtime::ClassRegistry;
using runtime::Id;
using runtime::NSObject;

namespace {

// The value a gadget's outlets hold.
class Widget : public NSObject {
    RUNTIME_OBJECT(Widget)
};

class Gadget : public NSObject {
    RUNTIME_OBJECT(Gadget)
public:
    // handle and lid are registered as outlets. kept and resets are plain members the runtime
    // never sees, which the tests read to observe calls.
    std::shared_ptr<Widget> handle;
    std::shared_ptr<Widget> lid;
    std::shared_ptr<Widget> kept;
    int resets = 0;

    void reset() { ++resets; }
    // A null widget answers false, so sending this selector with a null argument answers null.
    bool holdsWidget(std::shared_ptr<Widget> widget) { return widget && (widget == handle || widget == lid); }
    // Registered as "pickFirst:second:" and answering the second argument, so a test can tell that
    // arguments arrive in order.
    Id pickSecond(Id, Id second) { return second; }
    // Takes its argument by reference, as many C++ members do.
    void keepWidget(const std::shared_ptr<Widget>& widget) { kept = widget; }
};

class DeluxeGadget final : public Gadget {
    RUNTIME_OBJECT(DeluxeGadget)
public:
    std::shared_ptr<Widget> knob;
};

const runtime::Class& Widget::staticClass()
{
    // A function-local static is initialised once, on the first call, and the language makes that
    // initialisation thread-safe. So the class is registered exactly once, however often
    // staticClass runs.
    static const runtime::Class& cls = runtime::ClassBuilder<Widget>("RuntimeTests.Widget", &NSObject::staticClass())
                                           .allocator([] { return std::make_shared<Widget>(); })
                                           .registerClass();
    return cls;
}

const runtime::Class& Gadget::staticClass()
{
    // Outlets and methods interleaved: the class still lists getters, setters, then methods.
    static const runtime::Class& cls = runtime::ClassBuilder<Gadget>("RuntimeTests.Gadget", &NSObject::staticClass())
                                           .allocator([] { return std::make_shared<Gadget>(); })
                                           .method("reset", &Gadget::reset)
                                           .outlet("handle", &Gadget::handle)
                                           .method("holdsWidget:", &Gadget::holdsWidget)
                                           .outlet("lid", &Gadget::lid)
                                           .method("pickFirst:second:", &Gadget::pickSecond)
                                           .method("keepWidget:", &Gadget::keepWidget)
                                           .registerClass();
    return cls;
}

const runtime::Class& DeluxeGadget::staticClass()
{
    // Naming Gadget's class as the superclass lets DeluxeGadget inherit its selectors and outlets.
    static const runtime::Class& cls = runtime::ClassBuilder<DeluxeGadget>("RuntimeTests.DeluxeGadget", &Gadget::staticClass())
                                           .allocator([] { return std::make_shared<DeluxeGadget>(); })
                                           .outlet("knob", &DeluxeGadget::knob)
                                           .registerClass();
    return cls;
}

RUNTIME_REGISTER_CLASS(Widget)
RUNTIME_REGISTER_CLASS(Gadget)
RUNTIME_REGISTER_CLASS(DeluxeGadget)

std::vector<std::pair<std::string, std::string>> selectorsAndEncodings(const runtime::Class& cls)
{
    // Flattens the method list into pairs so that one ElementsAre can check both the order and the
    // encodings.
    std::vector<std::pair<std::string, std::string>> result;
    for (const runtime::Method& method : cls.methods())
        result.emplace_back(method.selector, method.typeEncoding);
    return result;
}

TEST(ClassBuilderTests, ListsOutletGettersThenSettersThenMethodsWithTheirTypeEncodings)
{
    const runtime::Class& cls = Gadget::staticClass();

    // Each encoding gives the return type, then '@' for self and ':' for the selector, then one
    // character per argument. '@' is an object, 'v' is void and 'B' is bool, so the setters read
    // "v@:@".
    EXPECT_THAT(selectorsAndEncodings(cls),
        testing::ElementsAre(
            testing::Pair("handle", "@@:"),
            testing::Pair("lid", "@@:"),
            testing::Pair("setHandle:", "v@:@"),
            testing::Pair("setLid:", "v@:@"),
            testing::Pair("reset", "v@:"),
            testing::Pair("holdsWidget:", "B@:@"),
            testing::Pair("pickFirst:second:", "@@:@@"),
            testing::Pair("keepWidget:", "v@:@")));
    // Only outlets become instance variables. Plain members such as kept and resets do not appear.
    EXPECT_THAT(cls.instanceVariables(), testing::ElementsAre("handle", "lid"));
}

TEST(ClassBuilderTests, OutletsAreStrongPropertiesNamingTheClassOfTheirValue)
{
    const runtime::Class& cls = DeluxeGadget::staticClass();

    // properties() holds only the class's own outlet, while outlets() also walks the inherited
    // ones, so its order is not checked.
    ASSERT_EQ(cls.properties().size(), 1u);
    const runtime::Property& knob = cls.properties()[0];
    EXPECT_EQ(knob.name, "knob");
    EXPECT_EQ(knob.className, "RuntimeTests.Widget");
    // The class name is the registered name of Widget, the type the member points to.
    EXPECT_EQ(knob.attributes, "nonatomic,strong");
    EXPECT_EQ(knob.instanceVariable, "knob");
    EXPECT_TRUE(knob.isOutlet);

    std::vector<std::string> outletNames;
    for (const runtime::Property* outlet : cls.outlets())
        outletNames.push_back(outlet->name);
    EXPECT_THAT(outletNames, testing::UnorderedElementsAre("knob", "handle", "lid"));
}

TEST(ClassBuilderTests, RegisteredClassesAreFoundByName)
{
    EXPECT_EQ(ClassRegistry::shared().find("RuntimeTests.Gadget"), &Gadget::staticClass());
    EXPECT_EQ(ClassRegistry::shared().find("NSObject"), &NSObject::staticClass());
    EXPECT_EQ(ClassRegistry::shared().find("RuntimeTests.Missing"), nullptr);
    // The registry is keyed by registered names, so the bare C++ name finds nothing.
    EXPECT_EQ(ClassRegistry::shared().find("Gadget"), nullptr);
}

TEST(ClassBuilderTests, AllocatesInstancesOfTheClass)
{
    Id object = ClassRegistry::shared().find("RuntimeTests.DeluxeGadget")->allocate();

    ASSERT_TRUE(object);
    EXPECT_TRUE(object->isMemberOfClass(DeluxeGadget::staticClass()));
    // The allocator must make a real DeluxeGadget, not just an object tagged with its class.
    EXPECT_TRUE(std::dynamic_pointer_cast<DeluxeGadget>(object));
}

TEST(NSObjectTests, IsKindOfEveryClassAlongTheSuperclassChain)
{
    auto deluxe = std::make_shared<DeluxeGadget>();

    EXPECT_TRUE(deluxe->isKindOfClass(DeluxeGadget::staticClass()));
    EXPECT_TRUE(deluxe->isKindOfClass(Gadget::staticClass()));
    EXPECT_TRUE(deluxe->isKindOfClass(NSObject::staticClass()));
    EXPECT_FALSE(deluxe->isKindOfClass(Widget::staticClass()));
    EXPECT_TRUE(deluxe->isMemberOfClass(DeluxeGadget::staticClass()));
    EXPECT_FALSE(deluxe->isMemberOfClass(Gadget::staticClass()));
    EXPECT_FALSE(std::make_shared<Gadget>()->isKindOfClass(DeluxeGadget::staticClass()));
}

TEST(NSObjectTests, PerformSelectorPassesArgumentsAndAnswersResults)
{
    auto gadget = std::make_shared<DeluxeGadget>();
    auto first = std::make_shared<Widget>();
    auto second = std::make_shared<Widget>();

    // A method returning void answers null.
    Id picked = gadget->performSelector("pickFirst:second:", first, second);
    Id noReset = gadget->performSelector("reset");

    EXPECT_EQ(picked, second);
    EXPECT_EQ(noReset, nullptr);
    EXPECT_EQ(gadget->resets, 1);
    // A null argument passes through unchanged and comes back as the answer.
    EXPECT_EQ(gadget->performSelector("pickFirst:second:", first, nullptr), nullptr);
}

TEST(NSObjectTests, BooleanResultsAnswerNonNullForTrueAndNullForFalse)
{
    auto gadget = std::make_shared<Gadget>();
    auto held = std::make_shared<Widget>();
    gadget->handle = held;

    // A bool result becomes some non-null object for true and null for false.
    EXPECT_NE(gadget->performSelector("holdsWidget:", held), nullptr);
    EXPECT_EQ(gadget->performSelector("holdsWidget:", std::make_shared<Widget>()), nullptr);
    EXPECT_EQ(gadget->performSelector("holdsWidget:", nullptr), nullptr);
}

TEST(NSObjectTests, PerformSelectorHandsArgumentsToMembersTakingReferences)
{
    auto gadget = std::make_shared<Gadget>();
    auto widget = std::make_shared<Widget>();

    gadget->performSelector("keepWidget:", widget);

    EXPECT_EQ(gadget->kept, widget);
    // Two owners remain: the local widget and kept. Passing the argument to a member taking a
    // reference must leave no extra copy behind.
    EXPECT_EQ(widget.use_count(), 2);
}

TEST(NSObjectTests, RespondsToItsOwnAndInheritedSelectors)
{
    auto deluxe = std::make_shared<DeluxeGadget>();

    EXPECT_TRUE(deluxe->respondsToSelector("setKnob:"));
    EXPECT_TRUE(deluxe->respondsToSelector("holdsWidget:"));
    // Selectors match exactly, colon included.
    EXPECT_FALSE(deluxe->respondsToSelector("holdsWidget"));
    // knob is DeluxeGadget's own outlet, so a plain Gadget does not answer to it.
    EXPECT_FALSE(std::make_shared<Gadget>()->respondsToSelector("knob"));
}

TEST(NSObjectTests, KeyValueAccessGoesThroughOutlets)
{
    auto deluxe = std::make_shared<DeluxeGadget>();
    auto knob = std::make_shared<Widget>();
    auto lid = std::make_shared<Widget>();

    // setValueForKey answers true when the key names an outlet and stores the value in its member.
    EXPECT_TRUE(deluxe->setValueForKey(knob, "knob"));
    EXPECT_TRUE(deluxe->setValueForKey(lid, "lid"));

    EXPECT_EQ(deluxe->knob, knob);
    EXPECT_EQ(deluxe->lid, lid);
    EXPECT_EQ(deluxe->valueForKey("knob"), knob);
    EXPECT_EQ(deluxe->valueForKey("lid"), lid);
    // An outlet that was never set reads as null.
    EXPECT_EQ(deluxe->valueForKey("handle"), nullptr);
}

TEST(NSObjectTests, KeyValueAccessToAnUnknownKeyDoesNothing)
{
    auto gadget = std::make_shared<Gadget>();

    EXPECT_FALSE(gadget->setValueForKey(std::make_shared<Widget>(), "knob"));
    // "reset" names a method, not an outlet, so the call is refused without running it, and resets
    // stays 0.
    EXPECT_FALSE(gadget->setValueForKey(std::make_shared<Widget>(), "reset"));
    EXPECT_EQ(gadget->valueForKey("knob"), nullptr);
    EXPECT_EQ(gadget->resets, 0);
}

TEST(NSObjectDeathTest, UnrecognisedSelectorStopsTheProcess)
{
    // The "threadsafe" style runs the death statement in a freshly started process rather than a
    // plain fork.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    auto gadget = std::make_shared<Gadget>();

    EXPECT_DEATH(gadget->performSelector("knob"), "-\\[RuntimeTests.Gadget knob\\]: unrecognized selector sent to instance");
}

TEST(NSObjectDeathTest, WrongArgumentsStopTheProcess)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    auto gadget = std::make_shared<Gadget>();

    // The argument count must match the selector: "holdsWidget:" needs one and "reset" takes none.
    EXPECT_DEATH(gadget->performSelector("holdsWidget:"), "holdsWidget:\\]: sent with 0 arguments");
    EXPECT_DEATH(gadget->performSelector("reset", std::make_shared<Widget>()), "reset\\]: sent with 1 arguments");
    // setValueForKey goes through setHandle:, which checks the argument's class against the
    // outlet's, and a Gadget is not a Widget.
    EXPECT_DEATH(gadget->setValueForKey(std::make_shared<Gadget>(), "handle"),
        "setHandle:: argument of class RuntimeTests.Gadget has the wrong type");
}

TEST(ClassRegistryDeathTest, RegisteringANameTwiceStopsTheProcess)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Registers the class first, so the builder below is a second registration of the same name.
    Gadget::staticClass();

    EXPECT_DEATH(runtime::ClassBuilder<Gadget>("RuntimeTests.Gadget", &NSObject::staticClass()).registerClass(),
        "class RuntimeTests.Gadget registered twice");
}

} // namespace
