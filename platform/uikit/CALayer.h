/*
 * Holds a view layer's corner radius, clipping flag and optional mask layer as plain state with
 * getters and setters. A fresh layer has radius zero, no clipping and no mask, and create() makes
 * one on the heap.
 */
#pragma once

#include "platform/runtime/NSObject.h"
#include "platform/uikit/CGGeometry.h"

#include <memory>

namespace uikit {

// The layer behind a view: its corner radius, clipping and mask.
class CALayer : public runtime::NSObject {
    RUNTIME_OBJECT(CALayer)
public:
    static std::shared_ptr<CALayer> create() { return std::make_shared<CALayer>(); }

    double cornerRadius() const { return m_cornerRadius; }
    void setCornerRadius(double radius) { m_cornerRadius = radius; }
    bool masksToBounds() const { return m_masksToBounds; }
    void setMasksToBounds(bool masks) { m_masksToBounds = masks; }
    const std::shared_ptr<CALayer>& mask() const { return m_mask; }
    // The mask is held through a shared pointer, so one mask layer can be shared by several
    // layers.
    void setMask(std::shared_ptr<CALayer> mask) { m_mask = std::move(mask); }

private:
    double m_cornerRadius = 0;
    bool m_masksToBounds = false;
    std::shared_ptr<CALayer> m_mask;
};

} // namespace uikit
