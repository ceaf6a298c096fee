/*
 * Keeps a PNG open as a cairo image surface for the object's lifetime and reads pixels straight
 * from it. A file that fails to load is reported once through gtest and afterwards behaves as a
 * zero-size picture. at() flushes the surface, finds the row by stride, and undoes
 * premultiplication, forcing alpha to 255 for any format other than ARGB32.
 */
#pragma once

#include <cairo.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>

namespace lorvane::testing {

// One pixel of a picture, each channel 0 to 255, not premultiplied.
struct Pixel {
    int red = 0;
    int green = 0;
    int blue = 0;
    int alpha = 0;
};

// A PNG file read back for pixel tests.
class RenderedPicture {
public:
    explicit RenderedPicture(const std::filesystem::path& file)
        : m_surface(cairo_image_surface_create_from_png(file.c_str()))
    {
        // This is only an EXPECT, so the object still exists for a bad file, and every accessor
        // guards on isValid().
        EXPECT_EQ(cairo_surface_status(m_surface), CAIRO_STATUS_SUCCESS) << file << " is not a PNG picture";
    }
    ~RenderedPicture() { cairo_surface_destroy(m_surface); }
    // Copying is disabled because a copy would destroy the same surface twice.
    RenderedPicture(const RenderedPicture&) = delete;
    RenderedPicture& operator=(const RenderedPicture&) = delete;

    bool isValid() const { return cairo_surface_status(m_surface) == CAIRO_STATUS_SUCCESS; }
    int width() const { return isValid() ? cairo_image_surface_get_width(m_surface) : 0; }
    int height() const { return isValid() ? cairo_image_surface_get_height(m_surface) : 0; }

    // The pixel at (x, y) in pixels; a transparent one outside the picture.
    Pixel at(int x, int y) const
    {
        if (!isValid() || x < 0 || y < 0 || x >= width() || y >= height())
            return {};
        cairo_surface_flush(m_surface);
        // y is multiplied by the stride rather than the width, because rows may be padded.
        const unsigned char* row = cairo_image_surface_get_data(m_surface) + y * cairo_image_surface_get_stride(m_surface);
        uint32_t argb = reinterpret_cast<const uint32_t*>(row)[x];
        Pixel pixel;
        pixel.alpha = static_cast<int>(argb >> 24);
        if (cairo_image_surface_get_format(m_surface) != CAIRO_FORMAT_ARGB32)
            pixel.alpha = 255;
        auto unpremultiplied = [&](uint32_t channel) {
            // Rounded division: channel 64 at alpha 128 gives (16320+64)/128 = 128.
            return pixel.alpha == 0 ? 0 : static_cast<int>((channel * 255 + pixel.alpha / 2) / static_cast<uint32_t>(pixel.alpha));
        };
        pixel.red = unpremultiplied((argb >> 16) & 0xff);
        pixel.green = unpremultiplied((argb >> 8) & 0xff);
        pixel.blue = unpremultiplied(argb & 0xff);
        return pixel;
    }

private:
    cairo_surface_t* m_surface;
};

} // namespace lorvane::testing
