/*
 * Gives the file commands checked access to their JSON arguments. The getters look up a key and
 * yield a typed value or, for required arguments, an error text. Paths take two steps: the scope
 * check first, then opening the folder they lie under. Getters for entries below "options" treat a
 * value of the wrong kind as absent instead of failing.
 */
#include "shell/services/file_access/fs_request.h"

#include <sodium.h>

#include <cerrno>

#include "platform/os_error_text.h"

namespace qel::fs_access {
namespace {

// Whole numbers of zero or more, however the JSON reader stored them.
std::optional<std::uint64_t> whole_number(const nlohmann::json& value) {
    if (value.is_number_unsigned()) return value.get<std::uint64_t>();
    if (value.is_number_integer() && value.get<std::int64_t>() >= 0)
        return static_cast<std::uint64_t>(value.get<std::int64_t>());
    // A number stored as floating point ends here too, so 3.0 is refused just like 3.5 and -1.
    return std::nullopt;
}

const nlohmann::json* option(const nlohmann::json& args, std::string_view name) {
    auto options = args.find("options");
    if (options == args.end() || !options->is_object()) return nullptr;
    auto value = options->find(name);
    // The pointer leads into the arguments and is good only while they live.
    return value == options->end() ? nullptr : &*value;
}

}  // namespace

std::string os_reason(int error) {
    return platform::file_error_text(error);
}

std::string failure(std::string_view action, std::string_view path, int error) {
    // EXDEV stands for a path that leaves the folder, so the system's own text about devices would
    // mislead the user.
    if (error == EXDEV) return "path not allowed: " + std::string(path) + " leads outside the Documents folder";
    return std::string(action) + " " + std::string(path) + ": " + os_reason(error);
}

std::string to_base64(std::string_view bytes) {
    // The encoded length counts the terminating NUL: one byte needs 5 characters here, 4 of them
    // text.
    std::string out(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
    sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                      sodium_base64_VARIANT_ORIGINAL);
    out.pop_back();  // the terminating NUL
    return out;
}

std::expected<ScopedPath, std::string> FsRequest::scoped(std::string_view key) const {
    auto value = args.find(key);
    if (value == args.end()) return std::unexpected("missing argument \"" + std::string(key) + "\"");
    return scoped_path(*value, scope);
}

std::expected<FsRequest::Target, std::string> FsRequest::target(std::string_view key) const {
    auto path = scoped(key);
    if (!path) return std::unexpected(path.error());
    // Reached only for a path the scope accepted, so a refused one opens nothing.
    auto root = open_root(*path);
    if (!root) {
        if (root.error() == ENOENT) return std::unexpected("the Documents folder does not exist: " + path->folder);
        return std::unexpected(failure("failed to open folder", path->folder, root.error()));
    }
    return Target{std::move(*path), std::move(*root)};
}

std::optional<bool> FsRequest::option_bool(std::string_view name) const {
    const nlohmann::json* value = option(args, name);
    if (!value || !value->is_boolean()) return std::nullopt;
    return value->get<bool>();
}

std::optional<std::uint64_t> FsRequest::option_number(std::string_view name) const {
    const nlohmann::json* value = option(args, name);
    if (!value) return std::nullopt;
    return whole_number(*value);
}

std::optional<std::uint32_t> FsRequest::option_mode() const {
    auto mode = option_number("mode");
    // Only permission, set-id and sticky bits fit: 0644 passes, 010000 counts as not given.
    if (!mode || *mode > 07777) return std::nullopt;
    return static_cast<std::uint32_t>(*mode);
}

std::expected<std::uint32_t, std::string> FsRequest::resource_id(std::string_view key) const {
    auto value = args.find(key);
    auto id = value == args.end() ? std::nullopt : whole_number(*value);
    // The range is checked before the narrowing cast, which would turn 4294967296 into id 0.
    if (!id || *id > UINT32_MAX) return std::unexpected("a resource id \"" + std::string(key) + "\" is required");
    return static_cast<std::uint32_t>(*id);
}

std::expected<std::uint64_t, std::string> FsRequest::count(std::string_view key,
                                                           std::optional<std::uint64_t> fallback) const {
    auto value = args.find(key);
    // A fallback covers a missing or null value only; -1 or a string is still an error.
    if ((value == args.end() || value->is_null()) && fallback) return *fallback;
    auto number = value == args.end() ? std::nullopt : whole_number(*value);
    if (!number) return std::unexpected("a non-negative whole number \"" + std::string(key) + "\" is required");
    return *number;
}

std::expected<std::string, std::string> FsRequest::bytes(std::string_view key) const {
    auto value = args.find(key);
    if (value == args.end() || !value->is_string())
        return std::unexpected("the bytes \"" + std::string(key) + "\" are required as base64 text");
    const std::string& text = value->get_ref<const std::string&>();
    // Room for each full group of four characters plus a spare three bytes for an unfinished one:
    // 8 characters reserve 9 bytes and decode to at most 6.
    std::string decoded(text.size() / 4 * 3 + 3, '\0');
    std::size_t length = 0;
    if (sodium_base642bin(reinterpret_cast<unsigned char*>(decoded.data()), decoded.size(), text.data(), text.size(),
                          nullptr, &length, nullptr, sodium_base64_VARIANT_ORIGINAL) != 0)
        return std::unexpected("the bytes \"" + std::string(key) + "\" are not valid base64");
    decoded.resize(length);
    return decoded;
}

std::expected<ResourceTable*, std::string> FsRequest::resources() const {
    if (!service.call.resources) return std::unexpected("the page has no resource table");
    // The pointer is borrowed from the call, so the command must not delete it.
    return service.call.resources.get();
}

}  // namespace qel::fs_access
