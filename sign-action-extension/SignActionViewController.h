#pragma once

#include "platform/foundation/Forward.h"
#include "platform/uikit/UIButton.h"
#include "platform/uikit/UILabel.h"
#include "platform/uikit/UIView.h"
#include "platform/uikit/UIViewController.h"
#include "support/ExtensionUserDefaultsManager.h"
#include "support/SharedDataList.h"

#include <memory>
#include <string>

namespace lorvane {

// The sign action extension's principal view controller: it shows the same
// confirmation card as the share extension, collects the offered images, and
// hands them to the host app through the app group's user defaults, or
// cancels the request.
class SignActionViewController final : public uikit::UIViewController {
    RUNTIME_OBJECT(SignActionViewController)
public:
    // The host app's URL that a confirm opens once the images are stored.
    static constexpr const char* hostAppURLString = "com.QuindleApp://sign";
    // Where in the app group's user defaults the host app finds the images.
    static constexpr const char* sharedImageDataKey = "sharedImageData";

    // Outlets, connected by the interface file when the view loads.
    std::shared_ptr<uikit::UIView> viewContent;
    std::shared_ptr<uikit::UIButton> buttonBack;
    std::shared_ptr<uikit::UILabel> labelTitle;
    std::shared_ptr<uikit::UILabel> labelDescription;
    std::shared_ptr<uikit::UIView> viewSupportedTypes;
    std::shared_ptr<uikit::UILabel> labelSupportedTypes;
    std::shared_ptr<uikit::UIButton> buttonConfirm;
    std::shared_ptr<uikit::UIButton> buttonCancel;

    // Taking the shared manager opens the app group's user-defaults suite on
    // the first construction in the process.
    const std::shared_ptr<ExtensionUserDefaultsManager> userDefaults = ExtensionUserDefaultsManager::shared();
    SharedDataList sharedImageData;

    runtime::Id initWithNibName(std::shared_ptr<foundation::NSString> nibName, std::shared_ptr<foundation::NSBundle> bundle) override;
    runtime::Id initWithCoder(std::shared_ptr<foundation::NSCoder> coder) override;

    void viewDidLoad() override;
    void setupUI();
    // Loads the image attachments only; anything else is skipped.
    void loadSharedItems();
    std::string selectedFilesText() const;
    void closeExtension();
    bool openURL(std::shared_ptr<foundation::NSURL> url);

    // Actions; the sender is ignored. A confirm stores the images collected so
    // far in the suite, replacing what an earlier confirm left, then opens the
    // host app and completes the request, also with no images and also
    // without a suite. A store that does not reach the suite's file (the
    // suite's lock is waited for at most the suite's lockTimeout()) is said
    // on stderr and leaves the card open, opening nothing. Should the host
    // app's URL not parse, it stops after the store and leaves the card open.
    void buttonConfirmTapped(runtime::Id sender);
    void buttonCancelTapped(runtime::Id sender);
};

} // namespace lorvane
