// Windows has no PDF rasteriser that this build can use (Debian ships none for
// mingw-w64). Every Windows queue has a driver that takes pages, so receipt
// pages go to the driver and this is never asked; should it be, it says so.
#include "platform/pdf_raster.h"

#include <windows.h>

namespace qel::platform {
namespace {

class NoPdfRasterizer final : public PdfRasterizer {
public:
    std::expected<GreyImage, SystemError> render(const std::string&, int, double) override {
        return std::unexpected(SystemError{ERROR_NOT_SUPPORTED, "PDF pages cannot be drawn as dots on Windows"});
    }
};

}  // namespace

PdfRasterizer& system_pdf_rasterizer() {
    static NoPdfRasterizer rasterizer;
    return rasterizer;
}

}  // namespace qel::platform
