#include "app_context.h"
#include "command_authority.h"
#include "identity.h"

namespace qel {

WindowSettings main_window_settings() {
    WindowSettings w;  // every setting not named here keeps the shell's default
    w.label = std::string(kWindowMain);
    w.create_at_startup = true;
    w.start_page = "index.html";
    w.title = std::string(identity::kProductName) + " — ระบบบริหารคลินิกสัตว์";
    w.width = 1280;
    w.height = 800;
    w.min_width = 900;
    w.min_height = 600;
    w.centre = true;
    return w;
}

}  // namespace qel
