/*
 * Loads an interface document from a bundle or a file, and builds the document's initial scene.
 * Loading only parses. The views are built when the coder's closure is invoked with the
 * controller, which makes the root view tree through makeView, records each view by identifier,
 * and then sets the outlets on the controller by key. A load failure returns null, and also stores
 * an NSError in the storyboard domain when the caller passes a place for it.
 */
#include "platform/uikit/UIStoryboard.h"

#include "platform/foundation/NSBundle.h"
#include "platform/foundation/NSError.h"
#include "platform/foundation/NSThread.h"
#include "platform/runtime/ClassBuilder.h"
#include "platform/uikit/UIButton.h"
#include "platform/uikit/UIColor.h"
#include "platform/uikit/UILabel.h"
#include "platform/uikit/UIStoryboardCoder.h"
#include "platform/uikit/UIStoryboardDocument.h"
#include "platform/uikit/UIViewController.h"

#include <map>

namespace uikit {

namespace {

std::shared_ptr<foundation::NSError> storyboardError(long code, const std::string& message)
{
    return foundation::NSError::create(UIStoryboardErrorDomain, code,
        { { foundation::NSLocalizedDescriptionKey, message } });
}

std::shared_ptr<UIView> makeView(const UIStoryboardDocument::View& node, UIViewController& controller,
    std::map<std::string, std::shared_ptr<UIView>>& viewsByIdentifier)
{
    // The document decides the casts here: the node's class must be a view class, and text, a
    // title or actions appear only on labels, buttons and controls respectively.
    auto view = std::dynamic_pointer_cast<UIView>(node.cls->allocate());
    view->setFrame(node.frame);
    if (const auto& color = node.backgroundColor)
        view->setBackgroundColor(UIColor::initWithRed(color->red, color->green, color->blue, color->alpha));
    view->setAccessibilityIdentifier(node.accessibilityIdentifier);
    if (node.text)
        std::static_pointer_cast<UILabel>(view)->setText(*node.text);
    if (node.title)
        std::static_pointer_cast<UIButton>(view)->setTitle(*node.title, UIControlState::Normal);
    for (const UIStoryboardDocument::Action& action : node.actions)
        std::static_pointer_cast<UIControl>(view)->addTarget(controller.shared_from_this(), action.selector, action.events);
    for (const UIStoryboardDocument::View& subview : node.subviews)
        view->addSubview(makeView(subview, controller, viewsByIdentifier));
    // A view is recorded after its subviews, so when an identifier repeats, the view recorded last
    // keeps the entry.
    viewsByIdentifier[node.identifier] = view;
    return view;
}

} // namespace

const runtime::Class& UIStoryboard::staticClass()
{
    static const runtime::Class& cls = runtime::ClassBuilder<UIStoryboard>("UIStoryboard", &runtime::NSObject::staticClass())
                                           .registerClass();
    return cls;
}

UIStoryboard::UIStoryboard(std::shared_ptr<const UIStoryboardDocument> document)
    : m_document(std::move(document))
{
}

std::shared_ptr<UIStoryboard> UIStoryboard::storyboardWithName(const std::string& name, const foundation::NSBundle& bundle,
    std::shared_ptr<foundation::NSError>* error)
{
    auto path = bundle.pathForResource(name, "storyboard");
    if (!path) {
        if (error)
            *error = storyboardError(UIStoryboardFileNotFoundError, (bundle.bundlePath() / (name + ".storyboard")).string() + ": no such interface file in the bundle");
        return nullptr;
    }
    return storyboardWithContentsOfFile(*path, error);
}

std::shared_ptr<UIStoryboard> UIStoryboard::storyboardWithContentsOfFile(const std::filesystem::path& path,
    std::shared_ptr<foundation::NSError>* error)
{
    std::string message;
    auto document = UIStoryboardDocument::load(path, message);
    if (!document) {
        if (error)
            *error = storyboardError(UIStoryboardFileInvalidError, message);
        return nullptr;
    }
    return std::make_shared<UIStoryboard>(std::move(document));
}

std::shared_ptr<UIViewController> UIStoryboard::instantiateInitialViewController()
{
    MAIN_THREAD_ONLY();
    const UIStoryboardDocument::Scene& scene = m_document->scenes[m_document->initialScene];
    // The closure holds its own copy of the document pointer because scene refers into that
    // document's scene list.
    auto document = m_document;
    auto coder = std::make_shared<UIStoryboardCoder>([document, &scene](UIViewController& controller) {
        std::map<std::string, std::shared_ptr<UIView>> viewsByIdentifier;
        auto rootView = makeView(scene.rootView, controller, viewsByIdentifier);
        for (const UIStoryboardDocument::Outlet& outlet : scene.outlets)
            controller.setValueForKey(viewsByIdentifier.at(outlet.destination), outlet.property);
        return rootView;
    });
    runtime::Id allocated = scene.controllerClass->allocate();
    // A controller class that cannot allocate yields a null controller.
    if (!allocated)
        return nullptr;
    // Sends initWithCoder: through the runtime; a result that is not a view controller becomes
    // null after the cast.
    return std::dynamic_pointer_cast<UIViewController>(allocated->performSelector("initWithCoder:", coder));
}

const std::filesystem::path& UIStoryboard::path() const
{
    return m_document->path;
}

RUNTIME_REGISTER_CLASS(UIStoryboard)

} // namespace uikit
