/*
 * Reads an interface file into a UIStoryboardDocument and checks it against the runtime's
 * registered classes. load() reads the file with a size bound, parses the XML, then walks each
 * viewController element with a fresh Parser. The Parser resolves controller and view classes,
 * gathers views recursively along with their actions, and finally matches the scene's outlets
 * against the views it recorded. Any fault throws LoadError through fail(), so the first fault
 * ends the whole load, and load() turns it into a message prefixed with the path.
 */
#include "platform/uikit/UIStoryboardDocument.h"

#include "platform/foundation/RegularFileReading.h"
#include "platform/runtime/Class.h"
#include "platform/runtime/ClassRegistry.h"
#include "platform/uikit/UIButton.h"
#include "platform/uikit/UILabel.h"
#include "platform/uikit/UIView.h"
#include "platform/uikit/UIViewController.h"

#include <pugixml.hpp>

#include <cstring>
#include <map>
#include <set>
#include <sstream>

namespace uikit {

namespace {

// Far more than any card needs.
constexpr size_t maximumInterfaceFileBytes = size_t(4) << 20;

// Thrown inside the parser only; load() turns it into its error message.
struct LoadError {
    // Carries the fault text without the path; load() adds the path when it catches this.
    std::string message;
};

// The root view counts as depth 1, so a root may hold subviews down to 63 levels below it.
constexpr int maximumViewDepth = 64;

// Each check below calls this, so parsing stops at the first fault found.
[[noreturn]] void fail(std::string message)
{
    throw LoadError { std::move(message) };
}

// The transparent comparator lets lookups use a node's const char* name without building a
// std::string. Only these three element names are accepted as views.
const std::map<std::string, const runtime::Class*, std::less<>>& viewElementClasses()
{
    static const std::map<std::string, const runtime::Class*, std::less<>> classes {
        { "view", &UIView::staticClass() },
        { "label", &UILabel::staticClass() },
        { "button", &UIButton::staticClass() },
    };
    return classes;
}

// An unknown name gives nullopt; parseAction turns that into a fault.
std::optional<UIControlEvents> controlEventsNamed(std::string_view name)
{
    static const std::map<std::string, UIControlEvents, std::less<>> events {
        { "touchDown", UIControlEvents::TouchDown },
        { "touchUpInside", UIControlEvents::TouchUpInside },
        { "valueChanged", UIControlEvents::ValueChanged },
        { "primaryActionTriggered", UIControlEvents::PrimaryActionTriggered },
    };
    auto found = events.find(name);
    return found == events.end() ? std::nullopt : std::optional(found->second);
}

// Rejects the node if it carries any attribute that is not in the allowed list, so a mistyped
// attribute name is reported rather than ignored.
void expectOnlyAttributes(const pugi::xml_node& node, std::initializer_list<std::string_view> allowed)
{
    for (const pugi::xml_attribute& attribute : node.attributes()) {
        bool known = false;
        for (std::string_view name : allowed)
            known = known || name == attribute.name();
        if (!known)
            fail(std::string("unknown attribute '") + attribute.name() + "' on <" + node.name() + ">");
    }
}

// An attribute that is present but empty is treated the same as a missing one.
std::string requiredAttribute(const pugi::xml_node& node, const char* name)
{
    pugi::xml_attribute attribute = node.attribute(name);
    if (!attribute || !*attribute.value())
        fail(std::string("<") + node.name() + "> needs a '" + name + "' attribute");
    return attribute.value();
}

// A missing frame gives a zero rectangle. For example, "0 0 390 844" gives origin (0, 0) and size
// 390 by 844. "0 0 390" fails the read, and "0 0 390 844 1" fails because a fifth token is read
// into rest. The origin may be negative, but the size may not.
CGRect parseFrame(const pugi::xml_node& node)
{
    pugi::xml_attribute attribute = node.attribute("frame");
    if (!attribute)
        return {};
    std::istringstream input(attribute.value());
    CGRect frame;
    input >> frame.origin.x >> frame.origin.y >> frame.size.width >> frame.size.height;
    std::string rest;
    if (input.fail() || (input >> rest) || frame.size.width < 0 || frame.size.height < 0)
        fail(std::string("frame '") + attribute.value() + "' of '" + node.attribute("id").value() + "' is not four numbers x y width height");
    return frame;
}

// "red green blue alpha", each from 0 to 1.
std::optional<UIStoryboardDocument::Color> parseColor(const pugi::xml_node& node)
{
    // A missing attribute leaves the view without a background colour, which is different from
    // transparent black.
    pugi::xml_attribute attribute = node.attribute("backgroundColor");
    if (!attribute)
        return std::nullopt;
    std::istringstream input(attribute.value());
    UIStoryboardDocument::Color color;
    input >> color.red >> color.green >> color.blue >> color.alpha;
    std::string rest;
    auto inRange = [](double component) { return component >= 0 && component <= 1; };
    if (input.fail() || (input >> rest) || !inRange(color.red) || !inRange(color.green) || !inRange(color.blue) || !inRange(color.alpha))
        fail(std::string("backgroundColor '") + attribute.value() + "' of '" + node.attribute("id").value()
            + "' is not four numbers from 0 to 1: red green blue alpha");
    return color;
}

// Looks up the class by its full registered name; a module-qualified name must match the registry
// exactly.
const runtime::Class& classNamed(const std::string& name)
{
    const runtime::Class* cls = runtime::ClassRegistry::shared().find(name);
    if (!cls)
        fail("unknown class '" + name + "'");
    return *cls;
}

// Reads one view controller's scene.
class Parser {
public:
    // One Parser is made per scene. The scene identifier is kept so that actions must target it
    // and view identifiers can't reuse it.
    explicit Parser(std::string sceneIdentifier)
        : m_sceneIdentifier(std::move(sceneIdentifier))
    {
    }

    UIStoryboardDocument::Scene parseScene(const pugi::xml_node& node)
    {
        expectOnlyAttributes(node, { "id", "customClass", "customModule" });
        UIStoryboardDocument::Scene scene;
        scene.identifier = requiredAttribute(node, "id");
        std::string className = requiredAttribute(node, "customClass");
        // A module prefixes the class name. For example, customModule="Module" with
        // customClass="Controller" looks up "Module.Controller".
        if (const char* module = node.attribute("customModule").value(); *module)
            className = std::string(module) + "." + className;
        scene.controllerClass = &classNamed(className);
        if (!scene.controllerClass->isSubclassOf(UIViewController::staticClass()))
            fail("class '" + className + "' is not a view controller");
        // Kept for parseAction, which checks each action's selector against the controller's
        // methods.
        m_controllerClass = scene.controllerClass;
        // View identifiers are only unique within one scene, so the map must hold only this
        // scene's views for checkOutlets.
        m_viewClasses.clear();

        bool hasView = false;
        for (const pugi::xml_node& child : node.children()) {
            if (child.type() != pugi::node_element)
                continue;
            // Outlets are collected first. Then any element other than outlet fails, while text
            // and comment nodes pass.
            if (std::strcmp(child.name(), "connections") == 0) {
                for (const pugi::xml_node& connection : child.children("outlet"))
                    scene.outlets.push_back(parseOutlet(connection));
                if (child.find_child([](const pugi::xml_node& n) { return n.type() == pugi::node_element && std::strcmp(n.name(), "outlet") != 0; }))
                    fail("the connections of '" + scene.identifier + "' may hold only <outlet> elements");
            } else if (viewElementClasses().contains(child.name()) && !hasView) {
                scene.rootView = parseView(child);
                hasView = true;
            } else {
                fail(std::string("unexpected <") + child.name() + "> in view controller '" + scene.identifier + "'");
            }
        }
        if (!hasView)
            fail("view controller '" + scene.identifier + "' has no view");
        // Runs only after the whole view tree is read, because an outlet may name a view anywhere
        // in the tree.
        checkOutlets(scene);
        return scene;
    }

private:
    UIStoryboardDocument::View parseView(const pugi::xml_node& node, int depth = 1)
    {
        // Loading and drawing recurse through the views; a bound keeps a
        // faulty file from exhausting the stack.
        if (depth > maximumViewDepth)
            fail("views are nested more than " + std::to_string(maximumViewDepth) + " deep");
        expectOnlyAttributes(node, { "id", "customClass", "frame", "backgroundColor", "accessibilityIdentifier", "text", "title" });
        UIStoryboardDocument::View view;
        view.identifier = requiredAttribute(node, "id");
        // The caller has already checked that the element name is a view element, so find never
        // returns end here.
        const runtime::Class& elementClass = *viewElementClasses().find(node.name())->second;
        view.cls = &elementClass;
        // A custom class must derive from the element's class and be allocatable. For example, a
        // UILabel subclass on a button element fails.
        if (const char* customClass = node.attribute("customClass").value(); *customClass) {
            view.cls = &classNamed(customClass);
            if (!view.cls->isSubclassOf(elementClass))
                fail(std::string("class '") + customClass + "' of '" + view.identifier + "' is not a kind of " + elementClass.name());
            if (!view.cls->canAllocate())
                fail(std::string("class '") + customClass + "' cannot be instantiated");
        }
        // The check fails on a duplicate within the scene, and also when a view takes the
        // controller's own identifier, which actions use as their destination.
        if (!m_viewClasses.emplace(view.identifier, view.cls).second || view.identifier == m_sceneIdentifier)
            fail("identifier '" + view.identifier + "' is used twice");
        view.frame = parseFrame(node);
        view.backgroundColor = parseColor(node);
        // A missing attribute yields an empty string here, not a fault.
        view.accessibilityIdentifier = node.attribute("accessibilityIdentifier").value();
        // text is allowed only on labels and title only on buttons; custom subclasses of these
        // pass.
        if (pugi::xml_attribute text = node.attribute("text")) {
            if (!view.cls->isSubclassOf(UILabel::staticClass()))
                fail("'" + view.identifier + "' is not a label and can't have a text");
            view.text = text.value();
        }
        if (pugi::xml_attribute title = node.attribute("title")) {
            if (!view.cls->isSubclassOf(UIButton::staticClass()))
                fail("'" + view.identifier + "' is not a button and can't have a title");
            view.title = title.value();
        }

        for (const pugi::xml_node& child : node.children()) {
            if (child.type() != pugi::node_element)
                continue;
            if (std::strcmp(child.name(), "subviews") == 0) {
                for (const pugi::xml_node& subview : child.children()) {
                    if (subview.type() != pugi::node_element)
                        continue;
                    if (!viewElementClasses().contains(subview.name()))
                        fail(std::string("unknown view element <") + subview.name() + ">");
                    view.subviews.push_back(parseView(subview, depth + 1));
                }
            } else if (std::strcmp(child.name(), "connections") == 0) {
                // Only controls may carry connections, and those connections may hold only action
                // elements.
                if (!view.cls->isSubclassOf(UIControl::staticClass()))
                    fail("'" + view.identifier + "' is not a control and can't send actions");
                for (const pugi::xml_node& connection : child.children()) {
                    if (connection.type() != pugi::node_element)
                        continue;
                    if (std::strcmp(connection.name(), "action") != 0)
                        fail(std::string("unexpected <") + connection.name() + "> in the connections of '" + view.identifier + "'");
                    // The view's class is already resolved at this point, so parseAction can check
                    // the sender's type against the method.
                    view.actions.push_back(parseAction(connection, view));
                }
            } else {
                fail(std::string("unexpected <") + child.name() + "> in '" + view.identifier + "'");
            }
        }
        return view;
    }

    UIStoryboardDocument::Action parseAction(const pugi::xml_node& node, const UIStoryboardDocument::View& sender)
    {
        const std::string& source = sender.identifier;
        expectOnlyAttributes(node, { "selector", "destination", "eventType" });
        std::string selector = requiredAttribute(node, "selector");
        std::string destination = requiredAttribute(node, "destination");
        // Every action must target its own scene's controller; no other destination is accepted.
        if (destination != m_sceneIdentifier)
            fail("action '" + selector + "' of '" + source + "' must target its view controller '" + m_sceneIdentifier + "'");
        const runtime::Method* method = m_controllerClass->findMethod(selector);
        if (!method)
            fail("class '" + m_controllerClass->name() + "' has no action '" + selector + "'");
        // An action takes the sender and gives nothing back; anything else
        // would stop the program at the first tap rather than here.
        if (method->typeEncoding != "v@:@")
            fail("'" + selector + "' of class '" + m_controllerClass->name() + "' is not an action taking a sender");
        // When the method declares a sender class, the control's class must be that class or a
        // subclass of it. For example, a method taking a UIButton refuses a plain UIControl
        // subclass.
        if (!method->argumentClasses.empty() && !sender.cls->isSubclassOf(method->argumentClasses[0]()))
            fail("'" + selector + "' of class '" + m_controllerClass->name() + "' does not take a " + sender.cls->name() + " as its sender");
        // When eventType is missing, the action fires on touchUpInside.
        std::string eventName = node.attribute("eventType") ? node.attribute("eventType").value() : "touchUpInside";
        auto events = controlEventsNamed(eventName);
        if (!events)
            fail("unknown event type '" + eventName + "' for action '" + selector + "'");
        return { selector, *events };
    }

    UIStoryboardDocument::Outlet parseOutlet(const pugi::xml_node& node)
    {
        expectOnlyAttributes(node, { "property", "destination" });
        // Only presence is checked here; checkOutlets validates the property and the destination
        // once the scene is read.
        return { requiredAttribute(node, "property"), requiredAttribute(node, "destination") };
    }

    void checkOutlets(const UIStoryboardDocument::Scene& scene)
    {
        // Records the property names already wired, so that a second connection to the same
        // property is refused.
        std::set<std::string> connected;
        for (const UIStoryboardDocument::Outlet& outlet : scene.outlets) {
            const runtime::Property* property = scene.controllerClass->findProperty(outlet.property);
            if (!property || !property->isOutlet)
                fail("class '" + scene.controllerClass->name() + "' has no outlet '" + outlet.property + "'");
            if (!connected.insert(outlet.property).second)
                fail("outlet '" + outlet.property + "' is connected twice");
            auto destination = m_viewClasses.find(outlet.destination);
            if (destination == m_viewClasses.end())
                fail("outlet '" + outlet.property + "' names no view '" + outlet.destination + "'");
            // The view's class must match the class the property declares. For example, an outlet
            // typed UILabel can't point at a UIButton.
            const runtime::Class* expected = runtime::ClassRegistry::shared().find(property->className);
            if (!expected || !destination->second->isSubclassOf(*expected))
                fail("outlet '" + outlet.property + "' needs a " + property->className + ", not the "
                    + destination->second->name() + " '" + outlet.destination + "'");
        }
        // The reverse check: every outlet the controller class declares needs a connection in the
        // file.
        for (const runtime::Property* outlet : scene.controllerClass->outlets()) {
            if (!connected.contains(outlet->name))
                fail("outlet '" + outlet->name + "' of class '" + scene.controllerClass->name() + "' is not connected");
        }
    }

    // The identifier of the controller; actions must use it as their destination.
    std::string m_sceneIdentifier;
    const runtime::Class* m_controllerClass = nullptr;
    // Maps each view identifier in the current scene to its resolved class, for the duplicate
    // check and the outlet checks.
    std::map<std::string, const runtime::Class*> m_viewClasses;
};

} // namespace

std::shared_ptr<const UIStoryboardDocument> UIStoryboardDocument::load(const std::filesystem::path& path, std::string& errorMessage)
{
    // Read first, bounded, so that a FIFO or a huge file in a bundle can't
    // hold the extension's start or exhaust its memory.
    auto read = foundation::readRegularFile(path, maximumInterfaceFileBytes);
    // Read faults return at once, before any parsing starts; the message includes the size limit.
    if (auto* fault = std::get_if<foundation::RegularFileFault>(&read)) {
        errorMessage = path.string() + ": cannot be read: " + fault->description(maximumInterfaceFileBytes);
        return nullptr;
    }
    // Any other outcome of the read holds the file's bytes.
    const foundation::NSData::Bytes& bytes = std::get<foundation::NSData::Bytes>(read);
    pugi::xml_document xml;
    pugi::xml_parse_result parsed = xml.load_buffer(bytes.data(), bytes.size());
    if (!parsed) {
        // The offset is in bytes from the start of the file.
        errorMessage = path.string() + ": malformed XML at offset " + std::to_string(parsed.offset) + ": " + parsed.description();
        return nullptr;
    }

    // Only LoadError is caught here; faults of other kinds pass out of load().
    try {
        pugi::xml_node root = xml.document_element();
        if (std::strcmp(root.name(), "storyboard") != 0)
            fail(std::string("the root element is <") + root.name() + ">, not <storyboard>");
        // version is allowed but not read.
        expectOnlyAttributes(root, { "version", "initialViewController" });
        std::string initial = requiredAttribute(root, "initialViewController");

        auto document = std::make_shared<UIStoryboardDocument>();
        document->path = path;
        std::set<std::string> sceneIdentifiers;
        for (const pugi::xml_node& child : root.children()) {
            if (child.type() != pugi::node_element)
                continue;
            if (std::strcmp(child.name(), "viewController") != 0)
                fail(std::string("unexpected <") + child.name() + "> in <storyboard>");
            // The scene's id is passed before parseScene validates it, and parseScene rejects a
            // missing id before the Parser uses it.
            Parser parser(child.attribute("id").value());
            UIStoryboardDocument::Scene scene = parser.parseScene(child);
            // Scene identifiers must be unique across the file. View identifiers need only be
            // unique within their own scene.
            if (!sceneIdentifiers.insert(scene.identifier).second)
                fail("identifier '" + scene.identifier + "' is used twice");
            document->scenes.push_back(std::move(scene));
        }
        bool found = false;
        // Because scene identifiers are unique, at most one scene matches, and initialScene is set
        // to its index.
        for (size_t index = 0; index < document->scenes.size(); ++index) {
            if (document->scenes[index].identifier == initial) {
                document->initialScene = index;
                found = true;
            }
        }
        if (!found)
            fail("the initial view controller '" + initial + "' is not in the file");
        return document;
    } catch (const LoadError& error) {
        // Each message starts with the path. For example, a file with no initialViewController
        // gives the path, a colon, then "<storyboard> needs a 'initialViewController' attribute".
        errorMessage = path.string() + ": " + error.message;
        return nullptr;
    }
}

} // namespace uikit
