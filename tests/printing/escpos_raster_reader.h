#pragma once
// Reads back what a receipt job sends a printer: ESC @, GS v 0 raster bands
// of one width, and the closing feed-and-cut, into the image they print.
// Anything else in the bytes is an error, so a test sees a job that a
// printer would misread.

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include "printing/receipt_raster.h"

namespace qel::testing {

inline std::expected<printing::DotImage, std::string> read_escpos_raster(std::string_view bytes) {
    auto byte = [&](std::size_t at) { return static_cast<std::uint8_t>(bytes[at]); };
    const std::string_view initialise("\x1B\x40", 2);
    const std::string_view cut("\x1D\x56\x42\x00", 4);
    if (!bytes.starts_with(initialise)) return std::unexpected("no ESC @ at the start");
    if (!bytes.ends_with(cut)) return std::unexpected("no GS V 66 0 at the end");
    const std::size_t end = bytes.size() - cut.size();
    printing::DotImage image;
    std::size_t at = initialise.size();
    while (at < end) {
        if (end - at < 8 || byte(at) != 0x1D || byte(at + 1) != 0x76 || byte(at + 2) != 0x30 || byte(at + 3) != 0)
            return std::unexpected("not a GS v 0 band at byte " + std::to_string(at));
        const int row_bytes = byte(at + 4) | byte(at + 5) << 8;
        const int rows = byte(at + 6) | byte(at + 7) << 8;
        at += 8;
        if (row_bytes == 0 || rows == 0) return std::unexpected("an empty band");
        if (image.width != 0 && row_bytes * 8 != image.width) return std::unexpected("bands of different widths");
        image.width = row_bytes * 8;
        const std::size_t size = static_cast<std::size_t>(row_bytes) * rows;
        if (end - at < size) return std::unexpected("a band shorter than its header says");
        image.bits.insert(image.bits.end(), bytes.begin() + at, bytes.begin() + at + size);
        image.height += rows;
        at += size;
    }
    return image;
}

}  // namespace qel::testing
