#pragma once

#include "platform/foundation/NSError.h"
#include "platform/uikit/UIStoryboard.h"
#include "share-extension/ShareViewController.h"

#include <gtest/gtest.h>

#include <memory>

#ifndef LORVANE_SHARE_EXTENSION_RESOURCES
#error "ShareInterfaceFile.h reads the share extension's resources; the test program must define LORVANE_SHARE_EXTENSION_RESOURCES"
#endif

namespace lorvane::testing {

// A share view controller made from the extension's own interface file, as
// the extension main makes it, its view not loaded yet.
inline std::shared_ptr<ShareViewController> shareViewControllerFromInterfaceFile()
{
    std::shared_ptr<foundation::NSError> error;
    auto storyboard = uikit::UIStoryboard::storyboardWithContentsOfFile(
        LORVANE_SHARE_EXTENSION_RESOURCES "/Base.lproj/MainInterface.storyboard", &error);
    EXPECT_TRUE(storyboard) << (error ? error->localizedDescription() : "");
    if (!storyboard)
        return nullptr;
    auto controller = std::dynamic_pointer_cast<ShareViewController>(storyboard->instantiateInitialViewController());
    EXPECT_TRUE(controller) << "the interface file's initial controller is no share view controller";
    return controller;
}

} // namespace lorvane::testing
