// Start-up and asset decoding against their references, measured in one run:
//  - process start to the page's load event (seen as the page's paint on the
//    screen) for the application and for the least WebKitGTK program loading
//    the same page from a file;
//  - decoding "/index.html" through the asset table against a plain libbrotli
//    decode of the same bytes.

#include <brotli/decode.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <vector>

#include <unistd.h>

#include "asset_table.h"
#include "screen_probe.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// Milliseconds from the spawn to the page's verdict paint, or a negative
// number when the page never painted.
double time_to_page(qel::probe::Display& display, const std::vector<std::string>& argv, const std::string& xdg_root) {
    std::filesystem::remove_all(xdg_root);
    const auto start = Clock::now();
    qel::probe::Child child(argv, qel::probe::private_xdg_environment(xdg_root));
    auto verdict = qel::probe::wait_for_verdict(display, child, 60s);
    const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    if (verdict != qel::probe::Verdict::pass && verdict != qel::probe::Verdict::fail) return -1;
    return ms;
}

}  // namespace

int main(int argc, char** argv) {
    const int runs = argc > 1 ? std::atoi(argv[1]) : 7;
    qel::probe::Display display;
    if (!display.ok()) {
        std::fprintf(stderr, "needs an X display (run under xvfb-run -a)\n");
        return 2;
    }
    const std::string xdg = std::filesystem::temp_directory_path() / ("qel-bench-" + std::to_string(getpid()));
    std::vector<double> app, floor;
    // One warm-up of each, then alternate so that both see the same machine.
    time_to_page(display, {QEL_BENCH_APP}, xdg);
    time_to_page(display, {QEL_BENCH_FLOOR, QEL_BENCH_PAGE}, xdg);
    for (int i = 0; i < runs; ++i) {
        double a = time_to_page(display, {QEL_BENCH_APP}, xdg);
        double f = time_to_page(display, {QEL_BENCH_FLOOR, QEL_BENCH_PAGE}, xdg);
        if (a < 0 || f < 0) {
            std::fprintf(stderr, "a page did not load\n");
            return 1;
        }
        app.push_back(a);
        floor.push_back(f);
    }
    std::filesystem::remove_all(xdg);
    const double app_ms = median(app), floor_ms = median(floor);
    std::printf("start-up to page load (median of %d): application %.1f ms, WebKitGTK floor %.1f ms, ratio %.3f\n",
                runs, app_ms, floor_ms, app_ms / floor_ms);

    const qel::AssetTable table = qel::embedded_asset_table();
    std::span<const std::uint8_t> stored;
    table.iterate([&](std::string_view key, std::span<const std::uint8_t> bytes) {
        if (key == "/index.html") stored = bytes;
    });
    const auto plain_size = table.get("/index.html")->size();
    const int decodes = 200;
    auto t0 = Clock::now();
    std::size_t sink = 0;
    for (int i = 0; i < decodes; ++i) sink += table.get("/index.html")->size();
    auto t1 = Clock::now();
    for (int i = 0; i < decodes; ++i) {
        std::vector<std::uint8_t> out(plain_size);
        size_t out_size = out.size();
        BrotliDecoderDecompress(stored.size(), stored.data(), &out_size, out.data());
        sink += out_size;
    }
    auto t2 = Clock::now();
    const double get_us = std::chrono::duration<double, std::micro>(t1 - t0).count() / decodes;
    const double plain_us = std::chrono::duration<double, std::micro>(t2 - t1).count() / decodes;
    std::printf("decode /index.html (%zu -> %zu bytes, %d times): get %.1f us, plain libbrotli %.1f us, ratio %.3f%s\n",
                stored.size(), plain_size, decodes, get_us, plain_us, get_us / plain_us, sink ? "" : " ");
    return 0;
}
