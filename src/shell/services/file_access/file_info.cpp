/*
 * Turns a platform file status into the JSON object the page receives.
 */
#include "shell/services/file_access/file_info.h"

namespace qel::fs_access {

nlohmann::json file_info(const platform::FileStatus& status) {
    using platform::FileKind;
    // "readonly" looks at the write bits of owner, group and others together: 0444 gives true,
    // 0644 keeps 0200 and gives false.
    return {
        {"isFile", status.kind == FileKind::file},
        {"isDirectory", status.kind == FileKind::folder},
        {"isSymlink", status.kind == FileKind::link},
        {"size", status.size},
        {"mtime", status.modified_ms},
        {"atime", status.accessed_ms},
        {"readonly", (status.permissions & 0222) == 0},
        {"mode", status.permissions},
    };
}

}  // namespace qel::fs_access
