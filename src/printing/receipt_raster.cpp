#include "printing/receipt_raster.h"

#include <algorithm>
#include <cmath>

namespace qel::printing {

int receipt_dots_across(double paper_width_mm) {
    return paper_width_mm < (58.0 + 80.0) / 2 ? kDotsAcross58mmPaper : kDotsAcross80mmPaper;
}

DotImage dither(const platform::GreyImage& grey) {
    DotImage dots{grey.width, grey.height, {}};
    const int row_bytes = dots.bytes_per_row();
    dots.bits.assign(static_cast<std::size_t>(row_bytes) * grey.height, 0);
    // The error carried into this row and the next, with a spare column on
    // each side so that the edges need no test.
    std::vector<int> here(static_cast<std::size_t>(grey.width) + 2, 0);
    std::vector<int> below(here.size(), 0);
    for (int y = 0; y < grey.height; ++y) {
        const std::uint8_t* row = grey.pixels.data() + static_cast<std::size_t>(y) * grey.width;
        std::uint8_t* out = dots.bits.data() + static_cast<std::size_t>(y) * row_bytes;
        std::fill(below.begin(), below.end(), 0);
        for (int x = 0; x < grey.width; ++x) {
            // Errors are kept in sixteenths of a grey step.
            const int wanted = row[x] * 16 + here[x + 1];
            const bool black = wanted < 128 * 16;
            const int error = wanted - (black ? 0 : 255 * 16);
            if (black) out[x / 8] |= static_cast<std::uint8_t>(0x80 >> (x % 8));
            here[x + 2] += error * 7 / 16;
            below[x] += error * 3 / 16;
            below[x + 1] += error * 5 / 16;
            below[x + 2] += error / 16;
        }
        std::swap(here, below);
    }
    return dots;
}

std::vector<std::uint8_t> escpos_raster_job(const DotImage& dots) {
    const int row_bytes = dots.bytes_per_row();
    std::vector<std::uint8_t> job = {0x1B, 0x40};  // ESC @: initialise
    for (int top = 0; top < dots.height; top += kRasterBandRows) {
        const int rows = std::min(kRasterBandRows, dots.height - top);
        // GS v 0, normal size, then the bytes across and the rows, low byte first.
        const std::uint8_t header[] = {0x1D,
                                       0x76,
                                       0x30,
                                       0x00,
                                       static_cast<std::uint8_t>(row_bytes & 0xFF),
                                       static_cast<std::uint8_t>(row_bytes >> 8),
                                       static_cast<std::uint8_t>(rows & 0xFF),
                                       static_cast<std::uint8_t>(rows >> 8)};
        job.insert(job.end(), std::begin(header), std::end(header));
        const auto first = dots.bits.begin() + static_cast<std::ptrdiff_t>(top) * row_bytes;
        job.insert(job.end(), first, first + static_cast<std::ptrdiff_t>(rows) * row_bytes);
    }
    // GS V 66 0: feed the paper to the cutter, then cut it partly.
    job.insert(job.end(), {0x1D, 0x56, 0x42, 0x00});
    return job;
}

}  // namespace qel::printing
