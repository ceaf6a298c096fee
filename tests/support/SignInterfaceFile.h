#pragma once

#include "sign-action-extension/SignActionViewController.h"
#include "tests/support/PrincipalViewControllerTesting.h"

#include <memory>

#ifndef LORVANE_SIGN_ACTION_EXTENSION_RESOURCES
#error "SignInterfaceFile.h reads the sign action extension's resources; the test program must define LORVANE_SIGN_ACTION_EXTENSION_RESOURCES"
#endif

namespace lorvane::testing {

// A sign action view controller made from the extension's own interface
// file, as the extension main makes it, its view not loaded yet.
inline std::shared_ptr<SignActionViewController> signActionViewControllerFromInterfaceFile()
{
    return controllerFromInterfaceFile<SignActionViewController>(LORVANE_SIGN_ACTION_EXTENSION_RESOURCES "/Base.lproj/MainInterface.storyboard");
}

} // namespace lorvane::testing
