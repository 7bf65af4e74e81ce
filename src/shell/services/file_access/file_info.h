#pragma once
// What the page learns about a file: the status object of stat, lstat and
// fstat, and the entries of a folder listing.

#include <sys/stat.h>

#include <nlohmann/json.hpp>

namespace qel::fs_access {

// {isFile, isDirectory, isSymlink, size, mtime, atime, readonly, mode}; the
// times in Unix milliseconds.
nlohmann::json file_info(const struct stat& info);

}  // namespace qel::fs_access
