#pragma once

#include "platform/uikit/UIButton.h"
#include "platform/uikit/UILabel.h"
#include "platform/uikit/UIView.h"
#include "platform/uikit/UIViewController.h"
#include "support/AttachmentLoading.h"
#include "support/DocumentManagerAppGroupError.h"
#include "support/ExtensionUserDefaultsManager.h"
#include "support/SharedDataList.h"

#include <memory>
#include <string>
#include <vector>

namespace foundation {
class NSBundle;
class NSCoder;
class NSString;
class NSURL;
}

namespace lorvane {

// The host app's URL that a confirm opens once the files are handed over.
inline constexpr const char* hostAppURLString = "com.QuindleApp://edit";

// The PDF type the share extension accepts besides images.
const std::string& pdfTypeIdentifier();

class ShareViewController;
LoadCompletion<ShareViewController> pdfLoadCompletion(std::weak_ptr<ShareViewController> controller);

// The share extension's principal view controller: it shows the
// confirmation card, collects the offered images and PDFs, and hands them
// to the host app or cancels the request.
class ShareViewController final : public uikit::UIViewController {
    RUNTIME_OBJECT(ShareViewController)
public:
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
    SharedDataList sharedPdfData;

    runtime::Id initWithNibName(std::shared_ptr<foundation::NSString> nibName, std::shared_ptr<foundation::NSBundle> bundle) override;
    runtime::Id initWithCoder(std::shared_ptr<foundation::NSCoder> coder) override;

    void viewDidLoad() override;
    void setupUI();
    void loadSharedItems();
    std::string selectedFilesText() const;
    void closeExtension();
    bool openURL(std::shared_ptr<foundation::NSURL> url);

    // Actions; the sender is ignored. A confirm empties the shared
    // directory, writes the collected images, or else the collected PDFs,
    // and hands them to the host app when every file was written.
    void buttonConfirmTapped(runtime::Id sender);
    void buttonCancelTapped(runtime::Id sender);

    // The end of a confirm's save: with no errors, opens the host app and
    // completes the request; otherwise leaves the card open.
    void finishAfterSave(const std::vector<DocumentManagerAppGroupError>& errors);
};

} // namespace lorvane
