#pragma once
// What fs.read, fs.read_multi and fs.edit share: the metadata test, the read of a whole text
// file, and the lines of a window joined again.
#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "tools/fs/access.hpp"

namespace zovane::runtime::tools::fs::text_file {

// Whether a metadata query on `path` succeeds, links followed.
bool has_metadata(const std::filesystem::path& path);

// The whole content of the regular file at `resolved`, opened beneath the directory it was
// allowed under. Errors carry the message alone, as the model is shown it: the system's reason
// ("Too many levels of symbolic links" when a link was swapped in after the check), "not a
// regular file: {given}" for a folder, FIFO or device (opened without blocking, so nothing
// stalls), or "stream did not contain valid UTF-8".
std::string read(const access::AllowedPath& resolved, std::string_view given);

// lines[first, last) joined with "\n".
std::string join(const std::vector<std::string_view>& lines, std::size_t first, std::size_t last);

}  // namespace zovane::runtime::tools::fs::text_file
