#pragma once
// The file-access commands, one function each, by the name the page calls.

#include <string_view>

#include "shell/services/file_access/fs_request.h"

namespace qel::fs_access {

using FsCommand = FsResult (*)(FsRequest&);

// The handler of `name`, or null when the service has no such command.
FsCommand find_command(std::string_view name);

// Paths (path_commands.cpp).
FsResult exists(FsRequest&);
FsResult stat(FsRequest&);
FsResult lstat(FsRequest&);
FsResult read_dir(FsRequest&);
FsResult mkdir(FsRequest&);
FsResult remove(FsRequest&);
FsResult rename(FsRequest&);
FsResult truncate(FsRequest&);

// Whole files (whole_file_commands.cpp).
FsResult read_file(FsRequest&);
FsResult read_text_file(FsRequest&);
FsResult write_file(FsRequest&);
FsResult write_text_file(FsRequest&);
FsResult copy_file(FsRequest&);

// Open files and line readers, kept as page resources (open_file_commands.cpp).
FsResult open(FsRequest&);
FsResult create(FsRequest&);
FsResult read(FsRequest&);
FsResult write(FsRequest&);
FsResult seek(FsRequest&);
FsResult fstat(FsRequest&);
FsResult ftruncate(FsRequest&);
FsResult read_text_file_lines(FsRequest&);
FsResult read_text_file_lines_next(FsRequest&);

// Watching (path_watcher.cpp).
FsResult watch(FsRequest&);
FsResult unwatch(FsRequest&);

}  // namespace qel::fs_access
