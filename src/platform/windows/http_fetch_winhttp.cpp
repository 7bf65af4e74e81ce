// Update downloads on Windows: WinHTTP, synchronous on a thread of the
// transfer's own. What the caller hears (the start, each chunk, the end) is
// posted to the calling thread's message queue through a message-only window
// of that thread, so it runs there when that thread's message loop (the UI
// thread's) dispatches it, never before get() returns.
#include "platform/http_fetch.h"

#include <windows.h>
#include <winhttp.h>

#include <atomic>
#include <functional>
#include <memory>
#include <thread>

#include "platform/windows/system_message.h"
#include "platform/windows/wide_text.h"

namespace qel::platform {
namespace {

// The message's LPARAM carries a pointer to a heap-allocated std::function<void()>, and ownership
// of it travels with the message.
constexpr UINT kRunPosted = WM_APP + 2;
constexpr wchar_t kWindowClass[] = L"QelFetchReplies";

LRESULT CALLBACK reply_procedure(HWND window, UINT message, WPARAM w, LPARAM l) {
    if (message == kRunPosted) {
        // Takes over the pointer that post() gave up, so the task and the references it captured
        // are released once it has run, or when it throws.
        std::unique_ptr<std::function<void()>> task(reinterpret_cast<std::function<void()>*>(l));
        (*task)();
        return 0;
    }
    return ::DefWindowProcW(window, message, w, l);
}

// The calling thread's window for replies, made once per thread.
HWND reply_window() {
    // The class is registered once for the whole process, whichever thread comes first. A failed
    // registration gives 0, and every thread's window is then null.
    static const ATOM registered = [] {
        WNDCLASSEXW window_class{};
        window_class.cbSize = sizeof window_class;
        window_class.lpfnWndProc = &reply_procedure;
        window_class.hInstance = ::GetModuleHandleW(nullptr);
        window_class.lpszClassName = kWindowClass;
        return ::RegisterClassExW(&window_class);
    }();
    // Messages posted to a window reach only the thread that created it, so each thread that
    // fetches needs its own. HWND_MESSAGE keeps the window invisible and out of broadcasts.
    thread_local HWND window = registered ? ::CreateWindowExW(0, kWindowClass, L"", 0, 0, 0, 0, 0, HWND_MESSAGE,
                                                               nullptr, ::GetModuleHandleW(nullptr), nullptr)
                                          : nullptr;
    return window;
}

// Closes its WinHTTP handle exactly once, since it cannot be copied. In download() the session,
// connection and request are declared in that order, so each early return closes them from the
// innermost outwards.
struct InternetHandle {
    HINTERNET handle = nullptr;
    explicit InternetHandle(HINTERNET h) : handle(h) {}
    InternetHandle(const InternetHandle&) = delete;
    InternetHandle& operator=(const InternetHandle&) = delete;
    ~InternetHandle() {
        if (handle) ::WinHttpCloseHandle(handle);
    }
};

// Call it straight after the call that failed, because any API call in between may replace the
// last error. Without a system text, code 12007 under the step "connecting" reads "connecting:
// WinHTTP error 12007".
std::string failure(const char* step) {
    const DWORD error = ::GetLastError();
    std::string message = windows::system_message(error);
    if (message.empty()) message = "WinHTTP error " + std::to_string(error);
    return std::string(step) + ": " + message;
}

// One download split over two threads. download() works on the transfer's own thread, while the
// observer, done_ and finished_ are used in tasks posted to the calling thread, so of the changing
// state only stopped_ has to be atomic. It must be owned by a shared_ptr, since the tasks hold
// shared_from_this().
class Transfer : public std::enable_shared_from_this<Transfer> {
public:
    Transfer(HWND window, FetchLimits limits, FetchObserver observer, FetchDone done)
        : window_(window), limits_(limits), observer_(std::move(observer)), done_(std::move(done)) {}

    void run(const std::string& url) {
        FetchResult result = download(url);
        // Posted after everything download() posted, and the queue keeps that order, so the caller
        // hears of the start and the chunks before the end.
        post([self = shared_from_this(), result = std::move(result)]() mutable { self->finish(std::move(result)); });
    }

private:
    // Runs `task` on the calling thread. The transfer stays alive in it.
    void post(std::function<void()> task) {
        auto* posted = new std::function<void()>(std::move(task));
        // Once the message is queued, reply_procedure() owns the task. If posting fails nobody
        // else knows the pointer, so it is deleted here without being run.
        if (!::PostMessageW(window_, kRunPosted, 0, reinterpret_cast<LPARAM>(posted))) delete posted;
    }

    // An observer's call on the calling thread; one that throws ends the
    // transfer with its text.
    template <class F>
    void notify(F call) {
        post([self = shared_from_this(), call = std::move(call)] {
            // Chunks already queued when an observer threw are still dispatched, and this check
            // turns them into nothing.
            if (self->finished_) return;
            try {
                call(self->observer_);
            } catch (const std::exception& e) {
                // Besides reporting the error, finish() sets stopped_, which ends the read loop on
                // the other thread. The result that run() posts afterwards is then ignored.
                self->finish(std::unexpected(std::string("the download observer failed: ") + e.what()));
            } catch (...) {
                self->finish(std::unexpected(std::string("the download observer failed")));
            }
        });
    }

    void finish(FetchResult result) {
        if (finished_) return;
        // Set before done_ runs, so that a task dispatched from inside done_ cannot report a
        // second end.
        finished_ = true;
        stopped_ = true;
        done_(std::move(result));
    }

    std::string too_large() const {
        return "the download is larger than the limit of " + std::to_string(limits_.max_bytes) + " bytes";
    }

    FetchResult download(const std::string& url) {
        std::wstring wide_url = windows::wide_from_utf8(url);
        URL_COMPONENTS parts{};
        parts.dwStructSize = sizeof parts;
        // A nonzero length with a null pointer asks WinHttpCrackUrl for a pointer into wide_url
        // instead of a copy. wide_url must therefore outlive parts, and the pieces are not
        // null-terminated, so they are used with their lengths.
        parts.dwHostNameLength = parts.dwUrlPathLength = parts.dwExtraInfoLength = static_cast<DWORD>(-1);
        if (wide_url.empty() || !::WinHttpCrackUrl(wide_url.c_str(), 0, 0, &parts))
            return std::unexpected("not an http or https address: " + url);
        if (parts.nScheme != INTERNET_SCHEME_HTTP && parts.nScheme != INTERNET_SCHEME_HTTPS)
            return std::unexpected("not an http or https address: " + url);
        const std::wstring host(parts.lpszHostName, parts.dwHostNameLength);
        // WinHTTP splits the query from the path, but the request needs both: "/a/b.zip" and
        // "?v=2" become "/a/b.zip?v=2".
        const std::wstring path = std::wstring(parts.lpszUrlPath, parts.dwUrlPathLength) +
                                  std::wstring(parts.lpszExtraInfo ? parts.lpszExtraInfo : L"", parts.dwExtraInfoLength);

        InternetHandle session(::WinHttpOpen(L"Quelvane", WINHTTP_ACCESS_TYPE_AUTOMATIC_PROXY, WINHTTP_NO_PROXY_NAME,
                                             WINHTTP_NO_PROXY_BYPASS, 0));
        if (!session.handle) return std::unexpected(failure("WinHttpOpen"));
        // The same limit goes separately to name lookup, connecting, sending and receiving. It
        // does not bound the download as a whole, so a long one may take far more time than this.
        const int timeout = static_cast<int>(std::chrono::milliseconds(limits_.timeout).count());
        ::WinHttpSetTimeouts(session.handle, timeout, timeout, timeout, timeout);
        InternetHandle connection(::WinHttpConnect(session.handle, host.c_str(), parts.nPort, 0));
        if (!connection.handle) return std::unexpected(failure("connecting"));
        InternetHandle request(::WinHttpOpenRequest(connection.handle, L"GET", path.c_str(), nullptr,
                                                    WINHTTP_NO_REFERER, WINHTTP_DEFAULT_ACCEPT_TYPES,
                                                    parts.nScheme == INTERNET_SCHEME_HTTPS ? WINHTTP_FLAG_SECURE : 0));
        if (!request.handle) return std::unexpected(failure("the request"));
        // The second call is made only if the first succeeded, so the last error read by failure()
        // belongs to the one that failed.
        if (!::WinHttpSendRequest(request.handle, WINHTTP_NO_ADDITIONAL_HEADERS, 0, WINHTTP_NO_REQUEST_DATA, 0, 0, 0) ||
            !::WinHttpReceiveResponse(request.handle, nullptr))
            return std::unexpected(failure("the request"));

        // Stays 0 if the header cannot be read, which the range check below then refuses like any
        // other status outside 200 to 299.
        DWORD status = 0;
        DWORD size = sizeof status;
        ::WinHttpQueryHeaders(request.handle, WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                              WINHTTP_HEADER_NAME_BY_INDEX, &status, &size, WINHTTP_NO_HEADER_INDEX);
        if (status < 200 || status > 299) {
            wchar_t reason[256] = {};
            DWORD reason_size = sizeof reason;
            std::string text = "the server answered " + std::to_string(status);
            if (::WinHttpQueryHeaders(request.handle, WINHTTP_QUERY_STATUS_TEXT, WINHTTP_HEADER_NAME_BY_INDEX, reason,
                                      &reason_size, WINHTTP_NO_HEADER_INDEX) &&
                reason[0])
                text += " " + windows::utf8_from_wide(reason);
            return std::unexpected(text);
        }
        // Stays empty when the server sends no Content-Length. Then only the running count in the
        // loop enforces the limit, and the final length check is skipped.
        std::optional<std::uint64_t> announced;
        wchar_t length_text[32] = {};
        DWORD length_size = sizeof length_text;
        if (::WinHttpQueryHeaders(request.handle, WINHTTP_QUERY_CONTENT_LENGTH, WINHTTP_HEADER_NAME_BY_INDEX,
                                  length_text, &length_size, WINHTTP_NO_HEADER_INDEX))
            announced = std::wcstoull(length_text, nullptr, 10);
        // An announced size over the limit is refused before any of the body is read and before
        // the observer hears of a start.
        if (announced && *announced > limits_.max_bytes) return std::unexpected(too_large());
        notify([announced](FetchObserver& observer) {
            if (observer.started) observer.started(announced);
        });

        std::vector<std::uint8_t> body;
        std::vector<std::uint8_t> chunk(64 * 1024);
        for (;;) {
            // Looked at only between reads, so a read that is already waiting ends first, by data,
            // failure or timeout.
            if (stopped_) return std::unexpected("the download was stopped");
            DWORD got = 0;
            if (!::WinHttpReadData(request.handle, chunk.data(), static_cast<DWORD>(chunk.size()), &got))
                return std::unexpected(failure("reading the download"));
            // A successful read of zero bytes marks the end of the body.
            if (got == 0) break;
            // Checked before the bytes are added, so body never exceeds the limit even if the
            // announced length was wrong or absent. With a limit of 100000, 65536 bytes held and
            // 40000 more read, the sum of 105536 ends the download.
            if (body.size() + got > limits_.max_bytes) return std::unexpected(too_large());
            body.insert(body.end(), chunk.begin(), chunk.begin() + got);
            notify([got](FetchObserver& observer) {
                if (observer.received) observer.received(got);
            });
        }
        // A connection may end early without a read error. With 1000 bytes announced and 900
        // received, this comparison is what keeps a cut-off file from counting as complete.
        if (announced && *announced != body.size())
            return std::unexpected("the download ended before its announced length");
        return body;
    }

    HWND window_;
    FetchLimits limits_;
    FetchObserver observer_;
    FetchDone done_;
    bool finished_ = false;               // on the calling thread only
    std::atomic<bool> stopped_{false};    // the calling thread tells the transfer to give up
};

class WinHttpFetch final : public HttpFetch {
public:
    // Starts one thread and one Transfer per call and returns without waiting for the network. The
    // calling thread must go on dispatching messages, or neither observer nor done is called.
    void get(const std::string& url, const FetchLimits& limits, FetchObserver observer, FetchDone done) override {
        HWND window = reply_window();
        if (!window) {
            // Nothing can be posted back: the answer cannot wait for a loop.
            done(std::unexpected(failure("the reply window")));
            return;
        }
        auto transfer = std::make_shared<Transfer>(window, limits, std::move(observer), std::move(done));
        // Nobody joins the thread. The transfer lives as long as this lambda or a queued task
        // refers to it, and url is copied because the caller's string may be gone before the
        // thread reads it.
        std::thread([transfer, url] { transfer->run(url); }).detach();
    }
};

}  // namespace

std::shared_ptr<HttpFetch> make_http_fetch() { return std::make_shared<WinHttpFetch>(); }

}  // namespace qel::platform
