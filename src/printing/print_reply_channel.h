#pragma once
// The channel on which the one answer of a silent print travels back: any
// number of senders (copies count), one receiver, sends that never block, and
// "disconnected" once the last sender or the receiver is gone. The storage is
// released by whichever end goes last.

#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <variant>

namespace qel::printing {

// The answer of a print: a success text or a failure text.
struct PrintReply {
    bool succeeded = false;
    std::string text;

    static PrintReply success(std::string text) { return {true, std::move(text)}; }
    static PrintReply failure(std::string text) { return {false, std::move(text)}; }
    bool operator==(const PrintReply&) const = default;
};

namespace reply_channel_detail {
struct Shared {
    std::mutex mutex;
    std::condition_variable changed;
    std::deque<PrintReply> queue;
    std::size_t senders = 0;
    bool receiver_alive = true;
};
}  // namespace reply_channel_detail

class PrintReplySender {
public:
    PrintReplySender(const PrintReplySender& other) : shared_(other.shared_) { add_sender(); }
    PrintReplySender(PrintReplySender&& other) noexcept = default;
    PrintReplySender& operator=(const PrintReplySender&) = delete;
    PrintReplySender& operator=(PrintReplySender&&) = delete;
    ~PrintReplySender() { release(); }

    // Queues `reply`; when the receiver is gone, gives it back.
    std::optional<PrintReply> send(PrintReply reply) const {
        {
            std::lock_guard<std::mutex> hold(shared_->mutex);
            if (!shared_->receiver_alive) return reply;
            shared_->queue.push_back(std::move(reply));
        }
        shared_->changed.notify_all();
        return std::nullopt;
    }

private:
    friend std::pair<PrintReplySender, class PrintReplyReceiver> make_print_reply_channel();
    explicit PrintReplySender(std::shared_ptr<reply_channel_detail::Shared> shared) : shared_(std::move(shared)) {
        add_sender();
    }
    void add_sender() {
        std::lock_guard<std::mutex> hold(shared_->mutex);
        ++shared_->senders;
    }
    void release() {
        if (!shared_) return;  // moved from
        bool last;
        {
            std::lock_guard<std::mutex> hold(shared_->mutex);
            last = --shared_->senders == 0;
        }
        if (last) shared_->changed.notify_all();
    }
    std::shared_ptr<reply_channel_detail::Shared> shared_;
};

enum class ReceiveEnd { timed_out, disconnected };

class PrintReplyReceiver {
public:
    PrintReplyReceiver(PrintReplyReceiver&&) noexcept = default;
    PrintReplyReceiver(const PrintReplyReceiver&) = delete;
    PrintReplyReceiver& operator=(const PrintReplyReceiver&) = delete;
    PrintReplyReceiver& operator=(PrintReplyReceiver&&) = delete;
    ~PrintReplyReceiver() { release(); }

    // The oldest queued reply; else waits until one comes, the last sender
    // goes (disconnected) or `deadline` passes (timed out).
    std::variant<PrintReply, ReceiveEnd> receive_until(std::chrono::steady_clock::time_point deadline) {
        std::unique_lock<std::mutex> hold(shared_->mutex);
        for (;;) {
            if (!shared_->queue.empty()) {
                PrintReply reply = std::move(shared_->queue.front());
                shared_->queue.pop_front();
                return reply;
            }
            if (shared_->senders == 0) return ReceiveEnd::disconnected;
            if (shared_->changed.wait_until(hold, deadline) == std::cv_status::timeout && shared_->queue.empty() &&
                shared_->senders > 0)
                return ReceiveEnd::timed_out;
        }
    }

private:
    friend std::pair<PrintReplySender, PrintReplyReceiver> make_print_reply_channel();
    explicit PrintReplyReceiver(std::shared_ptr<reply_channel_detail::Shared> shared) : shared_(std::move(shared)) {}
    void release() {
        if (!shared_) return;
        std::lock_guard<std::mutex> hold(shared_->mutex);
        shared_->receiver_alive = false;  // later sends fail
        shared_->queue.clear();
    }
    std::shared_ptr<reply_channel_detail::Shared> shared_;
};

// A new, empty channel: its first sender and its receiver.
inline std::pair<PrintReplySender, PrintReplyReceiver> make_print_reply_channel() {
    auto shared = std::make_shared<reply_channel_detail::Shared>();
    return {PrintReplySender(shared), PrintReplyReceiver(shared)};
}

}  // namespace qel::printing
