#pragma once

#include <string>

namespace uikit {
class UIViewController;
}

namespace lorvane {

// What the card's description says was offered: the plural text with the
// number of the first input item's attachments, whatever their types, when
// there are two or more; otherwise, and whenever they can't be counted, the
// singular text. Looked up in the main bundle.
std::string selectedFilesText(const uikit::UIViewController& controller);

} // namespace lorvane
