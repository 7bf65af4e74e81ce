// Reading and writing whole files, and copying one.

#include <cerrno>
#include <string_view>

#include "shell/services/file_access/commands.h"

namespace qel::fs_access {
namespace {

// Shared by both read commands: resolves the "path" argument, opens it beneath its root and
// gathers the chunks into one string. The whole file is held in memory, so its size bounds what a
// read costs. Errors already carry the text for the page.
std::expected<std::string, std::string> read_whole(FsRequest& request) {
    auto target = request.target("path");
    if (!target) return std::unexpected(target.error());
    auto file = target->root.open_file(target->path.below, {.read = true});
    if (!file) return std::unexpected(failure("failed to open file", target->path.shown, file.error()));
    std::string content;
    auto read = platform::read_to_end(*file, [&content](std::string_view chunk) {
        content.append(chunk);
        // Zero reports no error for this chunk; the copy below uses the same return value to pass
        // on a write error.
        return 0;
    });
    if (!read) return std::unexpected(failure("failed to read file", target->path.shown, read.error()));
    return content;
}

// The whole content of the file, or with the option "append" added at its
// end. A whole-file write replaces the file in one step; an append writes in
// place.
FsResult write_content(FsRequest& request, std::string_view content) {
    auto target = request.target("path");
    if (!target) return std::unexpected(target.error());
    platform::WholeFileOptions options;
    // "createNew" outranks "create": {"createNew": true, "create": false} still sets both flags.
    // With neither given, a missing file is created and an existing one is accepted.
    options.create_new = request.option_bool("createNew").value_or(false);
    options.create = options.create_new || request.option_bool("create").value_or(true);
    options.mode = request.option_mode();
    if (request.option_bool("append").value_or(false)) {
        // The append opens the target itself, so a write that fails midway can leave part of the
        // content at the end of the file. Without a given mode a new file asks for 0666.
        const platform::FileOpening how{.append = true, .create = options.create, .create_new = options.create_new,
                                        .mode = options.mode.value_or(0666)};
        auto file = target->root.open_file(target->path.below, how);
        if (!file) return std::unexpected(failure("failed to open file", target->path.shown, file.error()));
        if (int error = error_of(file->write_all(content)); error != 0)
            return std::unexpected(failure("failed to write file", target->path.shown, error));
        return nullptr;
    }
    // The callback only fills the file it is handed; its errno value comes back through `written`.
    // The captured view must stay valid until this call returns, which holds because the callers
    // keep the data alive.
    auto written = target->root.write_whole_file(
        target->path.below, [content](platform::OpenFile& file) { return error_of(file.write_all(content)); },
        options);
    if (!written) return std::unexpected(failure("failed to write file", target->path.shown, written.error()));
    return nullptr;
}

}  // namespace

// Answers in base64, because arbitrary bytes cannot travel as a JSON text.
FsResult read_file(FsRequest& request) {
    auto content = read_whole(request);
    if (!content) return std::unexpected(content.error());
    return to_base64(*content);
}

FsResult read_text_file(FsRequest& request) {
    auto content = read_whole(request);
    if (!content) return std::unexpected(content.error());
    // Moved out to avoid a second copy of a possibly large text.
    return std::move(*content);
}

// The data is checked before the path, so a call with both wrong reports the data. `data` must
// outlive write_content, which works on its bytes.
FsResult write_file(FsRequest& request) {
    auto data = request.bytes("data");
    if (!data) return std::unexpected(data.error());
    return write_content(request, *data);
}

FsResult write_text_file(FsRequest& request) {
    // The type is checked first because get_ref throws when the value is not a string.
    auto data = request.args.find("data");
    if (data == request.args.end() || !data->is_string()) return std::unexpected("the text \"data\" is required");
    return write_content(request, data->get_ref<const std::string&>());
}

// Both paths must pass their scope check before either file is touched. The source is then
// streamed chunk by chunk into the new file, so its size does not have to fit in memory.
FsResult copy_file(FsRequest& request) {
    auto from = request.target("from");
    if (!from) return std::unexpected(from.error());
    auto to = request.target("to");
    if (!to) return std::unexpected(to.error());
    auto source = from->root.open_file(from->path.below, {.read = true});
    if (!source) return std::unexpected(failure("failed to open file", from->path.shown, source.error()));
    // The status is taken from the open file and not from the name, so the kind and permissions
    // belong to the very file that is read.
    auto status = source->status();
    if (!status) return std::unexpected(failure("failed to open file", from->path.shown, status.error()));
    if (status->kind != platform::FileKind::file)
        return std::unexpected("failed to copy " + from->path.shown + ": not a file");
    // The copy appears whole under its name, like any whole-file write.
    auto copy = [&source](platform::OpenFile& out) {
        // A failed write is returned from the chunk callback, so read and write errors arrive as
        // one errno value.
        return error_of(platform::read_to_end(
            *source, [&out](std::string_view chunk) { return error_of(out.write_all(chunk)); }));
    };
    platform::WholeFileOptions options;
    // Only the read, write and execute bits are passed on: a source with 04755 gives 0755, without
    // its set-user-ID bit.
    options.mode = status->permissions & 0777;
    auto written = to->root.write_whole_file(to->path.below, copy, options);
    // EXDEV is reported against the destination alone, so this test has to come before the general
    // message that names both paths.
    if (!written && written.error() == EXDEV) return std::unexpected(failure("", to->path.shown, EXDEV));
    if (!written)
        return std::unexpected("failed to copy " + from->path.shown + " to " + to->path.shown + ": " +
                               os_reason(written.error()));
    return nullptr;
}

}  // namespace qel::fs_access
