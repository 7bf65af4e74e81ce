// Files the page keeps open between calls, and text files read a batch of
// lines at a time. Both are page resources: the page releases them through
// the resources "close" command, and whatever it keeps goes with the page.

#include <algorithm>
#include <cerrno>

#include "shell/services/file_access/commands.h"
#include "shell/services/file_access/file_info.h"

namespace qel::fs_access {
namespace {

// The most one read call returns.
constexpr std::uint64_t kMaxReadBytes = 16u * 1024 * 1024;
// One batch of lines: this many lines or about this much text.
constexpr std::size_t kLinesPerBatch = 1000;
// Both limits are tested before a line is taken, so a batch may run past this one by its last
// line. A single line of 300 KB is still returned whole.
constexpr std::size_t kBatchBytes = 256 * 1024;

// Kept in the page's resource table, so every call that names its id works on the same opened
// file. The path in shown serves the error texts alone.
struct OpenFile : PageResource {
    OpenFile(platform::OpenFile f, std::string p) : file(std::move(f)), shown(std::move(p)) {}
    platform::OpenFile file;
    std::string shown;
};

// Text is read in blocks that can end in the middle of a line, so an incomplete line waits in
// pending_ between reads and between calls. What next() has returned lies before start_, what it
// still owes lies from start_ on.
class LineReader : public PageResource {
public:
    LineReader(platform::OpenFile file, std::string shown) : file_(std::move(file)), shown_(std::move(shown)) {}

    // The next lines without their line ends ("\n" or "\r\n"); done once the
    // file has no more. The error is an errno value.
    std::expected<std::pair<std::vector<std::string>, bool>, int> next() {
        std::vector<std::string> lines;
        std::size_t bytes = 0;
        while (lines.size() < kLinesPerBatch && bytes < kBatchBytes) {
            std::size_t end = pending_.find('\n', start_);
            if (end != std::string::npos) {
                // The byte before the line break is looked at only when it belongs to this line;
                // for an empty line at offset 0, end - 1 would wrap around. With "ab\r\n" from
                // offset 0, end is 3 and stop is 2, so the line is "ab" and the next one starts at
                // 4.
                std::size_t stop = end > start_ && pending_[end - 1] == '\r' ? end - 1 : end;
                lines.emplace_back(pending_, start_, stop - start_);
                bytes += end + 1 - start_;
                start_ = end + 1;
                continue;
            }
            // What is left after the last line break counts as a line only if it is not empty:
            // "a\nb" and "a\nb\n" both give two lines.
            if (at_end_) {
                if (start_ < pending_.size()) {
                    std::string last(pending_, start_);
                    if (last.ends_with('\r')) last.pop_back();
                    lines.push_back(std::move(last));
                    start_ = pending_.size();
                }
                break;
            }
            // No full line is left, so returned text is dropped here, once per block instead of
            // once per line. The unfinished line moves to the front, and start_ has to follow it
            // to 0.
            pending_.erase(0, start_);
            start_ = 0;
            char buffer[64 * 1024];
            auto got = file_.read(buffer);
            if (!got) return std::unexpected(got.error());
            // An empty read marks the end; the loop then goes round once more, so that a last line
            // without a line break is still handed out.
            if (*got == 0) at_end_ = true;
            pending_.append(buffer, *got);
        }
        // The end is known only after an empty read. A file of exactly 1000 short lines fills the
        // first batch before that, so done is false and a second call returns no lines with done
        // true.
        const bool done = at_end_ && start_ >= pending_.size();
        return std::pair{std::move(lines), done};
    }
    const std::string& shown() const { return shown_; }

private:
    platform::OpenFile file_;
    std::string shown_;
    std::string pending_;
    // Offset in pending_ of the first byte not yet returned; equal to its size when nothing is
    // left over.
    std::size_t start_ = 0;
    bool at_end_ = false;
};

// Finds the object behind the argument "rid"; kind only words the error. The shared pointer keeps
// the object alive while the caller works on it, even if the table lets go of it meanwhile.
template <class T>
std::expected<std::shared_ptr<T>, std::string> resource(FsRequest& request, std::string_view kind) {
    auto id = request.resource_id();
    if (!id) return std::unexpected(id.error());
    auto table = request.resources();
    if (!table) return std::unexpected(table.error());
    auto found = (*table)->get<T>(*id);
    if (!found) return std::unexpected("no " + std::string(kind) + " with id " + std::to_string(*id));
    return found;
}

// The table takes over the file, and the id it gives is the whole answer to the page.
FsResult keep_open(FsRequest& request, platform::OpenFile file, const std::string& shown) {
    auto table = request.resources();
    if (!table) return std::unexpected(table.error());
    return (*table)->add(std::make_shared<OpenFile>(std::move(file), shown));
}

}  // namespace

FsResult open(FsRequest& request) {
    auto target = request.target("path");
    if (!target) return std::unexpected(target.error());
    bool read = request.option_bool("read").value_or(false);
    const bool write = request.option_bool("write").value_or(false);
    const bool append = request.option_bool("append").value_or(false);
    const bool truncate = request.option_bool("truncate").value_or(false);
    const bool create_new = request.option_bool("createNew").value_or(false);
    const bool create = create_new || request.option_bool("create").value_or(false);
    // Empty options thus open the file to read. This default does not help create: {create: true}
    // alone is still refused, as the next test looks at write and append only.
    if (!read && !write && !append) read = true;
    if ((truncate || create) && !write && !append)
        return std::unexpected("creating or truncating a file needs the option write or append");
    if (truncate && append) return std::unexpected("a file cannot be opened to truncate and append at once");
    const platform::FileOpening how{read, write, append, truncate, create, create_new,
                                    request.option_mode().value_or(0666)};
    auto file = target->root.open_file(target->path.below, how);
    if (!file) return std::unexpected(failure("failed to open file", target->path.shown, file.error()));
    return keep_open(request, std::move(*file), target->path.shown);
}

// Works like open with fixed options: createNew stays off, so an existing file is emptied, and the
// id serves both reading and writing.
FsResult create(FsRequest& request) {
    auto target = request.target("path");
    if (!target) return std::unexpected(target.error());
    const platform::FileOpening how{.read = true, .write = true, .truncate = true, .create = true,
                                    .mode = request.option_mode().value_or(0666)};
    auto file = target->root.open_file(target->path.below, how);
    if (!file) return std::unexpected(failure("failed to create file", target->path.shown, file.error()));
    return keep_open(request, std::move(*file), target->path.shown);
}

FsResult read(FsRequest& request) {
    auto file = resource<OpenFile>(request, "open file");
    if (!file) return std::unexpected(file.error());
    auto wanted = request.count("len", std::nullopt);
    if (!wanted) return std::unexpected(wanted.error());
    // The cap bounds the memory one call takes: a len of 100 MB gets a 16 MB buffer. The answer
    // may be shorter than asked, and the page calls again for the rest.
    std::string buffer(std::min(*wanted, kMaxReadBytes), '\0');
    auto got = (*file)->file.read(buffer);
    if (!got) return std::unexpected(failure("failed to read file", (*file)->shown, got.error()));
    // Without this cut, the zero bytes the buffer was filled with would reach the page after a
    // short read.
    buffer.resize(*got);
    return to_base64(buffer);
}

FsResult write(FsRequest& request) {
    auto file = resource<OpenFile>(request, "open file");
    if (!file) return std::unexpected(file.error());
    auto data = request.bytes("data");
    if (!data) return std::unexpected(data.error());
    if (int error = error_of((*file)->file.write_all(*data)); error != 0)
        return std::unexpected(failure("failed to write file", (*file)->shown, error));
    // Counts the decoded bytes, not the base64 text: 8 characters without padding answer 6.
    return data->size();
}

FsResult seek(FsRequest& request) {
    auto file = resource<OpenFile>(request, "open file");
    if (!file) return std::unexpected(file.error());
    // Not taken through count(), which accepts no negative number, while an offset may be one: -10
    // with whence 2 means ten bytes before the end.
    auto offset = request.args.find("offset");
    if (offset == request.args.end() || !offset->is_number_integer())
        return std::unexpected("a whole number \"offset\" is required");
    auto whence = request.count("whence", 0);
    // This range check keeps the index into kFrom within its three entries, whose order must match
    // the numbers in the error text.
    if (!whence || *whence > 2) return std::unexpected("\"whence\" must be 0 (start), 1 (current) or 2 (end)");
    static constexpr platform::SeekFrom kFrom[] = {platform::SeekFrom::start, platform::SeekFrom::current,
                                                   platform::SeekFrom::end};
    auto position = (*file)->file.seek(offset->get<std::int64_t>(), kFrom[*whence]);
    if (!position) return std::unexpected(failure("failed to seek in", (*file)->shown, position.error()));
    return *position;
}

FsResult fstat(FsRequest& request) {
    auto file = resource<OpenFile>(request, "open file");
    if (!file) return std::unexpected(file.error());
    auto status = (*file)->file.status();
    if (!status) return std::unexpected(failure("failed to get status of", (*file)->shown, status.error()));
    return file_info(*status);
}

FsResult ftruncate(FsRequest& request) {
    auto file = resource<OpenFile>(request, "open file");
    if (!file) return std::unexpected(file.error());
    auto length = request.count("len", 0);
    if (!length) return std::unexpected(length.error());
    if (int error = error_of((*file)->file.truncate(*length)); error != 0)
        return std::unexpected(failure("failed to truncate", (*file)->shown, error));
    return nullptr;
}

// Answers with an id only. No text is read until the first read_text_file_lines_next, so a read
// error shows there.
FsResult read_text_file_lines(FsRequest& request) {
    auto target = request.target("path");
    if (!target) return std::unexpected(target.error());
    auto file = target->root.open_file(target->path.below, {.read = true});
    if (!file) return std::unexpected(failure("failed to open file", target->path.shown, file.error()));
    auto table = request.resources();
    if (!table) return std::unexpected(table.error());
    return (*table)->add(std::make_shared<LineReader>(std::move(*file), target->path.shown));
}

FsResult read_text_file_lines_next(FsRequest& request) {
    auto reader = resource<LineReader>(request, "line reader");
    if (!reader) return std::unexpected(reader.error());
    auto batch = (*reader)->next();
    if (!batch) return std::unexpected(failure("failed to read file", (*reader)->shown(), batch.error()));
    // A finished reader is released at once; the page need not close it.
    if (batch->second) (*request.resources())->close(*request.resource_id());
    return nlohmann::json{{"lines", std::move(batch->first)}, {"done", batch->second}};
}

}  // namespace qel::fs_access
