#pragma once

#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/NSData.h"
#include "platform/foundation/NSError.h"
#include "platform/foundation/NSURL.h"
#include "support/SharedDataList.h"

#include <memory>
#include <utility>

namespace lorvane {

// Reads the whole resource at the delivered URL and appends its bytes to the
// controller's target list. The load's error is not looked at: an item that
// comes with one is still used. No item, an item that is not a URL, or a
// resource that can't be read adds nothing, silently: the user sees the card,
// and there is nobody to tell.
template<typename Controller>
void appendLoadedFile(const runtime::Id& item, const std::shared_ptr<foundation::NSError>& /* error */,
    const std::weak_ptr<Controller>& weakController, SharedDataList Controller::*target)
{
    auto url = std::dynamic_pointer_cast<foundation::NSURL>(item);
    if (!url)
        return;
    // Read before the controller is looked up, so a controller that goes
    // meanwhile is never kept alive by a slow read.
    std::shared_ptr<const foundation::NSData> data = foundation::NSData::dataWithContentsOfURL(*url);
    if (!data)
        return;
    std::shared_ptr<Controller> controller = weakController.lock();
    if (!controller)
        return;
    ((*controller).*target).append(std::move(data));
    // This may be the last reference, and a controller with its views must be
    // let go of on the main thread.
    foundation::DispatchQueue::main().async([controller = std::move(controller)] { });
}

// The completion of one load: its own weak reference to the controller and
// the list it fills.
template<typename Controller>
class LoadCompletion {
public:
    LoadCompletion(std::weak_ptr<Controller> controller, SharedDataList Controller::*target)
        : m_controller(std::move(controller))
        , m_target(target)
    {
    }

    void operator()(runtime::Id item, std::shared_ptr<foundation::NSError> error) const
    {
        appendLoadedFile(item, error, m_controller, m_target);
    }

private:
    std::weak_ptr<Controller> m_controller;
    SharedDataList Controller::*m_target;
};

template<typename Controller>
LoadCompletion<Controller> imageLoadCompletion(std::weak_ptr<Controller> controller)
{
    return { std::move(controller), &Controller::sharedImageData };
}

} // namespace lorvane
