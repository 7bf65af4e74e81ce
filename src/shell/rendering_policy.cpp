#include "shell/rendering_policy.h"

#include <epoxy/gl.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <array>
#include <cctype>

namespace qel {

namespace {

std::string lower_ascii(std::string_view text) {
    std::string out(text);
    std::ranges::transform(out, out.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return out;
}

}  // namespace

bool is_software_gl_renderer(std::string_view renderer) {
    // Mesa's CPU rasterisers, the adapters of VMware, VirtualBox, QEMU/virgl
    // and Hyper-V guests, and the renderers remote desktops fall back to.
    static constexpr std::array kSoftwareWords{"llvmpipe", "softpipe", "swrast", "software rasterizer",
                                               "lavapipe", "svga3d",   "virgl",  "virtio",
                                               "vmware",   "virtualbox", "microsoft basic render", "gdi generic"};
    const std::string name = lower_ascii(renderer);
    if (name.empty()) return true;
    return std::ranges::any_of(kSoftwareWords, [&](std::string_view word) { return name.find(word) != std::string::npos; });
}

Rendering choose_rendering(std::string_view override_text, const std::optional<std::string>& gl_renderer) {
    const std::string wanted = lower_ascii(override_text);
    if (wanted == "gpu") return Rendering::Composited;
    if (wanted == "software") return Rendering::NonComposited;
    if (!gl_renderer || is_software_gl_renderer(*gl_renderer)) return Rendering::NonComposited;
    return Rendering::Composited;
}

std::optional<std::string> probe_gl_renderer() {
    // On a window of its own: GTK paints a window that ever had a GL context
    // through GL from then on, which on a software renderer left the web
    // view's window blank.
    GtkWidget* probe = gtk_window_new(GTK_WINDOW_POPUP);
    gtk_widget_realize(probe);
    std::optional<std::string> renderer;
    GError* error = nullptr;
    if (GdkGLContext* context = gdk_window_create_gl_context(gtk_widget_get_window(probe), &error)) {
        if (gdk_gl_context_realize(context, &error)) {
            gdk_gl_context_make_current(context);
            if (const auto* name = reinterpret_cast<const char*>(glGetString(GL_RENDERER))) renderer = name;
            gdk_gl_context_clear_current();
        }
        g_object_unref(context);
    }
    g_clear_error(&error);
    gtk_widget_destroy(probe);
    return renderer;
}

}  // namespace qel
