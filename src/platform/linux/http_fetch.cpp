/*
 * Fetches one http or https address with libsoup and hands the whole body, or a line of error
 * text, to a callback. Each get() creates a Transfer that runs as a chain of callbacks on the GLib
 * main context: start sends the request, on_sent checks status and announced size, and on_read
 * gathers chunks until the stream ends. Each ending goes through finish(), which deletes the
 * Transfer before it calls the completion, so no code may touch the object after that. Errors
 * found before sending are put off to an idle callback.
 */
#include "platform/http_fetch.h"

#include <libsoup/soup.h>

#include <cstdio>
#include <exception>
#include <memory>
#include <string_view>

namespace qel::platform {
namespace {

// The most one read asks for, so the received observer is told of at most 65536 bytes at a time.
constexpr gsize kReadChunk = 64 * 1024;

// One transfer, from the request to the answer; it owns its session and frees
// itself when it has answered.
class Transfer {
public:
    Transfer(FetchLimits limits, FetchObserver observer, FetchDone done)
        : limits_(limits), observer_(std::move(observer)), done_(std::move(done)) {}
    // Pending GLib callbacks hold this object's address and the destructor drops its references,
    // so a copy would release them twice.
    Transfer(const Transfer&) = delete;
    Transfer& operator=(const Transfer&) = delete;
    // A transfer refused in start() has no session or body yet, and g_object_unref does not accept
    // null.
    ~Transfer() {
        if (body_) g_object_unref(body_);
        if (message_) g_object_unref(message_);
        if (session_) g_object_unref(session_);
    }

    void start(const std::string& url) {
        const std::unique_ptr<GUri, decltype(&g_uri_unref)> uri(
            g_uri_parse(url.c_str(), static_cast<GUriFlags>(SOUP_HTTP_URI_FLAGS), nullptr), &g_uri_unref);
        const std::string_view scheme = uri ? g_uri_get_scheme(uri.get()) : "";
        const char* host = uri ? g_uri_get_host(uri.get()) : nullptr;
        if (uri && scheme != "http" && scheme != "https") {
            fail_later("not an http or https address: " + url);
            return;
        }
        if (uri && host && *host) message_ = soup_message_new_from_uri(SOUP_METHOD_GET, uri.get());
        if (!message_) {
            fail_later("not a valid address: " + url);
            return;
        }
        // libsoup takes this property in seconds and applies it to each wait on the socket, not to
        // the transfer as a whole.
        session_ = soup_session_new_with_options("timeout", static_cast<guint>(limits_.timeout.count()), nullptr);
        // The raw `this` stays valid because only finish() deletes the object, and one
        // asynchronous step is pending at a time.
        soup_session_send_async(session_, message_, G_PRIORITY_DEFAULT, nullptr, &Transfer::on_sent, this);
    }

private:
    static void on_sent(GObject*, GAsyncResult* result, gpointer data) {
        auto* self = static_cast<Transfer*>(data);
        GError* error = nullptr;
        // The stream is ready once the response headers are in; the body itself is still to be
        // read. Null means no response came, and `error` says why.
        self->body_ = soup_session_send_finish(self->session_, result, &error);
        if (!self->body_) {
            self->finish(std::unexpected(take_message(error)));
            return;
        }
        // An error page has a body too, so the status is checked before any of it is read: a 404
        // ends as "the server answered 404 Not Found".
        const guint status = soup_message_get_status(self->message_);
        if (status < 200 || status > 299) {
            const char* reason = soup_message_get_reason_phrase(self->message_);
            self->finish(std::unexpected("the server answered " + std::to_string(status) +
                                         (reason && *reason ? std::string(" ") + reason : std::string())));
            return;
        }
        SoupMessageHeaders* headers = soup_message_get_response_headers(self->message_);
        // Any other encoding, such as chunked, names no length up front; announced_ then stays
        // empty and only the check in on_read enforces the limit.
        if (soup_message_headers_get_encoding(headers) == SOUP_ENCODING_CONTENT_LENGTH) {
            self->announced_ = static_cast<std::uint64_t>(soup_message_headers_get_content_length(headers));
            if (*self->announced_ > self->limits_.max_bytes) {
                self->finish(std::unexpected(self->too_large()));
                return;
            }
        }
        if (!self->notify([&] {
                if (self->observer_.started) self->observer_.started(self->announced_);
            }))
            return;
        self->read_next();
    }

    // Asks for the next chunk only after on_read has dealt with the last, so chunks are appended
    // in order.
    void read_next() {
        g_input_stream_read_bytes_async(body_, kReadChunk, G_PRIORITY_DEFAULT, nullptr, &Transfer::on_read, this);
    }

    static void on_read(GObject*, GAsyncResult* result, gpointer data) {
        auto* self = static_cast<Transfer*>(data);
        GError* error = nullptr;
        GBytes* chunk = g_input_stream_read_bytes_finish(self->body_, result, &error);
        if (!chunk) {
            self->finish(std::unexpected(take_message(error)));
            return;
        }
        gsize size = 0;
        const auto* bytes = static_cast<const std::uint8_t*>(g_bytes_get_data(chunk, &size));
        // An empty chunk is how GIO reports the end of the stream; errors come as a null chunk
        // above.
        if (size == 0) {
            g_bytes_unref(chunk);
            if (self->announced_ && *self->announced_ != self->data_.size())
                self->finish(std::unexpected("the download ended before its announced length"));
            else
                self->finish(std::move(self->data_));
            return;
        }
        // Checked before appending, so data_ never grows past the limit. With a limit of 100 and
        // 90 bytes held, a chunk of 10 passes and one of 11 ends the transfer.
        if (self->data_.size() + size > self->limits_.max_bytes) {
            g_bytes_unref(chunk);
            self->finish(std::unexpected(self->too_large()));
            return;
        }
        self->data_.insert(self->data_.end(), bytes, bytes + size);
        g_bytes_unref(chunk);
        if (!self->notify([&] {
                if (self->observer_.received) self->observer_.received(size);
            }))
            return;
        self->read_next();
    }

    std::string too_large() const {
        return "the download is larger than the limit of " + std::to_string(limits_.max_bytes) + " bytes";
    }

    // Runs an observer; an exception from it ends the transfer (exceptions
    // never cross into GLib).
    template <class F>
    bool notify(F&& f) {
        try {
            f();
            return true;
        } catch (const std::exception& e) {
            finish(std::unexpected(std::string("the download observer failed: ") + e.what()));
        } catch (...) {
            finish(std::unexpected(std::string("the download observer failed")));
        }
        // finish() has deleted this transfer by now, so a caller that gets false must return
        // without touching a member.
        return false;
    }

    // Takes ownership of `error`: the text is copied before the error is freed, and the caller's
    // pointer must not be used again.
    static std::string take_message(GError* error) {
        std::string text = error ? error->message : "unknown error";
        g_clear_error(&error);
        return text;
    }

    // Answers on the main context, after get() has returned.
    void fail_later(std::string reason) {
        // Kept in the object because the idle callback receives nothing but the pointer to it.
        pending_error_ = std::move(reason);
        GSource* idle = g_idle_source_new();
        g_source_set_callback(
            idle,
            [](gpointer data) -> gboolean {
                auto* self = static_cast<Transfer*>(data);
                self->finish(std::unexpected(std::move(self->pending_error_)));
                return G_SOURCE_REMOVE;
            },
            this, nullptr);
        // Uses the calling thread's default context, or the global one when that is null. The
        // context takes its own reference, so ours can be dropped right after.
        g_source_attach(idle, g_main_context_get_thread_default());
        g_source_unref(idle);
    }

    // The one place where a transfer ends. `result` is passed by value, so it holds its own data
    // and outlives the object.
    void finish(FetchResult result) {
        // Moved to a local because the next line destroys the member. Deleting first also means
        // the session is released before the completion runs, which may start another download.
        FetchDone done = std::move(done_);
        delete this;
        try {
            done(std::move(result));
        } catch (const std::exception& e) {
            std::fprintf(stderr, "quelvane: a download's completion failed: %s\n", e.what());
        } catch (...) {
            std::fprintf(stderr, "quelvane: a download's completion failed\n");
        }
    }

    FetchLimits limits_;
    FetchObserver observer_;
    FetchDone done_;
    SoupSession* session_ = nullptr;
    SoupMessage* message_ = nullptr;
    GInputStream* body_ = nullptr;
    // Empty until a response with a Content-Length arrives, and for good if it has none.
    std::optional<std::uint64_t> announced_;
    std::vector<std::uint8_t> data_;
    std::string pending_error_;
};

class SoupHttpFetch : public HttpFetch {
public:
    // The Transfer is not stored anywhere, since it deletes itself. Nothing is shared between
    // calls, so several downloads may run at once.
    void get(const std::string& url, const FetchLimits& limits, FetchObserver observer, FetchDone done) override {
        (new Transfer(limits, std::move(observer), std::move(done)))->start(url);
    }
};

}  // namespace

// A running Transfer holds no pointer to this object, so dropping the last reference does not
// disturb it.
std::shared_ptr<HttpFetch> make_http_fetch() { return std::make_shared<SoupHttpFetch>(); }

}  // namespace qel::platform
