/*
 * Loads a PNG through cairo into a copy of its 32-bit pixel words, so tests can query single
 * pixels after the cairo surface is gone. load() accepts only ARGB32 and RGB24 surfaces, copies
 * each row without the stride padding, and records whether the picture had no alpha. pixel() then
 * unpacks the word and undoes cairo's premultiplication.
 */
#pragma once

#include <cairo/cairo.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

namespace lorvane::testing {

struct Pixel {
    int red = 0;  // 0 to 255, not premultiplied
    int green = 0;
    int blue = 0;
    int alpha = 0;
};

inline std::ostream& operator<<(std::ostream& out, const Pixel& pixel)
{
    return out << "rgba(" << pixel.red << ", " << pixel.green << ", " << pixel.blue << ", " << pixel.alpha << ")";
}

// A PNG file's pixels, read with cairo, for pixel tests.
class PNGImage {
public:
    // Null when the file is not a PNG that cairo can read.
    static std::optional<PNGImage> load(const std::filesystem::path& file)
    {
        cairo_surface_t* surface = cairo_image_surface_create_from_png(file.c_str());
        std::optional<PNGImage> image;
        // A picture with no transparent pixel is saved, and so read back, without alpha.
        const cairo_format_t format = cairo_surface_status(surface) == CAIRO_STATUS_SUCCESS ? cairo_image_surface_get_format(surface) : CAIRO_FORMAT_INVALID;
        // An error surface gives CAIRO_FORMAT_INVALID above, so a failed read leaves image empty.
        if (format == CAIRO_FORMAT_ARGB32 || format == CAIRO_FORMAT_RGB24) {
            // The surface is flushed before its data is read directly, so any pending drawing has
            // reached memory.
            cairo_surface_flush(surface);
            image = PNGImage(cairo_image_surface_get_width(surface), cairo_image_surface_get_height(surface), format == CAIRO_FORMAT_RGB24);
            const unsigned char* data = cairo_image_surface_get_data(surface);
            const int stride = cairo_image_surface_get_stride(surface);
            for (int y = 0; y < image->m_height; ++y) {
                // Rows are stride bytes apart, which may be more than width times four, so each
                // row is addressed on its own.
                const auto* row = reinterpret_cast<const uint32_t*>(data + static_cast<std::ptrdiff_t>(y) * stride);
                image->m_pixels.insert(image->m_pixels.end(), row, row + image->m_width);
            }
        }
        // The surface is destroyed on every path, including an error surface, because the pixels
        // have already been copied.
        cairo_surface_destroy(surface);
        return image;
    }

    int width() const { return m_width; }
    int height() const { return m_height; }

    Pixel pixel(int x, int y) const
    {
        if (x < 0 || y < 0 || x >= m_width || y >= m_height)
            throw std::out_of_range("pixel " + std::to_string(x) + ", " + std::to_string(y) + " is outside the picture");
        // Cairo keeps premultiplied ARGB in native-endian 32-bit words.
        uint32_t word = m_pixels[static_cast<size_t>(y) * static_cast<size_t>(m_width) + static_cast<size_t>(x)];
        // RGB24 leaves the top byte unused, so alpha is forced to 255, which makes channel()
        // return the stored value unchanged.
        int alpha = m_opaque ? 255 : static_cast<int>(word >> 24);
        auto channel = [&](int shift) {
            int premultiplied = static_cast<int>((word >> shift) & 0xff);
            // Rounds to the nearest value: premultiplied 64 at alpha 128 gives (64*255+64)/128 =
            // 128. A fully transparent pixel reads as black.
            return alpha == 0 ? 0 : (premultiplied * 255 + alpha / 2) / alpha;
        };
        return { channel(16), channel(8), channel(0), alpha };
    }

private:
    PNGImage(int width, int height, bool opaque)
        : m_width(width)
        , m_height(height)
        , m_opaque(opaque)
    {
        m_pixels.reserve(static_cast<size_t>(width) * static_cast<size_t>(height));
    }

    int m_width = 0;
    int m_height = 0;
    bool m_opaque = false;
    std::vector<uint32_t> m_pixels;
};

} // namespace lorvane::testing
