// Starts the real program under the X display and watches its one window:
// it loads the page from the embedded assets, and the page's script calls
// commands through the bridge and paints what it received.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>
#include <unistd.h>

#include "screen_probe.h"

namespace {

using namespace std::chrono_literals;

TEST(SmokeTest, WindowMainLoadsThePageAndTheBridgeAnswers) {
    qel::probe::Display display;
    ASSERT_TRUE(display.ok()) << "needs an X display (run under xvfb-run)";
    // The process id keeps test runs going on at the same time in separate folders.
    const std::string root = std::filesystem::temp_directory_path() / ("qel-smoke-" + std::to_string(getpid()));
    qel::probe::Child app({QEL_SMOKE_APP}, qel::probe::private_xdg_environment(root));

    std::optional<qel::probe::WindowInfo> window;
    // The 90 seconds are an upper bound; a colour or an early exit of the program ends the wait at
    // once.
    auto verdict = qel::probe::wait_for_verdict(display, app, 90s, &window);
    EXPECT_EQ(verdict, qel::probe::Verdict::pass) << "0 pass, 1 fail, 2 timeout, 3 exited";
    ASSERT_TRUE(window.has_value());
    EXPECT_EQ(window->title, "Quelvane — ระบบบริหารคลินิกสัตว์");
    EXPECT_EQ(window->width, 1280);
    EXPECT_EQ(window->height, 800);
    EXPECT_EQ(display.titled_windows().size(), 1u) << "exactly one window";
    std::filesystem::remove_all(root);
}

TEST(SmokeTest, WithoutADisplayStartUpStopsWithStatus101) {
    const std::string root = std::filesystem::temp_directory_path() / ("qel-nodisplay-" + std::to_string(getpid()));
    auto env = qel::probe::private_xdg_environment(root);
    // Child drops inherited entries of the same name, so these two replace whatever display the
    // test run itself was given.
    env.push_back("DISPLAY=");
    env.push_back("WAYLAND_DISPLAY=");
    // The folder already exists, because private_xdg_environment created its folders below root;
    // Child creates only the file.
    const std::string err = root + "/stderr.txt";
    qel::probe::Child app({QEL_SMOKE_APP}, env, err);
    // Up to 3000 rounds of 10 ms, 30 seconds. The status is stored, so the assertion below can ask
    // again; a program still running gives an empty optional, which differs from 101.
    for (int i = 0; i < 3000 && !app.exited(); ++i) std::this_thread::sleep_for(10ms);
    ASSERT_EQ(app.exited(), 101);
    std::ifstream in(err);
    std::string first_line;
    std::getline(in, first_line);
    EXPECT_TRUE(first_line.starts_with("error while running Quelvane: ")) << first_line;
    std::filesystem::remove_all(root);
}

}  // namespace
