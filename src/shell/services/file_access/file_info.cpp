#include "shell/services/file_access/file_info.h"

#include <cstdint>

namespace qel::fs_access {
namespace {

std::int64_t unix_ms(const struct timespec& t) {
    return static_cast<std::int64_t>(t.tv_sec) * 1000 + t.tv_nsec / 1'000'000;
}

}  // namespace

nlohmann::json file_info(const struct stat& info) {
    return {
        {"isFile", S_ISREG(info.st_mode)},        {"isDirectory", S_ISDIR(info.st_mode)},
        {"isSymlink", S_ISLNK(info.st_mode)},     {"size", static_cast<std::uint64_t>(info.st_size)},
        {"mtime", unix_ms(info.st_mtim)},         {"atime", unix_ms(info.st_atim)},
        {"readonly", (info.st_mode & 0222) == 0}, {"mode", info.st_mode & 07777},
    };
}

}  // namespace qel::fs_access
