/*
 * Declares an immutable RGBA colour value: a factory for any colour, factories for opaque white
 * and fully transparent black, component getters, and an exact equality test.
 */
#pragma once

#include "platform/runtime/NSObject.h"

#include <memory>

namespace uikit {

// An RGBA colour, components from 0 to 1.
class UIColor final : public runtime::NSObject {
    RUNTIME_OBJECT(UIColor)
public:
    static std::shared_ptr<UIColor> initWithRed(double red, double green, double blue, double alpha);
    static std::shared_ptr<UIColor> whiteColor();
    static std::shared_ptr<UIColor> clearColor();

    // The constructor is public so std::make_shared in the factories can call it. Components are
    // stored exactly as given, without clamping.
    UIColor(double red, double green, double blue, double alpha);

    double red() const { return m_red; }
    double green() const { return m_green; }
    double blue() const { return m_blue; }
    double alpha() const { return m_alpha; }
    bool isEqual(const UIColor& other) const;

private:
    double m_red;
    double m_green;
    double m_blue;
    double m_alpha;
};

} // namespace uikit
