#pragma once

#include "platform/uikit/UIButton.h"
#include "platform/uikit/UILabel.h"
#include "platform/uikit/UIView.h"

#include <functional>
#include <memory>
#include <string>

namespace lorvane {

// The eight views of the confirmation card, as a principal view controller's
// outlets hold them; every one must be connected.
struct CardOutlets {
    std::shared_ptr<uikit::UIView> viewContent;
    std::shared_ptr<uikit::UIButton> buttonBack;
    std::shared_ptr<uikit::UILabel> labelTitle;
    std::shared_ptr<uikit::UILabel> labelDescription;
    std::shared_ptr<uikit::UIView> viewSupportedTypes;
    std::shared_ptr<uikit::UILabel> labelSupportedTypes;
    std::shared_ptr<uikit::UIButton> buttonConfirm;
    std::shared_ptr<uikit::UIButton> buttonCancel;
};

// Gives the card its colours, corner radii, fonts and texts (from the main
// bundle's table); the description takes the selection text, asked for when
// the description is set. An unconnected outlet is a faulty interface file
// and stops the process naming it. Main thread only.
void styleConfirmationCard(const CardOutlets& outlets, const std::function<std::string()>& selectedFilesText);

// The card set-up both principal view controllers run while their view loads.
template<typename Controller>
void setupUI(Controller& controller)
{
    styleConfirmationCard({ controller.viewContent, controller.buttonBack, controller.labelTitle, controller.labelDescription,
                              controller.viewSupportedTypes, controller.labelSupportedTypes, controller.buttonConfirm, controller.buttonCancel },
        [&controller] { return controller.selectedFilesText(); });
}

} // namespace lorvane
