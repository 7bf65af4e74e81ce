#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace qel {

// How the web view draws its pages. Accelerated compositing pays off only on
// a real GPU: on a software renderer (llvmpipe, a virtual machine's GPU, a
// remote desktop) it costs the web process seconds of CPU per screen change
// and hundreds of megabytes, where the engine's non-composited path paints
// the same screens for a fraction of both.
enum class Rendering { Composited, NonComposited };

// The environment variable through which a clinic's technician overrides the
// choice: "gpu" or "software" (anything else, or unset, lets the program
// decide).
inline constexpr const char* kRenderingOverrideVariable = "QELVANE_RENDERING";

// True for the renderer names of GL drivers that draw on the CPU or through a
// virtual machine's or remote session's adapter.
bool is_software_gl_renderer(std::string_view renderer);

// The choice from the override (if it names one) and else from the GL
// renderer the display offers (none: no usable GL at all).
Rendering choose_rendering(std::string_view override_text, const std::optional<std::string>& gl_renderer);

// The GL_RENDERER of a GL context on the default display, or nothing where
// the display gives none.
std::optional<std::string> probe_gl_renderer();

}  // namespace qel
