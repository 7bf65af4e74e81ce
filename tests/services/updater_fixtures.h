/*
 * Gives updater tests real files, real signatures and a real socket server to work against. The
 * key class runs the minisign program and exchanges data with it through files in a folder that
 * the caller owns and must keep alive while signing. Keys and signatures come back as text, and
 * base64 turns them into the form that settings and manifests carry. The HTTP server accepts on
 * one thread and answers each connection on another; its answer table, request counts and stop
 * flag are shared under one mutex, so answers can be replaced while it runs.
 */
#pragma once
// What the updater tests share: a small HTTP server on 127.0.0.1 with real
// sockets, minisign key pairs and signatures made with Debian's `minisign`,
// and a temporary folder.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <glib.h>
#include <gtest/gtest.h>
#include <sodium.h>

#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace qel::testing {

// A folder below the system's temporary folder, removed with the object.
class TemporaryFolder {
public:
    explicit TemporaryFolder(const std::string& name) {
        std::string pattern = (std::filesystem::temp_directory_path() / (name + "-XXXXXX")).string();
        // mkdtemp overwrites the six X characters in place and creates the folder, so the name
        // "qel-launch" becomes something like qel-launch-a1B2c3, and two runs do not collide.
        path_ = ::mkdtemp(pattern.data());
    }
    ~TemporaryFolder() {
        std::error_code ec;
        // The overload with an error code does not throw for file system errors, which matters in
        // a destructor; a folder that is already gone is no error.
        std::filesystem::remove_all(path_, ec);
    }
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

inline std::string read_file(const std::filesystem::path& path) {
    // A file that cannot be opened reads as an empty string, so it is the comparison with the
    // expected content that shows the failure.
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void write_file(const std::filesystem::path& path, const std::string& content) {
    // The temporary stream is closed at the end of the statement, so a program started afterwards
    // sees the whole content. An existing file is rewritten in place and keeps its mode and hard
    // links.
    std::ofstream(path, std::ios::binary | std::ios::trunc) << content;
}

inline std::string base64(std::string_view bytes) {
    // The library's length counts a terminating NUL: one input byte needs 5, four characters and
    // the NUL.
    std::string out(sodium_base64_encoded_len(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
    sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                      sodium_base64_VARIANT_ORIGINAL);
    out.pop_back();  // the terminating NUL
    return out;
}

// Runs a program with an argument vector; true when it exits with 0.
inline bool run_program(const std::vector<std::string>& arguments) {
    // The vector borrows the characters of the arguments and ends with a null pointer, as GLib
    // expects; it is valid only while the arguments live.
    std::vector<char*> argv;
    for (const auto& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    gint status = -1;
    GError* error = nullptr;
    const gboolean ran = g_spawn_sync(nullptr, argv.data(), nullptr,
                                      static_cast<GSpawnFlags>(G_SPAWN_SEARCH_PATH | G_SPAWN_STDOUT_TO_DEV_NULL |
                                                               G_SPAWN_STDERR_TO_DEV_NULL),
                                      nullptr, nullptr, nullptr, nullptr, &status, &error);
    // An error here means the program could not be started. A program that ran and failed adds no
    // failure itself; the caller sees false.
    if (error) {
        ADD_FAILURE() << error->message;
        g_clear_error(&error);
    }
    // The status is examined only after a successful start, and death by a signal counts as
    // failure too.
    return ran && g_spawn_check_wait_status(status, nullptr);
}

// A minisign key pair made by `minisign -G` in a folder.
class MinisignKeys {
public:
    MinisignKeys(const std::filesystem::path& folder, const std::string& name)
        : public_path_(folder / (name + ".pub")), secret_path_(folder / (name + ".key")), folder_(folder) {
        // With -W the secret key has no password, so signing never stops to ask for one. Pairs
        // that share a folder need different names, because the file names come from them.
        EXPECT_TRUE(run_program({"minisign", "-G", "-W", "-p", public_path_, "-s", secret_path_}));
    }
    std::string public_key_file() const { return read_file(public_path_); }
    // The settings' form: base64 of the public-key file.
    std::string pubkey_setting() const { return base64(public_key_file()); }

    // The text of a minisign signature of `content`: prehashed, or legacy.
    std::string sign(const std::string& content, bool legacy = false,
                     const std::string& trusted_comment = "version 9.9.9") const {
        // The file names are fixed and each call overwrites the last one's files, so pairs sharing
        // a folder must not sign at the same time.
        const auto file = folder_ / "to-sign";
        const auto signature = folder_ / "to-sign.minisig";
        write_file(file, content);
        std::vector<std::string> argv = {"minisign", "-S", "-s", secret_path_, "-m", file, "-x", signature,
                                         "-t", trusted_comment};
        // The legacy form signs the content itself, the default one a hash of it.
        if (legacy) argv.push_back("-l");
        EXPECT_TRUE(run_program(argv));
        return read_file(signature);
    }

private:
    std::filesystem::path public_path_, secret_path_, folder_;
};

// A tiny HTTP/1.1 server on 127.0.0.1: answers GET requests by path from a
// table, one thread per connection, "Connection: close".
class LoopbackHttpServer {
public:
    struct Answer {
        int status = 200;
        std::string body = {};
        bool announce_length = true;       // else the body ends with the connection
        std::size_t send_only = SIZE_MAX;  // cut the body after this many bytes
        bool stall = false;                // never answer
    };

    LoopbackHttpServer() {
        listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // The address above leaves the port at 0, so the kernel picks a free one and getsockname
        // reads it back for url().
        socklen_t length = sizeof address;
        if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            ::listen(listener_, 16) != 0 ||
            ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            ADD_FAILURE() << "cannot listen on 127.0.0.1";
        port_ = ntohs(address.sin_port);
        // Started last, when the listener and the port are set.
        acceptor_ = std::thread([this] { accept_loop(); });
    }
    ~LoopbackHttpServer() {
        {
            std::lock_guard<std::mutex> hold(mutex_);
            stopping_ = true;
        }
        // Wakes the connections held by a stalled answer; without this their threads would never
        // end and the joins below would hang.
        stop_.notify_all();
        ::shutdown(listener_, SHUT_RDWR);
        // The acceptor is the thread that appends to connections_, so it must be gone before the
        // loop walks that vector. The listener is closed last, when no thread uses it.
        acceptor_.join();
        for (auto& t : connections_) t.join();
        ::close(listener_);
    }

    void serve(const std::string& path, Answer answer) {
        // Replaces an earlier answer for the path; a connection that has already copied its answer
        // goes on with the old one.
        std::lock_guard<std::mutex> hold(mutex_);
        answers_[path] = std::move(answer);
    }
    std::string url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }
    int requests(const std::string& path) const {
        std::lock_guard<std::mutex> hold(mutex_);
        auto it = counts_.find(path);
        // Requests for paths without an answer are counted as well, since the count rises before
        // the lookup.
        return it == counts_.end() ? 0 : it->second;
    }

private:
    void accept_loop() {
        for (;;) {
            const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0) {
                std::lock_guard<std::mutex> hold(mutex_);
                // The destructor's shutdown makes accept fail and the flag tells that apart from a
                // passing error, which is retried.
                if (stopping_) return;
                continue;
            }
            std::lock_guard<std::mutex> hold(mutex_);
            connections_.emplace_back([this, fd] {
                answer(fd);
                ::close(fd);
            });
        }
    }

    void answer(int fd) {
        std::string request;
        char buffer[4096];
        // The header may arrive in pieces, so the search covers what has been gathered so far, not
        // the latest piece. A client that hangs up early gets no answer.
        while (request.find("\r\n\r\n") == std::string::npos) {
            const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
            if (n <= 0) return;
            request.append(buffer, static_cast<std::size_t>(n));
        }
        const auto first_space = request.find(' ');
        const auto second_space = request.find(' ', first_space + 1);
        // For "GET /ok HTTP/1.1" the spaces are at 3 and 7, so three characters from position 4
        // give "/ok".
        const std::string path = request.substr(first_space + 1, second_space - first_space - 1);
        Answer answer{404, "not here"};
        {
            std::unique_lock<std::mutex> hold(mutex_);
            ++counts_[path];
            // Copied under the lock, so sending a large body blocks neither serve nor other
            // connections.
            if (auto it = answers_.find(path); it != answers_.end()) answer = it->second;
            if (answer.stall) {
                // Waiting releases the mutex, so the server keeps answering others while this
                // client hears nothing until shutdown.
                stop_.wait(hold, [this] { return stopping_; });
                return;
            }
        }
        std::string head = "HTTP/1.1 " + std::to_string(answer.status) + (answer.status == 200 ? " OK" : " Error") +
                           "\r\nContent-Type: application/octet-stream\r\nConnection: close\r\n";
        if (answer.announce_length) head += "Content-Length: " + std::to_string(answer.body.size()) + "\r\n";
        head += "\r\n";
        send_all(fd, head);
        // The announced length is that of the whole body even when send_only cuts it, so the
        // client can notice the missing bytes.
        send_all(fd, std::string_view(answer.body).substr(0, std::min(answer.send_only, answer.body.size())));
        ::shutdown(fd, SHUT_WR);
    }

    static void send_all(int fd, std::string_view data) {
        while (!data.empty()) {
            // MSG_NOSIGNAL turns a client that has hung up into an error result; a SIGPIPE would
            // end the whole test program. One send may also take just part of the data, hence the
            // loop.
            const ssize_t n = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL);
            if (n <= 0) return;
            data.remove_prefix(static_cast<std::size_t>(n));
        }
    }

    int listener_ = -1;
    int port_ = 0;
    std::thread acceptor_;
    std::vector<std::thread> connections_;
    // Guards the stop flag, the answers, the counts and the appending of connections; mutable so
    // that requests() can lock it while const.
    mutable std::mutex mutex_;
    std::condition_variable stop_;
    bool stopping_ = false;
    std::map<std::string, Answer> answers_;
    std::map<std::string, int> counts_;
};

}  // namespace qel::testing
