#pragma once
// Fetching a whole resource over HTTP(S) without blocking the thread that asks:
// the transfer runs on that thread's main context and reports back there.

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace qel::platform {

struct FetchLimits {
    // A body longer than this is refused (announced or while it arrives).
    std::uint64_t max_bytes = 0;
    // The transfer fails when connecting or a wait for data takes longer.
    std::chrono::seconds timeout{30};
};

// Optional observers of a transfer, called on the main context that started it.
struct FetchObserver {
    // The server accepted the request; the body length when it announced one.
    std::function<void(std::optional<std::uint64_t> length)> started;
    // A chunk of `bytes` bytes of the body arrived.
    std::function<void(std::size_t bytes)> received;
};

// The whole body of a successful (2xx) answer, or why there is none.
using FetchResult = std::expected<std::vector<std::uint8_t>, std::string>;
using FetchDone = std::function<void(FetchResult)>;

class HttpFetch {
public:
    virtual ~HttpFetch() = default;
    // Starts a GET of `url` (http or https) on the calling thread's
    // thread-default main context, which must be running for the transfer to
    // advance. `done` runs exactly once on that context, never before get()
    // returns.
    virtual void get(const std::string& url, const FetchLimits& limits, FetchObserver observer, FetchDone done) = 0;
};

std::shared_ptr<HttpFetch> make_http_fetch();

}  // namespace qel::platform
