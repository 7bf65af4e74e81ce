#pragma once
// Installing a verified program file over the current one, atomically: the
// new file is written beside the old one under a temporary name, flushed to
// disk, given the old file's permissions and renamed over it, so the program
// file is always either the whole old one or the whole new one.

#include <expected>
#include <filesystem>
#include <string>

#include "shell/services/updater/verified_artifact.h"

namespace qel {

std::expected<void, std::string> replace_program_file(const std::filesystem::path& target,
                                                      const VerifiedArtifact& artifact);

}  // namespace qel
