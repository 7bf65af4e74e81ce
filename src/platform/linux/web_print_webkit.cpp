// Silent printing with WebKitGTK: a WebKitPrintOperation with GTK print
// settings and a page setup, printed without a dialog. A print into a PDF
// file goes to GTK's file printer, found by its backend because its name is
// translated.

#include "platform/linux/web_print_webkit.h"
#include "platform/linux/spooler_cups.h"
#include "platform/web_print.h"

#include <gtk/gtk.h>
#include <gtk/gtkunixprint.h>
#include <webkit2/webkit2.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>

namespace qel::platform {
namespace {

// Copies the code and message, so the result outlives the GError; null gives code 0 and an empty
// text. The error's domain is lost here, so callers that care look at it first.
SystemError gerror_error(const GError* error) {
    return SystemError{error ? error->code : 0, error && error->message ? error->message : ""};
}

// Gathers one job's choices in the two GTK objects a WebKitPrintOperation takes. Most setters
// write through at once; the page size waits for apply_paper, and the background switch for
// start_operation.
class GtkWebPrintSettings : public WebPrintSettings {
public:
    GtkWebPrintSettings() : settings_(gtk_print_settings_new()), setup_(gtk_page_setup_new()) {}
    ~GtkWebPrintSettings() override {
        g_object_unref(settings_);
        g_object_unref(setup_);
    }
    GtkWebPrintSettings(const GtkWebPrintSettings&) = delete;
    GtkWebPrintSettings& operator=(const GtkWebPrintSettings&) = delete;

    std::expected<void, SystemError> set_print_backgrounds(bool print) override {
        print_backgrounds_ = print;
        return {};
    }
    // WebKitGTK prints no header or footer of its own.
    std::expected<void, SystemError> set_header_and_footer(bool) override { return {}; }
    std::expected<void, SystemError> set_margin(PageEdge edge, double inches) override {
        switch (edge) {
            case PageEdge::top: gtk_page_setup_set_top_margin(setup_, inches, GTK_UNIT_INCH); break;
            case PageEdge::bottom: gtk_page_setup_set_bottom_margin(setup_, inches, GTK_UNIT_INCH); break;
            case PageEdge::left: gtk_page_setup_set_left_margin(setup_, inches, GTK_UNIT_INCH); break;
            case PageEdge::right: gtk_page_setup_set_right_margin(setup_, inches, GTK_UNIT_INCH); break;
        }
        return {};
    }
    // Only remembered here: a width takes effect in apply_paper, and only together with a height.
    std::expected<void, SystemError> set_page_width(double inches) override {
        width_ = inches;
        return {};
    }
    std::expected<void, SystemError> set_page_height(double inches) override {
        height_ = inches;
        return {};
    }
    // The page setup and the print settings each carry an orientation, so both are set to keep
    // them in agreement.
    std::expected<void, SystemError> set_portrait() override {
        gtk_page_setup_set_orientation(setup_, GTK_PAGE_ORIENTATION_PORTRAIT);
        gtk_print_settings_set_orientation(settings_, GTK_PAGE_ORIENTATION_PORTRAIT);
        return {};
    }
    std::expected<void, SystemError> check_extended_settings() override { return {}; }
    // GTK takes any paper size as given; nothing more to choose.
    std::expected<void, SystemError> set_custom_media_size() override { return {}; }
    // The name is also kept outside the GTK settings, because apply_paper asks CUPS about this
    // queue.
    std::expected<void, SystemError> set_printer_name(const std::string& printer) override {
        printer_ = printer;
        gtk_print_settings_set_printer(settings_, printer.c_str());
        return {};
    }

    // The paper: the size that was set, else the printer's own default
    // media (not the locale's default paper), else GTK's default.
    void apply_paper() {
        std::optional<MediaSizeMm> size;
        // One dimension alone counts as no size. 8.5 by 11 inches becomes 215.9 by 279.4 mm.
        if (width_ && height_) size = MediaSizeMm{*width_ * 25.4, *height_ * 25.4};
        else if (!printer_.empty()) size = cups_default_media(printer_);
        if (!size) return;
        GtkPaperSize* paper = gtk_paper_size_new_custom("quelvane-page", "Quelvane page", size->width,
                                                        size->height, GTK_UNIT_MM);
        gtk_page_setup_set_paper_size(setup_, paper);
        gtk_print_settings_set_paper_size(settings_, paper);
        // The page setup copies the paper and the settings store its values as text, so this one
        // can go.
        gtk_paper_size_free(paper);
    }

    // Redirects the job to a PDF file at `uri`. Only the GTK settings change printer: printer_
    // keeps the name set earlier, so a PDF made without a page size still gets that queue's
    // default paper from apply_paper.
    void print_into_file(const std::string& file_printer, const std::string& uri) {
        gtk_print_settings_set_printer(settings_, file_printer.c_str());
        gtk_print_settings_set(settings_, GTK_PRINT_SETTINGS_OUTPUT_URI, uri.c_str());
        gtk_print_settings_set(settings_, GTK_PRINT_SETTINGS_OUTPUT_FILE_FORMAT, "pdf");
    }

    // Both getters lend their pointers; this object keeps its own references until it is
    // destroyed.
    GtkPrintSettings* settings() const { return settings_; }
    GtkPageSetup* setup() const { return setup_; }
    bool print_backgrounds() const { return print_backgrounds_; }

private:
    GtkPrintSettings* settings_;
    GtkPageSetup* setup_;
    // Backgrounds print unless switched off. The web view's settings hold this switch, not GTK's.
    bool print_backgrounds_ = true;
    std::optional<double> width_;
    std::optional<double> height_;
    std::string printer_;
};

// The state of one print operation's signals. Freed with the operation's
// signal closure; a handler still here then was never called and goes too.
struct OperationWatch {
    // Empty once the outcome has been delivered.
    std::move_only_function<void(const GError*)> finish;
    // An owned copy of the first error reported; null at "finished" means success.
    GError* error = nullptr;
    ~OperationWatch() { g_clear_error(&error); }
};

// Only records the error, as WebKit emits "finished" after "failed" and on_finished reports the
// outcome. The signal's error belongs to its emitter, hence the copy.
void on_failed(WebKitPrintOperation*, GError* error, gpointer data) {
    auto* watch = static_cast<OperationWatch*>(data);
    if (!watch->error) watch->error = g_error_copy(error);
}

void on_finished(WebKitPrintOperation*, gpointer data) {
    auto* watch = static_cast<OperationWatch*>(data);
    auto finish = std::move(watch->finish);
    // A moved-from function is in an unspecified state, so it is emptied explicitly for the check
    // on a second call.
    watch->finish = nullptr;
    if (!finish) return;  // one outcome per operation
    // GLib's C code calls this handler, so a standard exception is logged here instead of
    // unwinding through it. The error passed on is only lent for the length of the call.
    try {
        finish(watch->error);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "quelvane: print completion failed: %s\n", e.what());
    }
}

// Starts a print without a dialog, for paper and PDF alike. `finish` gets null on success, or the
// first error, which is valid only during that call.
void start_operation(WebKitWebView* view, GtkWebPrintSettings& settings,
                     std::move_only_function<void(const GError*)> finish) {
    // This changes the view's own settings object, so the value stays in place after the print.
    webkit_settings_set_print_backgrounds(webkit_web_view_get_settings(view), settings.print_backgrounds());
    WebKitPrintOperation* operation = webkit_print_operation_new(view);
    webkit_print_operation_set_print_settings(operation, settings.settings());
    webkit_print_operation_set_page_setup(operation, settings.setup());
    auto* watch = new OperationWatch{std::move(finish)};
    g_signal_connect(operation, "failed", G_CALLBACK(on_failed), watch);
    // Both signals share the watch, but only this connection frees it, when its closure is
    // destroyed. That keeps it valid for a "failed" that comes first.
    g_signal_connect_data(operation, "finished", G_CALLBACK(on_finished), watch,
                          [](gpointer data, GClosure*) { delete static_cast<OperationWatch*>(data); },
                          GConnectFlags(0));
    // For a printer that does not exist, "failed" and "finished" both come
    // before this returns; WebKit keeps the operation until "finished".
    webkit_print_operation_print(operation);
    g_object_unref(operation);
}

// GTK's printer that writes files. Its name depends on the language, its
// backend does not.
std::optional<std::string> file_printer_name() {
    std::optional<std::string> found;
    // The final TRUE makes GTK wait until the enumeration is over, so the callback can write to
    // the local `found`. It does so by running a nested main loop.
    gtk_enumerate_printers(
        [](GtkPrinter* printer, gpointer data) -> gboolean {
            GtkPrintBackend* backend = gtk_printer_get_backend(printer);
            if (!backend || std::strcmp(G_OBJECT_TYPE_NAME(backend), "GtkPrintBackendFile") != 0) return FALSE;
            *static_cast<std::optional<std::string>*>(data) = gtk_printer_get_name(printer);
            // TRUE ends the enumeration at the first match; FALSE above moves on to the next
            // printer.
            return TRUE;
        },
        &found, nullptr, TRUE);
    return found;
}

// Prints one web view and holds a strong reference to it meanwhile. The page and support checks
// have nothing to do here and succeed at once.
class WebKitPrintView : public WebPrintView {
public:
    explicit WebKitPrintView(WebKitWebView* view) : view_(WEBKIT_WEB_VIEW(g_object_ref(view))) {}
    ~WebKitPrintView() override { g_object_unref(view_); }
    WebKitPrintView(const WebKitPrintView&) = delete;
    WebKitPrintView& operator=(const WebKitPrintView&) = delete;

    std::expected<void, SystemError> open_page() override { return {}; }
    std::expected<void, SystemError> check_print_settings_support() override { return {}; }
    std::expected<std::unique_ptr<WebPrintSettings>, SystemError> create_print_settings() override {
        return std::make_unique<GtkWebPrintSettings>();
    }
    std::expected<void, SystemError> check_printer_support() override { return {}; }
    std::expected<void, SystemError> check_pdf_support() override { return {}; }

    std::expected<void, SystemError> print(WebPrintSettings& settings, PrintDone done) override {
        // The cast is unchecked: the settings must come from create_print_settings.
        auto& gtk_settings = static_cast<GtkWebPrintSettings&>(settings);
        gtk_settings.apply_paper();
        // A missing printer becomes printer_unavailable and other errors of WebKit's print domain
        // other_error. An error from another domain goes into `failure` with its code and message;
        // without an error the outcome keeps its defaults.
        start_operation(view_, gtk_settings, [done = std::move(done)](const GError* error) mutable {
            PrintOutcome outcome;
            if (error && error->domain == WEBKIT_PRINT_ERROR)
                outcome.status = static_cast<int>(error->code == WEBKIT_PRINT_ERROR_PRINTER_NOT_FOUND
                                                      ? PrintStatus::printer_unavailable
                                                      : PrintStatus::other_error);
            else if (error)
                outcome.failure = gerror_error(error);
            done(std::move(outcome));
        });
        return {};
    }

    // An error returned here means nothing was started and `done` is not called; after a start the
    // outcome comes through `done`. A path with a NUL inside is refused because c_str() would cut
    // it short: "a", NUL, "b.pdf" would name the file "a".
    std::expected<void, SystemError> print_to_pdf(const std::string& path, WebPrintSettings& settings,
                                                  PdfDone done) override {
        // GTK would write "output.pdf" in the working folder for an empty path.
        if (path.empty() || path.find('\0') != std::string::npos)
            return std::unexpected(SystemError{EINVAL, std::strerror(EINVAL)});
        GError* error = nullptr;
        gchar* uri = g_filename_to_uri(path.c_str(), nullptr, &error);
        if (!uri) {
            SystemError failure = gerror_error(error);
            g_clear_error(&error);
            return std::unexpected(failure);
        }
        const std::string output_uri = uri;
        g_free(uri);
        auto printer = file_printer_name();
        if (!printer) return std::unexpected(SystemError{ENODEV, "GTK has no printer that writes files"});
        auto& gtk_settings = static_cast<GtkWebPrintSettings&>(settings);
        gtk_settings.apply_paper();
        gtk_settings.print_into_file(*printer, output_uri);
        start_operation(view_, gtk_settings, [done = std::move(done)](const GError* error) mutable {
            PdfOutcome outcome;
            // An error of WebKit's print domain shows only as succeeded being false; one from
            // another domain also brings its details.
            if (error && error->domain != WEBKIT_PRINT_ERROR) outcome.failure = gerror_error(error);
            outcome.succeeded = !error;
            done(std::move(outcome));
        });
        return {};
    }

private:
    WebKitWebView* view_;
};

// Maps window labels to web views and carries print tasks from worker threads to the UI thread.
// The mutex guards the map and its weak references, not the views, which are used on the UI thread
// only.
class ShellWebPrintViews : public WebPrintViews {
public:
    void add(const std::string& label, WebKitWebView* view) {
        std::lock_guard<std::mutex> hold(mutex_);
        // A label registered again keeps its entry: the old weak reference is cleared before being
        // set up anew for the new view.
        auto& ref = views_[label];
        if (!ref) ref = std::make_unique<GWeakRef>();
        else g_weak_ref_clear(ref.get());
        g_weak_ref_init(ref.get(), view);
    }

    // Success means the task is queued, not that it ran. An unknown label is refused here, but the
    // label of a destroyed view still passes, since entries stay; its task is then dropped on the
    // UI thread.
    std::expected<void, std::string> post(const std::string& window_label,
                                          std::unique_ptr<WebPrintTask> task) override {
        {
            std::lock_guard<std::mutex> hold(mutex_);
            if (!views_.contains(window_label))
                return std::unexpected("no web view for the window \"" + window_label + "\"");
        }
        struct Posted {
            // A plain pointer is enough, because the registry is never deleted.
            ShellWebPrintViews* views;
            std::string label;
            std::unique_ptr<WebPrintTask> task;
        };
        // GLib frees what it did not run with the destroy notify: a task that
        // never runs is destroyed unrun. Always queued for the UI thread's
        // loop: g_main_context_invoke would run it on this worker whenever the
        // UI thread is between two iterations of its loop.
        GSource* source = g_idle_source_new();
        // Idle sources start at a lower priority, where redrawing and other events could hold the
        // print back.
        g_source_set_priority(source, G_PRIORITY_DEFAULT);
        g_source_set_callback(
            source,
            [](gpointer data) -> gboolean {
                auto* posted = static_cast<Posted*>(data);
                WebKitWebView* view = posted->views->find(posted->label);
                if (!view) return G_SOURCE_REMOVE;  // the window is gone
                try {
                    WebKitPrintView print_view(view);
                    // print_view has taken its own reference, so the one from find is given back.
                    g_object_unref(view);
                    // Moved into a local declared after print_view, so the task is destroyed
                    // before the view it ran on.
                    std::unique_ptr<WebPrintTask> task = std::move(posted->task);
                    task->run(print_view);
                } catch (const std::exception& e) {
                    std::fprintf(stderr, "quelvane: print task failed: %s\n", e.what());
                }
                return G_SOURCE_REMOVE;
            },
            new Posted{this, window_label, std::move(task)}, [](gpointer data) { delete static_cast<Posted*>(data); });
        // From here the UI thread may run and free the posted data, even before this function
        // returns. The context holds its own reference to the source, so the local one is dropped
        // next.
        g_source_attach(source, g_main_context_default());
        g_source_unref(source);
        return {};
    }

private:
    // A new reference to the live view of `label`, or null.
    WebKitWebView* find(const std::string& label) {
        // Held across g_weak_ref_get too, since add may clear and refill the same weak reference.
        // The caller must unref what it gets.
        std::lock_guard<std::mutex> hold(mutex_);
        auto it = views_.find(label);
        if (it == views_.end()) return nullptr;
        return static_cast<WebKitWebView*>(g_weak_ref_get(it->second.get()));
    }

    std::mutex mutex_;
    // Each GWeakRef has its own heap block because GObject remembers its address, so it must not
    // move.
    std::map<std::string, std::unique_ptr<GWeakRef>> views_;  // kept for the whole run
};

ShellWebPrintViews& shell_views() {
    // Made on first use and never destroyed, so queued tasks cannot outlast it during exit.
    static ShellWebPrintViews* views = new ShellWebPrintViews();  // used until the process ends
    return *views;
}

}  // namespace

void register_web_print_view(const std::string& window_label, WebKitWebView* view) {
    shell_views().add(window_label, view);
}

// The same registry that register_web_print_view fills, so a posted task finds the views
// registered there.
WebPrintViews& system_web_print_views() { return shell_views(); }

}  // namespace qel::platform
