/*
 * Plain point, size and rectangle values with memberwise equality, and every field starting at
 * zero.
 */
#pragma once

namespace uikit {

struct CGPoint {
    double x = 0;
    double y = 0;
    bool operator==(const CGPoint&) const = default;
};

struct CGSize {
    double width = 0;
    double height = 0;
    bool operator==(const CGSize&) const = default;
};

struct CGRect {
    CGPoint origin;
    CGSize size;
    bool operator==(const CGRect&) const = default;
};

} // namespace uikit
