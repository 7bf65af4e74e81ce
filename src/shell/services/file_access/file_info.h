#pragma once
// What the page learns about a file: the status object of stat, lstat and
// fstat.

#include <nlohmann/json.hpp>

#include "platform/open_file.h"

namespace qel::fs_access {

// {isFile, isDirectory, isSymlink, size, mtime, atime, readonly, mode}; the
// times in Unix milliseconds.
nlohmann::json file_info(const platform::FileStatus& status);

}  // namespace qel::fs_access
