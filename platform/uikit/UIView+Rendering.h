#pragma once

#include <filesystem>
#include <memory>

namespace foundation {
class NSError;
}

namespace uikit {

class UIView;

// Pictures are drawn at two pixels per point, as on a phone's screen.
inline constexpr int renderingPixelsPerPoint = 2;

// Main thread only. Draws the view and everything in it as a person would see
// it into a PNG file, replaced whole or not at all, and only a regular file or
// a new name: a device, a FIFO or a link at the path is refused, never
// replaced nor written through. The view's bounds fill
// the picture at renderingPixelsPerPoint, and what nothing covers stays
// transparent.
//
// Each view is drawn at its frame within its superview, subviews in order
// over it: its background colour, rounded by its layer's corner radius; its
// content (a label's text, a button's normal title); then its subviews. A
// layer that masks to bounds clips the content and subviews to that rounded
// shape. A layer's mask clips the view and everything in it: a CAShapeLayer
// to its path, in the view's own coordinates; a mask with no path lets
// nothing through.
//
// Labels wrap their text to their width, left-aligned and centred
// vertically, in their font (else the system font at 17 points) and text
// colour (else black); lines that do not fit the height are left out and the
// last shown ends in an ellipsis. Buttons centre their normal title on one
// line in the system font at 17 points and their normal title colour (else
// black).
//
// False, with an error in NSCocoaErrorDomain (when error is given), when the
// file cannot be written (a file-writing code, the path, and the system's
// reason or what stands there in the description) or the view makes no picture (it has no area,
// or is too large to draw).
[[nodiscard]] bool renderViewToPNG(const UIView& view, const std::filesystem::path& file, std::shared_ptr<foundation::NSError>* error = nullptr);

} // namespace uikit
