/*
 * Reads a PNG file's pixels through cairo so that tests can compare what was drawn with expected
 * colours. load resolves the cairo functions it needs once, by name, from the running process. It
 * then reads the file into an image surface, copies each row's 32-bit words into a packed vector,
 * and destroys the surface. pixel() decodes one stored word on each call, turning cairo's
 * premultiplied ARGB back into straight channels. A missing cairo function throws from the first
 * call to load.
 */
#pragma once

#include <cairo/cairo.h>
#include <dlfcn.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

namespace lorvane::testing {

// One pixel as pixel() returns it, with channels already divided by alpha.
struct Pixel {
    int red = 0;  // 0 to 255, not premultiplied
    int green = 0;
    int blue = 0;
    int alpha = 0;
};

// Lets gtest print a mismatched Pixel as readable channel values.
inline std::ostream& operator<<(std::ostream& out, const Pixel& pixel)
{
    return out << "rgba(" << pixel.red << ", " << pixel.green << ", " << pixel.blue << ", " << pixel.alpha << ")";
}

// A PNG file's pixels, read with cairo. The test program links only the
// platform, which draws with cairo and so brings it into the process; its
// functions are looked up there rather than linked a second time.
class PNGImage {
public:
    // Null when the file is not a PNG that cairo can read.
    static std::optional<PNGImage> load(const std::filesystem::path& file)
    {
        // The lookups run on the first call only. If one throws, the static is left uninitialised,
        // so the lookups are tried again on the next call.
        static const Cairo cairo;
        // A read that fails still yields a surface, left in an error status. That is why status is
        // checked before format and why destroy is called in every case.
        cairo_surface_t* surface = cairo.createFromPNG(file.c_str());
        std::optional<PNGImage> image;
        // A picture with no transparent pixel is saved, and so read back, without alpha.
        const cairo_format_t format = cairo.status(surface) == CAIRO_STATUS_SUCCESS ? cairo.format(surface) : CAIRO_FORMAT_INVALID;
        // Any other format, and any error, leaves image empty, so load returns nullopt.
        if (format == CAIRO_FORMAT_ARGB32 || format == CAIRO_FORMAT_RGB24) {
            // Cairo requires a flush before its memory is read directly.
            cairo.flush(surface);
            // With RGB24 the top byte of each word is unused, so the image is marked opaque and
            // pixel() reports alpha as 255.
            image = PNGImage(cairo.width(surface), cairo.height(surface), format == CAIRO_FORMAT_RGB24);
            const unsigned char* data = cairo.data(surface);
            const int stride = cairo.stride(surface);
            // Rows are copied one at a time because stride may exceed width times four bytes; this
            // drops the padding so m_pixels holds exactly width words per row.
            for (int y = 0; y < image->m_height; ++y) {
                // The cast makes y times stride multiply at pointer width, so tall images do not
                // overflow int.
                const auto* row = reinterpret_cast<const uint32_t*>(data + static_cast<std::ptrdiff_t>(y) * stride);
                image->m_pixels.insert(image->m_pixels.end(), row, row + image->m_width);
            }
        }
        cairo.destroy(surface);
        return image;
    }

    int width() const { return m_width; }
    int height() const { return m_height; }

    Pixel pixel(int x, int y) const
    {
        // Both coordinates count from zero at the top-left pixel.
        if (x < 0 || y < 0 || x >= m_width || y >= m_height)
            throw std::out_of_range("pixel " + std::to_string(x) + ", " + std::to_string(y) + " is outside the picture");
        // Cairo keeps premultiplied ARGB in native-endian 32-bit words.
        uint32_t word = m_pixels[static_cast<size_t>(y) * static_cast<size_t>(m_width) + static_cast<size_t>(x)];
        int alpha = m_opaque ? 255 : static_cast<int>(word >> 24);
        auto channel = [&](int shift) {
            int premultiplied = static_cast<int>((word >> shift) & 0xff);
            // Divides out alpha with rounding. For example, alpha 128 and a stored 64 give (16320
            // + 64) / 128 = 128. A fully transparent pixel reads as all zeros.
            return alpha == 0 ? 0 : (premultiplied * 255 + alpha / 2) / alpha;
        };
        // In an ARGB word, bits 16, 8 and 0 hold red, green and blue.
        return { channel(16), channel(8), channel(0), alpha };
    }

private:
    // Function pointers resolved from the symbols already loaded into the process. The members are
    // initialised in declaration order, so the first missing name throws and no later lookup runs.
    struct Cairo {
        template<typename Function>
        static Function* find(const char* name)
        {
            // RTLD_DEFAULT searches the global scope of every object already loaded, which is
            // where the platform's cairo lives.
            void* symbol = dlsym(RTLD_DEFAULT, name);
            if (!symbol)
                throw std::runtime_error(std::string("cairo's ") + name + " is not in the process");
            return reinterpret_cast<Function*>(symbol);
        }

        decltype(cairo_image_surface_create_from_png)* createFromPNG = find<decltype(cairo_image_surface_create_from_png)>("cairo_image_surface_create_from_png");
        decltype(cairo_surface_status)* status = find<decltype(cairo_surface_status)>("cairo_surface_status");
        decltype(cairo_image_surface_get_format)* format = find<decltype(cairo_image_surface_get_format)>("cairo_image_surface_get_format");
        decltype(cairo_surface_flush)* flush = find<decltype(cairo_surface_flush)>("cairo_surface_flush");
        decltype(cairo_image_surface_get_width)* width = find<decltype(cairo_image_surface_get_width)>("cairo_image_surface_get_width");
        decltype(cairo_image_surface_get_height)* height = find<decltype(cairo_image_surface_get_height)>("cairo_image_surface_get_height");
        decltype(cairo_image_surface_get_stride)* stride = find<decltype(cairo_image_surface_get_stride)>("cairo_image_surface_get_stride");
        decltype(cairo_image_surface_get_data)* data = find<decltype(cairo_image_surface_get_data)>("cairo_image_surface_get_data");
        decltype(cairo_surface_destroy)* destroy = find<decltype(cairo_surface_destroy)>("cairo_surface_destroy");
    };

    // Only reserves room for the pixels; load appends them row by row.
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
    // Row-major words, width * height of them, with no row padding.
    std::vector<uint32_t> m_pixels;
};

} // namespace lorvane::testing
