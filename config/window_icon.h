#pragma once
// The default window icon: the 32 x 32 picture of the application icon,
// RGBA with 8 bits per channel, rows top to bottom, every pixel opaque.
// Generated at build time from icons/quelvane.svg.

#include <cstdint>
#include <span>

namespace qel {

inline constexpr int kWindowIconSize = 32;
inline constexpr std::size_t kWindowIconBytes = kWindowIconSize * kWindowIconSize * 4;

std::span<const std::uint8_t, kWindowIconBytes> default_window_icon_rgba();

}  // namespace qel
