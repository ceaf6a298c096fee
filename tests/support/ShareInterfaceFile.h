#pragma once

#include "share-extension/ShareViewController.h"
#include "tests/support/PrincipalViewControllerTesting.h"

#include <memory>

#ifndef LORVANE_SHARE_EXTENSION_RESOURCES
#error "ShareInterfaceFile.h reads the share extension's resources; the test program must define LORVANE_SHARE_EXTENSION_RESOURCES"
#endif

namespace lorvane::testing {

// A share view controller made from the extension's own interface file, as
// the extension main makes it, its view not loaded yet.
inline std::shared_ptr<ShareViewController> shareViewControllerFromInterfaceFile()
{
    return controllerFromInterfaceFile<ShareViewController>(LORVANE_SHARE_EXTENSION_RESOURCES "/Base.lproj/MainInterface.storyboard");
}

} // namespace lorvane::testing
