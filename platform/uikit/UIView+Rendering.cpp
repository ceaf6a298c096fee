#include "platform/uikit/UIView+Rendering.h"

#include "platform/foundation/FileOperation.h"
#include "platform/foundation/NSData.h"
#include "platform/foundation/NSError.h"
#include "platform/foundation/NSThread.h"
#include "platform/foundation/NSURL.h"
#include "platform/uikit/CALayer.h"
#include "platform/uikit/CAShapeLayer.h"
#include "platform/uikit/CGPath.h"
#include "platform/uikit/UIBezierPath.h"
#include "platform/uikit/UIButton.h"
#include "platform/uikit/UIColor.h"
#include "platform/uikit/UIFont.h"
#include "platform/uikit/UILabel.h"
#include "platform/uikit/UIView.h"

#include <cairo.h>
#include <pango/pangocairo.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <limits>
#include <sstream>
#include <string>
#include <utility>

namespace uikit {

namespace {

constexpr double systemFontSize = 17;
// The largest picture side cairo can draw.
constexpr double maximumPixels = 32767;

struct SurfaceDeleter {
    void operator()(cairo_surface_t* surface) const { cairo_surface_destroy(surface); }
};
struct ContextDeleter {
    void operator()(cairo_t* context) const { cairo_destroy(context); }
};
struct GObjectDeleter {
    void operator()(gpointer object) const { g_object_unref(object); }
};
struct FontDescriptionDeleter {
    void operator()(PangoFontDescription* description) const { pango_font_description_free(description); }
};
struct GFreeDeleter {
    void operator()(gchar* text) const { g_free(text); }
};
using Surface = std::unique_ptr<cairo_surface_t, SurfaceDeleter>;
using Context = std::unique_ptr<cairo_t, ContextDeleter>;
using FontDescription = std::unique_ptr<PangoFontDescription, FontDescriptionDeleter>;

bool isFinite(const CGRect& rect)
{
    return std::isfinite(rect.origin.x) && std::isfinite(rect.origin.y) && std::isfinite(rect.size.width) && std::isfinite(rect.size.height);
}

std::string pointsText(const CGSize& size)
{
    std::ostringstream text;
    text << size.width << " \u00d7 " << size.height << " points";
    return text.str();
}

std::shared_ptr<foundation::NSError> pictureError(const std::filesystem::path& file, const std::string& reason)
{
    return foundation::NSError::create(foundation::NSCocoaErrorDomain, foundation::NSFileWriteUnknownError,
        { { foundation::NSLocalizedDescriptionKey, "The file \u201c" + file.string() + "\u201d couldn\u2019t be saved: " + reason + "." },
            { foundation::NSFilePathErrorKey, file.string() } });
}

bool fail(std::shared_ptr<foundation::NSError>* error, std::shared_ptr<foundation::NSError> value)
{
    if (error)
        *error = std::move(value);
    return false;
}

void addPath(cairo_t* cairo, const CGPath& path)
{
    for (const CGPathElement& element : path.elements()) {
        const auto& p = element.points;
        switch (element.type) {
        case CGPathElementType::MoveToPoint: cairo_move_to(cairo, p[0].x, p[0].y); break;
        case CGPathElementType::AddLineToPoint: cairo_line_to(cairo, p[0].x, p[0].y); break;
        case CGPathElementType::AddCurveToPoint: cairo_curve_to(cairo, p[0].x, p[0].y, p[1].x, p[1].y, p[2].x, p[2].y); break;
        case CGPathElementType::CloseSubpath: cairo_close_path(cairo); break;
        }
    }
}

void addRoundedRect(cairo_t* cairo, const CGRect& rect, double radius)
{
    addPath(cairo, *UIBezierPath::bezierPathWithRoundedRect(rect, UIRectCornerAllCorners, { radius, radius })->CGPath());
}

// A length in points as text layout's fixed-point units, kept within an int
// for views far larger than any screen.
int pangoUnits(double points)
{
    return static_cast<int>(std::clamp(points * PANGO_SCALE, 0.0, static_cast<double>(std::numeric_limits<int>::max() / 2)));
}

void setSourceColor(cairo_t* cairo, const UIColor* color)
{
    if (color)
        cairo_set_source_rgba(cairo, color->red(), color->green(), color->blue(), color->alpha());
    else
        cairo_set_source_rgb(cairo, 0, 0, 0);
}

PangoStretch stretchFor(double widthPercent)
{
    static constexpr std::array<std::pair<double, PangoStretch>, 9> stretches { {
        { 50, PANGO_STRETCH_ULTRA_CONDENSED },
        { 62.5, PANGO_STRETCH_EXTRA_CONDENSED },
        { 75, PANGO_STRETCH_CONDENSED },
        { 87.5, PANGO_STRETCH_SEMI_CONDENSED },
        { 100, PANGO_STRETCH_NORMAL },
        { 112.5, PANGO_STRETCH_SEMI_EXPANDED },
        { 125, PANGO_STRETCH_EXPANDED },
        { 150, PANGO_STRETCH_EXTRA_EXPANDED },
        { 200, PANGO_STRETCH_ULTRA_EXPANDED },
    } };
    auto nearest = stretches[0];
    for (const auto& stretch : stretches) {
        if (std::abs(stretch.first - widthPercent) < std::abs(nearest.first - widthPercent))
            nearest = stretch;
    }
    return nearest.second;
}

// Asks text layout for the font's very face: its family, weight, slant and
// width pick it out among the catalogue's faces.
FontDescription fontDescriptionFor(const UIFont& font)
{
    const UIFont::Face& face = font.face();
    FontDescription description(pango_font_description_new());
    pango_font_description_set_family(description.get(), face.familyName.c_str());
    pango_font_description_set_weight(description.get(), static_cast<PangoWeight>(face.weight));
    pango_font_description_set_style(description.get(),
        face.slant == UIFont::Slant::Italic ? PANGO_STYLE_ITALIC : face.slant == UIFont::Slant::Oblique ? PANGO_STYLE_OBLIQUE : PANGO_STYLE_NORMAL);
    pango_font_description_set_stretch(description.get(), stretchFor(face.width));
    // In user-space units, which are points here.
    pango_font_description_set_absolute_size(description.get(), font.pointSize() * PANGO_SCALE);
    return description;
}

class ViewRenderer {
public:
    // The system font comes first: finding it loads the font catalogue on
    // this thread, before text layout starts a thread of its own that would
    // load it at the same time. The font map is the renderer's own, not the
    // thread's default, so that the fonts it loads are let go with it.
    explicit ViewRenderer(cairo_t* cairo)
        : m_cairo(cairo)
        , m_systemFont(UIFont::systemFontOfSize(systemFontSize))
        , m_fontMap(pango_cairo_font_map_new())
        , m_text(pango_font_map_create_context(m_fontMap.get()))
    {
        pango_cairo_update_context(cairo, m_text.get());
        // Unhinted, greyscale glyphs: text looks the same at any position and
        // on any machine with the same fonts.
        cairo_font_options_t* options = cairo_font_options_create();
        cairo_font_options_set_antialias(options, CAIRO_ANTIALIAS_GRAY);
        cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_NONE);
        cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
        pango_cairo_context_set_font_options(m_text.get(), options);
        cairo_font_options_destroy(options);
    }

    // Draws the view with its top-left corner at origin, in the current
    // coordinates.
    void draw(const UIView& view, const CGPoint& origin)
    {
        const CGRect bounds = view.bounds();
        // A view with no usable geometry cannot be placed; drawing it would
        // put cairo into an error state that stops all later drawing.
        if (!isFinite(view.frame()) || !std::isfinite(origin.x) || !std::isfinite(origin.y) || bounds.size.width < 0 || bounds.size.height < 0)
            return;
        cairo_save(m_cairo);
        cairo_translate(m_cairo, origin.x, origin.y);
        if (clipToMask(view))
            drawClipped(view, bounds);
        cairo_restore(m_cairo);
    }

private:
    // False when the mask lets nothing through.
    bool clipToMask(const UIView& view)
    {
        const CALayer* layer = view.layer().get();
        if (!layer || !layer->mask())
            return true;
        auto shape = std::dynamic_pointer_cast<CAShapeLayer>(layer->mask());
        if (!shape || !shape->path())
            return false;
        cairo_new_path(m_cairo);
        addPath(m_cairo, *shape->path());
        cairo_clip(m_cairo);
        return true;
    }

    void drawClipped(const UIView& view, const CGRect& bounds)
    {
        const CALayer* layer = view.layer().get();
        const double radius = layer ? layer->cornerRadius() : 0;
        if (const UIColor* background = view.backgroundColor().get(); background && background->alpha() > 0) {
            cairo_new_path(m_cairo);
            addRoundedRect(m_cairo, bounds, radius);
            setSourceColor(m_cairo, background);
            cairo_fill(m_cairo);
        }
        if (layer && layer->masksToBounds()) {
            cairo_new_path(m_cairo);
            addRoundedRect(m_cairo, bounds, radius);
            cairo_clip(m_cairo);
        }
        drawContent(view, bounds);
        for (const std::shared_ptr<UIView>& subview : view.subviews()) {
            if (subview)
                draw(*subview, subview->frame().origin);
        }
    }

    void drawContent(const UIView& view, const CGRect& bounds)
    {
        if (const auto* label = dynamic_cast<const UILabel*>(&view)) {
            drawText(label->text(), label->font() ? *label->font() : *m_systemFont, label->textColor().get(), bounds, PANGO_ALIGN_LEFT);
        } else if (const auto* button = dynamic_cast<const UIButton*>(&view)) {
            drawText(button->titleForState(UIControlState::Normal), *m_systemFont,
                button->titleColorForState(UIControlState::Normal).get(), bounds, PANGO_ALIGN_CENTER);
        }
    }

    // Left-aligned text wraps to as many lines as fit the height; centred
    // text (a button title) keeps each paragraph on one line.
    void drawText(const std::string& text, const UIFont& font, const UIColor* color, const CGRect& bounds, PangoAlignment alignment)
    {
        // Text layout keeps sizes in ints of 1/1024 point: far beyond any
        // screen, a size would overflow there, so such text is not drawn.
        constexpr double largestDrawnPointSize = 10000;
        if (text.empty() || bounds.size.width <= 0 || bounds.size.height <= 0 || !(font.pointSize() > 0)
            || !(font.pointSize() <= largestDrawnPointSize))
            return;
        std::unique_ptr<PangoLayout, GObjectDeleter> layout(pango_layout_new(m_text.get()));
        // The layout follows the current transformation, and so draws at 2 pixels per point.
        pango_cairo_update_layout(m_cairo, layout.get());
        FontDescription description = fontDescriptionFor(font);
        pango_layout_set_font_description(layout.get(), description.get());
        // A label's text may come from a file name; bytes that are not UTF-8
        // show as replacement characters rather than stop the layout.
        std::unique_ptr<gchar, GFreeDeleter> valid(g_utf8_make_valid(text.data(), static_cast<gssize>(text.size())));
        pango_layout_set_text(layout.get(), valid.get(), -1);
        pango_layout_set_width(layout.get(), pangoUnits(bounds.size.width));
        pango_layout_set_alignment(layout.get(), alignment);
        pango_layout_set_ellipsize(layout.get(), PANGO_ELLIPSIZE_END);
        if (alignment == PANGO_ALIGN_LEFT) {
            pango_layout_set_wrap(layout.get(), PANGO_WRAP_WORD_CHAR);
            pango_layout_set_height(layout.get(), pangoUnits(bounds.size.height));
        } else {
            pango_layout_set_height(layout.get(), -1);
        }

        PangoRectangle logical {};
        pango_layout_get_extents(layout.get(), nullptr, &logical);
        const double textHeight = static_cast<double>(logical.height) / PANGO_SCALE;
        cairo_move_to(m_cairo, 0, (bounds.size.height - textHeight) / 2 - static_cast<double>(logical.y) / PANGO_SCALE);
        setSourceColor(m_cairo, color);
        pango_cairo_show_layout(m_cairo, layout.get());
        cairo_new_path(m_cairo);
    }

    cairo_t* m_cairo;
    std::shared_ptr<UIFont> m_systemFont;
    std::unique_ptr<PangoFontMap, GObjectDeleter> m_fontMap;
    std::unique_ptr<PangoContext, GObjectDeleter> m_text;
};

cairo_status_t appendToBytes(void* closure, const unsigned char* data, unsigned int length)
{
    auto* bytes = static_cast<foundation::NSData::Bytes*>(closure);
    bytes->insert(bytes->end(), data, data + length);
    return CAIRO_STATUS_SUCCESS;
}

} // namespace

bool renderViewToPNG(const UIView& view, const std::filesystem::path& file, std::shared_ptr<foundation::NSError>* error)
{
    MAIN_THREAD_ONLY();
    const CGSize size = view.bounds().size;
    const double pixelWidth = std::ceil(size.width * renderingPixelsPerPoint);
    const double pixelHeight = std::ceil(size.height * renderingPixelsPerPoint);
    if (!(pixelWidth >= 1) || !(pixelHeight >= 1))
        return fail(error, pictureError(file, "the view has no area to draw (" + pointsText(size) + ")"));
    if (!(pixelWidth <= maximumPixels) || !(pixelHeight <= maximumPixels))
        return fail(error, pictureError(file, "the view is too large to draw (" + pointsText(size) + ")"));

    Surface surface(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, static_cast<int>(pixelWidth), static_cast<int>(pixelHeight)));
    Context cairo(cairo_create(surface.get()));
    cairo_scale(cairo.get(), renderingPixelsPerPoint, renderingPixelsPerPoint);
    ViewRenderer(cairo.get()).draw(view, {});
    cairo_surface_flush(surface.get());
    if (cairo_status_t status = cairo_status(cairo.get()); status != CAIRO_STATUS_SUCCESS)
        return fail(error, pictureError(file, cairo_status_to_string(status)));

    foundation::NSData::Bytes png;
    if (cairo_status_t status = cairo_surface_write_to_png_stream(surface.get(), appendToBytes, &png); status != CAIRO_STATUS_SUCCESS)
        return fail(error, pictureError(file, cairo_status_to_string(status)));
    auto url = foundation::NSURL::fileURLWithPath(file);
    if (!url)
        return fail(error, foundation::fileOperationError(foundation::FileOperation::WriteData, file, EINVAL));
    return foundation::NSData::create(std::move(png))->writeToURL(*url, foundation::NSData::WritingOptions::Atomic, error);
}

} // namespace uikit
