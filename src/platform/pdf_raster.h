#pragma once
// Drawing the pages of a PDF file as one grey image, for printers that are
// sent dots instead of pages.

#include <cstdint>
#include <expected>
#include <string>
#include <vector>

#include "platform/spooler.h"

namespace qel::platform {

// One byte per pixel, 0 black to 255 white, row after row.
struct GreyImage {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> pixels;
};

class PdfRasterizer {
public:
    virtual ~PdfRasterizer() = default;
    // Every page of the PDF file `path`, one below the other, in an image
    // `width` pixels wide. A page is drawn at `dots_per_inch`, or smaller so
    // that it fits the width when it is wider; a narrower page keeps to the
    // left on white.
    virtual std::expected<GreyImage, SystemError> render(const std::string& path, int width,
                                                         double dots_per_inch) = 0;
};

// The rasterizer of this system.
PdfRasterizer& system_pdf_rasterizer();

}  // namespace qel::platform
