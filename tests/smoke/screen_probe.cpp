/*
 * Starts a program with an adjusted environment and judges it from outside by polling the screen
 * for a colour. wait_for_verdict drives the loop: each round asks the Child whether it has ended,
 * asks the Display for its titled windows, then reads the pixel in the middle of the first one.
 * Child stores the status once the process is reaped, so the loop, the caller and the destructor
 * can all ask exited() again. Check ok() before using the other Display methods, since they work
 * on the open connection.
 */
#include "screen_probe.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <signal.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <thread>

extern char** environ;

namespace qel::probe {

Child::Child(const std::vector<std::string>& argv, const std::vector<std::string>& extra_env,
             const std::string& stderr_path) {
    // Entries of extra_env replace those of the same name.
    auto name_of = [](const std::string& entry) { return entry.substr(0, entry.find('=')); };
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        bool replaced = false;
        // Only the text before the first "=" is compared, so an extra "DISPLAY=:5" displaces an
        // inherited "DISPLAY=:0".
        for (const auto& x : extra_env) replaced = replaced || name_of(x) == name_of(*e);
        if (!replaced) env.emplace_back(*e);
    }
    env.insert(env.end(), extra_env.begin(), extra_env.end());
    // Both arrays borrow the text held by argv and env, so neither may change until after the
    // fork. They are built beforehand to keep allocation out of the forked copy, and execve needs
    // the closing null pointer in each.
    std::vector<char*> args, envp;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    for (const auto& e : env) envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
    pid_ = fork();
    if (pid_ == 0) {
        if (!stderr_path.empty()) {
            int fd = open(stderr_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            if (fd >= 0) dup2(fd, 2);
        }
        // execve does not search PATH, so the first argument must be a path. It returns only on
        // failure; _exit then leaves without running the parent's exit handlers, and exited()
        // reports 127.
        execve(args[0], args.data(), envp.data());
        _exit(127);
    }
}

std::optional<int> Child::exited() {
    // A process can be reaped only once, so a stored status is final. After a failed fork pid_ is
    // -1, which waitpid would take to mean any child.
    if (status_ || pid_ <= 0) return status_;
    int status = 0;
    // WNOHANG gives 0 while the program still runs, leaving the status empty. Death by a signal is
    // reported as 128 plus its number: SIGKILL, 9, gives 137.
    if (waitpid(pid_, &status, WNOHANG) == pid_)
        status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return status_;
}

Child::~Child() {
    if (pid_ > 0 && !exited()) {
        kill(pid_, SIGTERM);
        // Allows 100 rounds of 20 ms, about two seconds, for an orderly end before SIGKILL, which
        // cannot be caught.
        for (int i = 0; i < 100 && !exited(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(20));
        if (!exited()) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
    }
}

Display::Display() {
    // Windows come and go while they are looked at (a program being stopped):
    // an error about one of them is no reason to end the watcher.
    XSetErrorHandler([](::Display*, XErrorEvent*) { return 0; });
    display_ = XOpenDisplay(nullptr);
}
Display::~Display() {
    if (display_) XCloseDisplay(static_cast<::Display*>(display_));
}

std::vector<WindowInfo> Display::titled_windows() {
    std::vector<WindowInfo> out;
    auto* d = static_cast<::Display*>(display_);
    Window root = DefaultRootWindow(d), parent, *children = nullptr;
    unsigned int n = 0;
    // Lists only direct children of the root, from the bottom of the stacking order up.
    if (!XQueryTree(d, root, &root, &parent, &children, &n)) return out;
    Atom net_wm_name = XInternAtom(d, "_NET_WM_NAME", False);
    Atom utf8 = XInternAtom(d, "UTF8_STRING", False);
    for (unsigned int i = 0; i < n; ++i) {
        XWindowAttributes attrs;
        if (!XGetWindowAttributes(d, children[i], &attrs) || attrs.map_state != IsViewable) continue;
        Atom type;
        int format;
        unsigned long items, after;
        unsigned char* data = nullptr;
        // The length counts 32-bit units, so at most 4096 bytes of title are read. A window
        // without the property still yields Success but leaves data null, hence both tests.
        if (XGetWindowProperty(d, children[i], net_wm_name, 0, 1024, False, utf8, &type, &format, &items, &after,
                               &data) != Success || !data)
            continue;
        WindowInfo info;
        info.id = children[i];
        info.title.assign(reinterpret_cast<char*>(data), items);
        XFree(data);
        // The parent is the root window, so these are screen coordinates that pixel() can use.
        info.x = attrs.x;
        info.y = attrs.y;
        info.width = attrs.width;
        info.height = attrs.height;
        out.push_back(info);
    }
    if (children) XFree(children);
    return out;
}

std::optional<Pixel> Display::pixel(int x, int y) {
    auto* d = static_cast<::Display*>(display_);
    // A point off the screen makes this fail with an X error, which the handler ignores, and the
    // result is null.
    XImage* image = XGetImage(d, DefaultRootWindow(d), x, y, 1, 1, AllPlanes, ZPixmap);
    if (!image) return std::nullopt;
    unsigned long p = XGetPixel(image, 0, 0);
    XDestroyImage(image);
    // Expects eight bits per colour with red highest: 0x20c040 gives r 32, g 192, b 64, which
    // wait_for_verdict counts as a pass.
    return Pixel{static_cast<int>((p >> 16) & 0xff), static_cast<int>((p >> 8) & 0xff), static_cast<int>(p & 0xff)};
}

Verdict wait_for_verdict(Display& display, Child& child, std::chrono::milliseconds limit,
                         std::optional<WindowInfo>* window) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
        if (child.exited()) return Verdict::exited;
        auto windows = display.titled_windows();
        if (!windows.empty()) {
            const WindowInfo& w = windows.front();
            // Handed over before any colour is judged, so the caller has the window even after a
            // fail or a timeout.
            if (window) *window = w;
            if (auto p = display.pixel(w.x + w.width / 2, w.y + w.height / 2)) {
                // Ranges leave room for shades. A colour in neither range, such as a white page
                // still loading, keeps the loop going.
                if (p->g > 150 && p->r < 60 && p->b < 140) return Verdict::pass;
                if (p->r > 150 && p->g < 60 && p->b < 60) return Verdict::fail;
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return Verdict::timeout;
}

std::vector<std::string> private_xdg_environment(const std::string& root) {
    std::vector<std::string> env;
    for (const char* name : {"XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_CONFIG_HOME"}) {
        // The variable's name doubles as the folder's: root "/tmp/a" gives
        // "XDG_DATA_HOME=/tmp/a/XDG_DATA_HOME".
        std::string dir = root + "/" + name;
        std::filesystem::create_directories(dir);
        env.push_back(std::string(name) + "=" + dir);
    }
    return env;
}

}  // namespace qel::probe
