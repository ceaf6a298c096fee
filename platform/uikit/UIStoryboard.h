#pragma once

#include "platform/runtime/NSObject.h"

#include <filesystem>
#include <memory>
#include <string>

namespace foundation {
class NSBundle;
class NSError;
}

namespace uikit {

struct UIStoryboardDocument;
class UIViewController;

// Faults of interface files.
inline constexpr const char* UIStoryboardErrorDomain = "UIStoryboardErrorDomain";
// The bundle holds no interface file of the name.
inline constexpr long UIStoryboardFileNotFoundError = 1;
// The file can't be read, is not an interface file, or does not fit the classes it names.
inline constexpr long UIStoryboardFileInvalidError = 2;

// An interface file: view controllers with their views, outlets and actions.
//
//     <storyboard version="1" initialViewController="main">
//       <viewController id="main" customModule="Module" customClass="Controller">
//         <view id="root" frame="0 0 390 844">
//           <subviews>
//             <button id="ok" frame="..." accessibilityIdentifier="confirm">
//               <connections>
//                 <action selector="okTapped:" destination="main" eventType="touchUpInside"/>
//               </connections>
//             </button>
//           </subviews>
//         </view>
//         <connections><outlet property="buttonOk" destination="ok"/></connections>
//       </viewController>
//     </storyboard>
class UIStoryboard final : public runtime::NSObject {
    RUNTIME_OBJECT(UIStoryboard)
public:
    // "<name>.storyboard" among the bundle's resources. Null, with an error
    // whose description names the file and the fault, when it is missing or
    // does not fit the classes it names.
    static std::shared_ptr<UIStoryboard> storyboardWithName(const std::string& name, const foundation::NSBundle& bundle,
        std::shared_ptr<foundation::NSError>* error = nullptr);
    static std::shared_ptr<UIStoryboard> storyboardWithContentsOfFile(const std::filesystem::path& path,
        std::shared_ptr<foundation::NSError>* error = nullptr);

    explicit UIStoryboard(std::shared_ptr<const UIStoryboardDocument> document);

    // Main thread only. Allocates the initial controller's class and sends it
    // initWithCoder:; its view, outlets and actions come when the view loads.
    // Null when the controller's initialiser gives none.
    std::shared_ptr<UIViewController> instantiateInitialViewController();

    const std::filesystem::path& path() const;

private:
    std::shared_ptr<const UIStoryboardDocument> m_document;
};

} // namespace uikit
