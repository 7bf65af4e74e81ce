/*
 * Implements the spooler, PDF rasterizer and web print interfaces in memory, steered by public
 * fields that a test sets beforehand and reads afterwards. Most operations pass through a step()
 * that looks up their name in a failures map, so one entry makes one kind of call fail. Printer
 * and Settings objects hold a reference to the fake that made them and write into its logs, so
 * that fake must outlive them. FakeWebPrintViews runs a posted task inside post() and then calls
 * the completion handlers its view has kept. Nothing here locks.
 */
#pragma once
// Stand-ins for the spooler and the web view, for the paths a real system
// takes only on another platform or under faults: each call is logged, and
// any step can be made to fail.

#include <algorithm>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/pdf_raster.h"
#include "platform/spooler.h"
#include "platform/web_print.h"

namespace qel::testing {

using platform::SystemError;

// Opening, the document and page steps, cancelling and closing share the log `calls`, so a test
// can compare their whole order. Listing printers and asking for a status only raise counters.
struct FakeSpooler : platform::Spooler {
    std::vector<std::string> names;
    std::optional<std::string> default_name;
    std::optional<SystemError> list_failure;
    std::map<std::string, SystemError> failures;  // by call name: open, start_document, ...
    // Changes only the count that write() reports; `written` still receives the full span.
    std::optional<std::size_t> bytes_taken;        // a short write
    std::vector<std::string> calls;
    std::vector<std::uint8_t> written;
    std::string document_name;
    int lists = 0;
    platform::QueueStatus queue;               // what every queue_status call reports
    std::optional<SystemError> queue_failure;  // unless this is set
    int queue_asks = 0;
    // What job_status reports, one entry a call; the last one stays.
    std::vector<std::expected<platform::JobStatus, SystemError>> job_statuses = {
        platform::JobStatus{platform::JobProgress::completed, ""}};
    // Counts on past the end of job_statuses, so it tells how often a job was polled.
    std::size_t job_asks = 0;

    std::expected<std::vector<std::string>, SystemError> printer_names() override {
        ++lists;
        if (list_failure) return std::unexpected(*list_failure);
        return names;
    }
    std::optional<std::string> default_printer() override { return default_name; }

    // Logs before it looks for a failure, so a failed call is in `calls` too. The entry stays in
    // the map, and the same step fails again on a retry.
    std::expected<void, SystemError> step(const std::string& name) {
        calls.push_back(name);
        if (auto it = failures.find(name); it != failures.end()) return std::unexpected(it->second);
        return {};
    }

    struct Printer : platform::SpoolerPrinter {
        FakeSpooler& spooler;
        explicit Printer(FakeSpooler& s) : spooler(s) {}
        // Closing is tied to destruction, so "close" in the log shows when the code under test let
        // go of the printer, also on its error paths.
        ~Printer() override { spooler.calls.push_back("close"); }
        std::expected<void, SystemError> start_document(const platform::RawDocument& d) override {
            // Kept before the step, so the name can be read even when start_document fails.
            spooler.document_name = d.name;
            return spooler.step("start_document");
        }
        std::expected<void, SystemError> start_page() override { return spooler.step("start_page"); }
        std::expected<std::size_t, SystemError> write(std::span<const std::uint8_t> bytes) override {
            if (auto s = spooler.step("write"); !s) return std::unexpected(s.error());
            // Replaces what an earlier write left: after several writes only the last one's bytes
            // remain. A write that fails above leaves the old bytes alone.
            spooler.written.assign(bytes.begin(), bytes.end());
            return spooler.bytes_taken.value_or(bytes.size());
        }
        std::expected<void, SystemError> end_page() override { return spooler.step("end_page"); }
        std::expected<void, SystemError> end_document() override { return spooler.step("end_document"); }
        std::expected<platform::JobStatus, SystemError> job_status() override {
            const auto& all = spooler.job_statuses;
            // With two entries, successive calls use index 0, 1, 1 and so on. The list must hold
            // at least one entry, since the last index is its size less one.
            return all[std::min(spooler.job_asks++, all.size() - 1)];
        }
        void cancel_document() override { spooler.calls.push_back("cancel_document"); }
    };

    std::expected<std::unique_ptr<platform::SpoolerPrinter>, SystemError> open_printer(
        const std::string& name) override {
        // The log entry carries the printer's name but the failure key is plain "open": opening
        // "HP" logs "open HP", and a failure under "open" hits every printer.
        calls.push_back("open " + name);
        if (auto it = failures.find("open"); it != failures.end()) return std::unexpected(it->second);
        return std::make_unique<Printer>(*this);
    }

    std::expected<platform::QueueStatus, SystemError> queue_status(const std::string&) override {
        // Counted before the failure check, so failed asks are included.
        ++queue_asks;
        if (queue_failure) return std::unexpected(*queue_failure);
        return queue;
    }
};

// Hands back a fixed grey image for any file, and keeps what it was asked.
struct FakeRasterizer : platform::PdfRasterizer {
    // Eight by two dots at one byte each, hence the 16 zero bytes.
    platform::GreyImage image{8, 2, std::vector<std::uint8_t>(16, 0)};
    std::optional<SystemError> failure;
    std::string path;
    int width = 0;
    double dots_per_inch = 0;

    std::expected<platform::GreyImage, SystemError> render(const std::string& p, int w, double dpi) override {
        // The arguments are stored first, so a test can check them for a render that fails as
        // well.
        path = p;
        width = w;
        dots_per_inch = dpi;
        if (failure) return std::unexpected(*failure);
        return image;
    }
};

// Records what a print was given; its steps fail as told.
struct FakeWebPrintView : platform::WebPrintView {
    std::map<std::string, SystemError> failures;  // by step name
    std::vector<std::string> settings_log;         // "width 3.14...", "printer X", ...
    std::optional<platform::PrintDone> print_done;
    std::optional<platform::PdfDone> pdf_done;
    std::string pdf_path;
    // When true, a failed print call returns its error and still leaves its handler behind, which
    // post() then calls. The code under test so meets both an error and a later outcome for one
    // print.
    bool keep_handlers = true;  // false: a failed print call drops its handler

    // Unlike the spooler's step, this one keeps no log; successful settings are logged by
    // Settings::log.
    std::expected<void, SystemError> step(const std::string& name) {
        if (auto it = failures.find(name); it != failures.end()) return std::unexpected(it->second);
        return {};
    }

    struct Settings : platform::WebPrintSettings {
        FakeWebPrintView& view;
        explicit Settings(FakeWebPrintView& v) : view(v) {}
        // The entry is added only when the step succeeds, so settings_log lists the settings that
        // took effect, in order.
        std::expected<void, SystemError> log(const std::string& entry, const std::string& step_name) {
            auto s = view.step(step_name);
            if (s) view.settings_log.push_back(entry);
            return s;
        }
        std::expected<void, SystemError> set_print_backgrounds(bool on) override {
            return log(std::string("backgrounds ") + (on ? "on" : "off"), "backgrounds");
        }
        std::expected<void, SystemError> set_header_and_footer(bool on) override {
            return log(std::string("header ") + (on ? "on" : "off"), "header");
        }
        std::expected<void, SystemError> set_margin(platform::PageEdge edge, double inches) override {
            // The edge appears as its enum number and the inches with six decimals. All edges
            // share the step name "margin", so a failure set there stops the first one tried.
            return log("margin " + std::to_string(static_cast<int>(edge)) + " " + std::to_string(inches), "margin");
        }
        std::expected<void, SystemError> set_page_width(double inches) override {
            char text[64];
            // Seventeen significant digits are enough to read back the same double, so a test can
            // check the width exactly, where std::to_string would round it.
            std::snprintf(text, sizeof text, "width %.17g", inches);
            return log(text, "width");
        }
        std::expected<void, SystemError> set_page_height(double inches) override {
            char text[64];
            std::snprintf(text, sizeof text, "height %.17g", inches);
            return log(text, "height");
        }
        std::expected<void, SystemError> set_portrait() override { return log("portrait", "portrait"); }
        // Can fail but leaves no entry in settings_log, as it sets nothing.
        std::expected<void, SystemError> check_extended_settings() override { return view.step("extended"); }
        std::expected<void, SystemError> set_custom_media_size() override { return log("custom media", "media"); }
        std::expected<void, SystemError> set_printer_name(const std::string& printer) override {
            return log("printer " + printer, "printer");
        }
    };

    std::expected<void, SystemError> open_page() override { return step("open_page"); }
    std::expected<void, SystemError> check_print_settings_support() override { return step("settings_support"); }
    std::expected<std::unique_ptr<platform::WebPrintSettings>, SystemError> create_print_settings() override {
        if (auto s = step("create_settings"); !s) return std::unexpected(s.error());
        return std::make_unique<Settings>(*this);
    }
    std::expected<void, SystemError> check_printer_support() override { return step("printer_support"); }
    std::expected<void, SystemError> print(platform::WebPrintSettings&, platform::PrintDone done) override {
        auto s = step("print");
        // On failure with keep_handlers false, `done` is not stored and goes away with the call.
        if (s || keep_handlers) print_done = std::move(done);
        return s;
    }
    std::expected<void, SystemError> check_pdf_support() override { return step("pdf_support"); }
    std::expected<void, SystemError> print_to_pdf(const std::string& path, platform::WebPrintSettings&,
                                                  platform::PdfDone done) override {
        pdf_path = path;
        auto s = step("print_to_pdf");
        if (s || keep_handlers) pdf_done = std::move(done);
        return s;
    }
};

// Runs posted tasks at once with a fake view, drops them, or refuses them.
struct FakeWebPrintViews : platform::WebPrintViews {
    // With drop, post() reports success although the task never runs; with refuse, the caller gets
    // an error. In both cases the task is destroyed when post() returns.
    enum class Mode { run, drop, refuse } mode = Mode::run;
    FakeWebPrintView view;
    std::vector<std::unique_ptr<platform::WebPrintTask>> held;

    std::expected<void, std::string> post(const std::string&, std::unique_ptr<platform::WebPrintTask> task) override {
        if (mode == Mode::refuse) return std::unexpected("the UI thread takes no more tasks");
        if (mode != Mode::run) return {};
        // Runs on the caller's thread, so all the task's steps are over before the handlers below
        // are called.
        task->run(view);
        // The print then succeeds.
        if (view.print_done) std::exchange(view.print_done, std::nullopt).value()(platform::PrintOutcome{});
        // The exchange empties the field before the handler runs, so each handler is called once
        // and a later post() does not find it again.
        if (view.pdf_done) std::exchange(view.pdf_done, std::nullopt).value()(platform::PdfOutcome{{}, true});
        return {};  // dropped tasks are destroyed unrun here
    }
};

}  // namespace qel::testing
