#pragma once
// Watching a program's window from outside the process, on the X display:
// start it, find its window, read a pixel.

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace qel::probe {

struct Pixel {
    int r = 0, g = 0, b = 0;
};

// A started program, stopped again when this goes away.
class Child {
public:
    Child(const std::vector<std::string>& argv, const std::vector<std::string>& extra_env,
          const std::string& stderr_path = {});
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;
    ~Child();
    pid_t pid() const { return pid_; }
    // The exit status once it has ended, else nothing.
    std::optional<int> exited();

private:
    pid_t pid_ = -1;
    std::optional<int> status_;
};

struct WindowInfo {
    unsigned long id = 0;
    std::string title;
    int x = 0, y = 0, width = 0, height = 0;
};

class Display {
public:
    Display();
    ~Display();
    bool ok() const { return display_ != nullptr; }
    // Top-level windows that are mapped and carry a title.
    std::vector<WindowInfo> titled_windows();
    std::optional<Pixel> pixel(int x, int y);

private:
    void* display_ = nullptr;
};

enum class Verdict { pass, fail, timeout, exited };

// Waits until the pixel at the centre of the first titled window turns the
// page's pass colour (green) or fail colour (red).
Verdict wait_for_verdict(Display& display, Child& child, std::chrono::milliseconds limit,
                         std::optional<WindowInfo>* window = nullptr);

// A fresh folder for the program's XDG data, cache and config.
std::vector<std::string> private_xdg_environment(const std::string& root);

}  // namespace qel::probe
