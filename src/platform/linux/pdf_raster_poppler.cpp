// PDF pages drawn with poppler-glib into cairo image surfaces, then turned
// grey. Each call opens its own document, so calls on different threads share
// nothing.

#include "platform/pdf_raster.h"

#include <cairo.h>
#include <poppler.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <memory>

namespace qel::platform {
namespace {

struct GObjectUnref {
    void operator()(gpointer object) const { g_object_unref(object); }
};
struct SurfaceDestroy {
    void operator()(cairo_surface_t* surface) const { cairo_surface_destroy(surface); }
};
struct ContextDestroy {
    void operator()(cairo_t* context) const { cairo_destroy(context); }
};
struct GFree {
    void operator()(gpointer memory) const { g_free(memory); }
};

// Takes ownership of `error`: code and message are read first, then the error is freed, so the
// caller must not use its pointer again. A null error is reported as EINVAL.
SystemError take_gerror(GError* error) {
    SystemError failure{error ? error->code : EINVAL, error && error->message ? error->message : std::strerror(EINVAL)};
    g_clear_error(&error);
    return failure;
}

SystemError cairo_error(cairo_status_t status) {
    return SystemError{static_cast<std::int64_t>(status), cairo_status_to_string(status)};
}

// The largest image this draws: far beyond any receipt, it keeps a broken
// page size from taking the memory.
constexpr long long kMostPixels = 64LL * 1024 * 1024;

// Draws `page` at `scale` pixels per point on white, `rows` rows of `width`,
// and appends it to `image` as grey.
std::expected<void, SystemError> draw_page(PopplerPage* page, double scale, int width, int rows, GreyImage& image) {
    std::unique_ptr<cairo_surface_t, SurfaceDestroy> surface(
        cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, rows));
    // Cairo reports a failed creation through the surface's status, not through a null pointer.
    if (auto status = cairo_surface_status(surface.get()); status != CAIRO_STATUS_SUCCESS) return std::unexpected(cairo_error(status));
    {
        // The inner block ends the context's life before the pixels are read.
        std::unique_ptr<cairo_t, ContextDestroy> context(cairo_create(surface.get()));
        // The surface starts out black and a page need not paint its own background, so the paper
        // is laid down first.
        cairo_set_source_rgb(context.get(), 1, 1, 1);
        cairo_paint(context.get());
        cairo_scale(context.get(), scale, scale);
        poppler_page_render_for_printing(page, context.get());
        if (auto status = cairo_status(context.get()); status != CAIRO_STATUS_SUCCESS)
            return std::unexpected(cairo_error(status));
    }
    // Cairo may still hold pending drawing; its pixel memory may be read directly only after a
    // flush.
    cairo_surface_flush(surface.get());
    const unsigned char* data = cairo_image_surface_get_data(surface.get());
    const int stride = cairo_image_surface_get_stride(surface.get());
    image.pixels.reserve(image.pixels.size() + static_cast<std::size_t>(width) * static_cast<std::size_t>(rows));
    for (int y = 0; y < rows; ++y) {
        // The stride counts bytes and may exceed width * 4, so rows are found by stride and not by
        // width.
        const auto* row = reinterpret_cast<const std::uint32_t*>(data + static_cast<std::ptrdiff_t>(y) * stride);
        for (int x = 0; x < width; ++x) {
            const std::uint32_t pixel = row[x];  // xRGB in native order
            // The weights below add up to 1000, so white stays 255 and the result fits a byte;
            // pure red gives (76245 + 500) / 1000 = 76.
            const unsigned red = (pixel >> 16) & 0xFF, green = (pixel >> 8) & 0xFF, blue = pixel & 0xFF;
            // Luma of ITU-R BT.601, rounded.
            image.pixels.push_back(static_cast<std::uint8_t>((299 * red + 587 * green + 114 * blue + 500) / 1000));
        }
    }
    // Raised only once all rows are appended, so pixels holds width * height bytes after each
    // page.
    image.height += rows;
    return {};
}

class PopplerRasterizer : public PdfRasterizer {
public:
    std::expected<GreyImage, SystemError> render(const std::string& path, int width, double dots_per_inch) override {
        // Written as a negated comparison so that NaN is refused too.
        if (width <= 0 || !(dots_per_inch > 0)) return std::unexpected(SystemError{EINVAL, std::strerror(EINVAL)});
        GError* error = nullptr;
        std::unique_ptr<gchar, GFree> uri(g_filename_to_uri(path.c_str(), nullptr, &error));
        if (!uri) return std::unexpected(take_gerror(error));
        std::unique_ptr<PopplerDocument, GObjectUnref> document(
            poppler_document_new_from_file(uri.get(), nullptr, &error));
        if (!document) return std::unexpected(take_gerror(error));

        GreyImage image;
        image.width = width;
        const int pages = poppler_document_get_n_pages(document.get());
        for (int index = 0; index < pages; ++index) {
            std::unique_ptr<PopplerPage, GObjectUnref> page(poppler_document_get_page(document.get(), index));
            if (!page) continue;
            double page_width = 0, page_height = 0;  // points
            poppler_page_get_size(page.get(), &page_width, &page_height);
            if (!(page_width > 0) || !(page_height > 0)) continue;
            // Shrinks a page that is too wide but never enlarges one past the asked resolution.
            // With width 576 at 144 dpi, a page 612 points wide gets 576 / 612 = 0.94, while one
            // 144 points wide gets 2, fills 288 pixels and leaves the rest white.
            const double scale = std::min(dots_per_inch / 72.0, width / page_width);
            // The small subtraction keeps rounding noise from adding a blank row: 100.0000001
            // gives 100, 100.2 gives 101.
            const double rows = std::ceil(page_height * scale - 1e-6);
            // The limit covers the pages stacked so far plus this one, and is checked in double
            // before the cast to int, so a huge page cannot overflow. At width 576 it allows
            // 116508 rows.
            if (rows < 1 || (image.height + rows) * static_cast<double>(width) > kMostPixels)
                return std::unexpected(SystemError{EFBIG, std::strerror(EFBIG)});
            if (auto drawn = draw_page(page.get(), scale, width, static_cast<int>(rows), image); !drawn)
                return std::unexpected(drawn.error());
        }
        // Also reached when the pages that exist were all skipped above.
        if (image.height == 0) return std::unexpected(SystemError{ENODATA, "the document has no page"});
        return image;
    }
};

}  // namespace

PdfRasterizer& system_pdf_rasterizer() {
    static PopplerRasterizer rasterizer;
    return rasterizer;
}

}  // namespace qel::platform
