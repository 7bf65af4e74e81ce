#pragma once
// A page for a receipt printer that is sent dots: how many dots across its
// paper takes, the grey page reduced to black and white dots, and the ESC/POS
// commands that print them and cut the paper.

#include <cstdint>
#include <vector>

#include "platform/pdf_raster.h"

namespace qel::printing {

// Thermal receipt printers print 8 dots to the millimetre.
inline constexpr double kReceiptDotsPerInch = 203;
// What they print across 80 mm and 58 mm paper (72 mm and 48 mm).
inline constexpr int kDotsAcross80mmPaper = 576;
inline constexpr int kDotsAcross58mmPaper = 384;
// The largest band of rows one raster command carries.
inline constexpr int kRasterBandRows = 255;

// The dots across for paper `paper_width_mm` wide: 384 for paper nearer to
// 58 mm than to 80 mm, else 576.
int receipt_dots_across(double paper_width_mm);

// Black and white dots: rows of `width` dots, 8 to a byte, the leftmost in
// the highest bit, 1 for black; each row fills whole bytes.
struct DotImage {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> bits;

    int bytes_per_row() const { return (width + 7) / 8; }
    bool black(int x, int y) const {
        return (bits[static_cast<std::size_t>(y) * bytes_per_row() + x / 8] >> (7 - x % 8)) & 1;
    }
    bool operator==(const DotImage&) const = default;
};

// Floyd-Steinberg error diffusion: every grey pixel becomes black or white,
// and the error is passed on to its neighbours, so grey areas keep their
// darkness as a share of black dots.
DotImage dither(const platform::GreyImage& grey);

// The whole job for the printer: initialise (ESC @), the image as raster
// bands (GS v 0), then feed to the cutter and cut (GS V).
std::vector<std::uint8_t> escpos_raster_job(const DotImage& dots);

}  // namespace qel::printing
