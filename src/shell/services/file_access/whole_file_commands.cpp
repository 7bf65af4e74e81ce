// Reading and writing whole files, and copying one.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string_view>

#include "shell/services/file_access/commands.h"
#include "shell/services/file_access/whole_file_write.h"

namespace qel::fs_access {
namespace {

// Reads `fd` to its end, handing each chunk to `sink`; 0, or the errno of a
// failed read, or the first non-zero error the sink returns.
template <class Sink>
int read_chunks(int fd, Sink&& sink) {
    char buffer[64 * 1024];
    for (;;) {
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        if (n == 0) return 0;
        if (int error = sink(std::string_view(buffer, static_cast<std::size_t>(n))); error != 0) return error;
    }
}

int read_all(int fd, std::string& out) {
    return read_chunks(fd, [&out](std::string_view chunk) {
        out.append(chunk);
        return 0;
    });
}

std::expected<std::string, std::string> read_whole(FsRequest& request) {
    auto target = request.target("path");
    if (!target) return std::unexpected(target.error());
    auto file = target->root.open_beneath(target->path.below, O_RDONLY);
    if (!file) return std::unexpected(failure("failed to open file", target->path.shown, file.error()));
    std::string content;
    if (int error = read_all(file->get(), content); error != 0)
        return std::unexpected(failure("failed to read file", target->path.shown, error));
    return content;
}

// The whole content of the file, or with the option "append" added at its
// end. A whole-file write replaces the file in one step; an append writes in
// place.
FsResult write_content(FsRequest& request, std::string_view content) {
    auto target = request.target("path");
    if (!target) return std::unexpected(target.error());
    WholeFileOptions options;
    options.create_new = request.option_bool("createNew").value_or(false);
    options.create = options.create_new || request.option_bool("create").value_or(true);
    options.mode = request.option_mode();
    if (request.option_bool("append").value_or(false)) {
        int flags = O_WRONLY | O_APPEND;
        if (options.create) flags |= O_CREAT;
        if (options.create_new) flags |= O_EXCL;
        auto file = target->root.open_beneath(target->path.below, flags, options.mode.value_or(0666));
        if (!file) return std::unexpected(failure("failed to open file", target->path.shown, file.error()));
        if (int error = write_all(file->get(), content); error != 0)
            return std::unexpected(failure("failed to write file", target->path.shown, error));
        return nullptr;
    }
    auto written = write_whole_file(
        target->root, target->path.below, [content](int fd) { return write_all(fd, content); }, options);
    if (!written) return std::unexpected(failure("failed to write file", target->path.shown, written.error()));
    return nullptr;
}

}  // namespace

FsResult read_file(FsRequest& request) {
    auto content = read_whole(request);
    if (!content) return std::unexpected(content.error());
    return to_base64(*content);
}

FsResult read_text_file(FsRequest& request) {
    auto content = read_whole(request);
    if (!content) return std::unexpected(content.error());
    return std::move(*content);
}

FsResult write_file(FsRequest& request) {
    auto data = request.bytes("data");
    if (!data) return std::unexpected(data.error());
    return write_content(request, *data);
}

FsResult write_text_file(FsRequest& request) {
    auto data = request.args.find("data");
    if (data == request.args.end() || !data->is_string()) return std::unexpected("the text \"data\" is required");
    return write_content(request, data->get_ref<const std::string&>());
}

FsResult copy_file(FsRequest& request) {
    auto from = request.target("from");
    if (!from) return std::unexpected(from.error());
    auto to = request.target("to");
    if (!to) return std::unexpected(to.error());
    auto source = from->root.open_beneath(from->path.below, O_RDONLY);
    struct stat info {};
    if (!source || ::fstat(source->get(), &info) != 0)
        return std::unexpected(failure("failed to open file", from->path.shown, source ? errno : source.error()));
    if (!S_ISREG(info.st_mode)) return std::unexpected("failed to copy " + from->path.shown + ": not a file");
    // The copy appears whole under its name, like any whole-file write.
    auto copy = [fd = source->get()](int out) {
        return read_chunks(fd, [out](std::string_view chunk) { return write_all(out, chunk); });
    };
    WholeFileOptions options;
    options.mode = info.st_mode & 0777;
    auto written = write_whole_file(to->root, to->path.below, copy, options);
    if (!written && written.error() == EXDEV) return std::unexpected(failure("", to->path.shown, EXDEV));
    if (!written)
        return std::unexpected("failed to copy " + from->path.shown + " to " + to->path.shown + ": " +
                               os_reason(written.error()));
    return nullptr;
}

}  // namespace qel::fs_access
