#pragma once

namespace uikit {

class CALayer;
class UIApplication;
class UIButton;
class UIColor;
class UIControl;
class UILabel;
class UIResponder;
class UIStoryboard;
class UIView;
class UIViewController;
class UIWindow;

} // namespace uikit
