#pragma once
// Printing the page of a window's web view without a dialog: print settings,
// a print to a named printer and a print into a PDF file, each reporting its
// outcome once, later, on the UI thread. Every call here is made on the UI
// thread.

#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/spooler.h"

namespace qel::platform {

enum class PageEdge { top, bottom, left, right };

// The settings of one print. Sizes and margins are in inches. A setter's
// error means only that the setting did not take effect.
class WebPrintSettings {
public:
    virtual ~WebPrintSettings() = default;
    virtual std::expected<void, SystemError> set_print_backgrounds(bool print) = 0;
    virtual std::expected<void, SystemError> set_header_and_footer(bool print) = 0;
    virtual std::expected<void, SystemError> set_margin(PageEdge edge, double inches) = 0;
    virtual std::expected<void, SystemError> set_page_width(double inches) = 0;
    virtual std::expected<void, SystemError> set_page_height(double inches) = 0;
    virtual std::expected<void, SystemError> set_portrait() = 0;
    // The extended settings (the paper as a custom media size, the printer),
    // which older web views do not have.
    virtual std::expected<void, SystemError> check_extended_settings() = 0;
    virtual std::expected<void, SystemError> set_custom_media_size() = 0;
    virtual std::expected<void, SystemError> set_printer_name(const std::string& printer) = 0;
};

// How a print to a printer ended.
enum class PrintStatus { succeeded = 0, printer_unavailable = 1, other_error = 2 };
struct PrintOutcome {
    std::optional<SystemError> failure;  // the print call itself failed
    int status = static_cast<int>(PrintStatus::succeeded);
};
// How a print into a PDF file ended.
struct PdfOutcome {
    std::optional<SystemError> failure;
    bool succeeded = false;
};

// Completion handlers: called at most once, on the UI thread. A backend that
// will never call one destroys it instead.
using PrintDone = std::move_only_function<void(PrintOutcome)>;
using PdfDone = std::move_only_function<void(PdfOutcome)>;

// The web view of one window, as printing sees it.
class WebPrintView {
public:
    virtual ~WebPrintView() = default;
    // The page behind the view.
    virtual std::expected<void, SystemError> open_page() = 0;
    // Whether the view can make print settings at all.
    virtual std::expected<void, SystemError> check_print_settings_support() = 0;
    virtual std::expected<std::unique_ptr<WebPrintSettings>, SystemError> create_print_settings() = 0;
    // Whether the view can print to a printer without a dialog.
    virtual std::expected<void, SystemError> check_printer_support() = 0;
    virtual std::expected<void, SystemError> print(WebPrintSettings& settings, PrintDone done) = 0;
    // Whether the view can print into a PDF file.
    virtual std::expected<void, SystemError> check_pdf_support() = 0;
    // Refuses an empty path instead of choosing a file name of its own.
    virtual std::expected<void, SystemError> print_to_pdf(const std::string& path, WebPrintSettings& settings,
                                                          PdfDone done) = 0;
};

// A one-shot task for the UI thread, run with a window's web view.
class WebPrintTask {
public:
    virtual ~WebPrintTask() = default;
    virtual void run(WebPrintView& view) = 0;
};

// Reaches the web views of the application's windows.
class WebPrintViews {
public:
    virtual ~WebPrintViews() = default;
    // Queues `task` for the UI thread, where it runs at most once with the web
    // view of the window `window_label`; a task that cannot run (the view is
    // gone) is destroyed unrun. The error text says why it was not queued.
    virtual std::expected<void, std::string> post(const std::string& window_label,
                                                  std::unique_ptr<WebPrintTask> task) = 0;
};

// The web views of this program's shell.
WebPrintViews& system_web_print_views();

}  // namespace qel::platform
