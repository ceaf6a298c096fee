#pragma once

#include "platform/foundation/NSError.h"
#include "platform/uikit/UIStoryboard.h"
#include "sign-action-extension/SignActionViewController.h"

#include <gtest/gtest.h>

#include <memory>

#ifndef LORVANE_SIGN_ACTION_EXTENSION_RESOURCES
#error "SignInterfaceFile.h reads the sign action extension's resources; the test program must define LORVANE_SIGN_ACTION_EXTENSION_RESOURCES"
#endif

namespace lorvane::testing {

// A sign action view controller made from the extension's own interface
// file, as the extension main makes it, its view not loaded yet.
inline std::shared_ptr<SignActionViewController> signActionViewControllerFromInterfaceFile()
{
    std::shared_ptr<foundation::NSError> error;
    auto storyboard = uikit::UIStoryboard::storyboardWithContentsOfFile(
        LORVANE_SIGN_ACTION_EXTENSION_RESOURCES "/Base.lproj/MainInterface.storyboard", &error);
    EXPECT_TRUE(storyboard) << (error ? error->localizedDescription() : "");
    if (!storyboard)
        return nullptr;
    auto controller = std::dynamic_pointer_cast<SignActionViewController>(storyboard->instantiateInitialViewController());
    EXPECT_TRUE(controller) << "the interface file's initial controller is no sign action view controller";
    return controller;
}

} // namespace lorvane::testing
