#pragma once
// Settings files that hold API keys.
#include <filesystem>
#include <string_view>

namespace zovane::cli {

// Writes through the atomic writer. A new file is created readable and writable by its owner
// only; an existing file keeps the permissions it has.
void write_private_file(const std::filesystem::path& path, std::string_view text);

}  // namespace zovane::cli
