#pragma once
// What fs.read, fs.read_multi and fs.edit share: the metadata test, the read of a whole text
// file, and the lines of a window joined again.
#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace zovane::runtime::tools::fs::text_file {

// Whether a metadata query on `path` succeeds, links followed.
bool has_metadata(const std::filesystem::path& path);

// The whole content of the regular file at `resolved`. Errors carry the message alone, as the
// model is shown it: the system's reason, "not a regular file: {given}" for a folder, FIFO or
// device (never opened for reading, so nothing blocks), or "stream did not contain valid UTF-8".
std::string read(const std::filesystem::path& resolved, std::string_view given);

// lines[first, last) joined with "\n".
std::string join(const std::vector<std::string_view>& lines, std::size_t first, std::size_t last);

}  // namespace zovane::runtime::tools::fs::text_file
