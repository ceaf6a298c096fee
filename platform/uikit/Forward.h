/*
 * Declares the uikit classes by name, so headers can refer to them without their definitions.
 */
#pragma once

namespace uikit {

class CALayer;
class CAShapeLayer;
class CGPath;
class UIApplication;
class UIBezierPath;
class UIButton;
class UIColor;
class UIControl;
class UIFont;
class UILabel;
class UIResponder;
class UIStoryboard;
class UIView;
class UIViewController;
class UIWindow;

} // namespace uikit
