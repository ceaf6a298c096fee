#pragma once

#include "platform/runtime/ClassBuilder.h"
#include "platform/uikit/UIViewController.h"

#include <string>

namespace lorvane {

// What the runtime sees of an extension's principal view controller: the
// card's eight outlets, then the methods the platform and the interface file
// call. Both extensions' controllers have this shape.
template<typename Controller>
runtime::ClassBuilder<Controller> principalViewControllerClass(std::string qualifiedName)
{
    runtime::ClassBuilder<Controller> builder(std::move(qualifiedName), &uikit::UIViewController::staticClass());
    builder.allocator([] { return std::make_shared<Controller>(); })
        .outlet("viewContent", &Controller::viewContent)
        .outlet("buttonBack", &Controller::buttonBack)
        .outlet("labelTitle", &Controller::labelTitle)
        .outlet("labelDescription", &Controller::labelDescription)
        .outlet("viewSupportedTypes", &Controller::viewSupportedTypes)
        .outlet("labelSupportedTypes", &Controller::labelSupportedTypes)
        .outlet("buttonConfirm", &Controller::buttonConfirm)
        .outlet("buttonCancel", &Controller::buttonCancel)
        .method("viewDidLoad", &Controller::viewDidLoad)
        .method("openURL:", &Controller::openURL)
        .method("buttonConfirmTapped:", &Controller::buttonConfirmTapped)
        .method("buttonCancelTapped:", &Controller::buttonCancelTapped)
        .method("initWithNibName:bundle:", &Controller::initWithNibName)
        .method("initWithCoder:", &Controller::initWithCoder)
        .instanceVariable("userDefaults")
        .instanceVariable("sharedImageData");
    return builder;
}

} // namespace lorvane
