#pragma once
// fs.list: the names, kinds and sizes of a directory's entries, optionally of the whole tree
// below it; directories first, then files, each in byte order of their names.
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "tools/contract.hpp"

namespace zovane::runtime::tools::fs::list {

struct Entry {
    std::string name;  // relative to the listed directory, "/" between components, lossy UTF-8
    bool directory = false;  // the entry itself; a link to a directory is not one
    std::uint64_t size = 0;  // of the entry itself, links not followed
};

ToolSpec spec();
// Failure outputs "directory not found: {}" and "path is not a directory: {}" with the path as
// given; errors from path resolution and from reading any directory of the listing.
ToolOutput execute(platform::json::Tree arguments);

// Appends the entries of `dir` (and, with `recursive`, of every directory below it, links never
// followed) to `entries`, named relative to `root`. Names beginning with "." are skipped, and
// not descended into, unless `include_hidden`. Error with the system's message.
void collect_entries(const std::filesystem::path& root, const std::filesystem::path& dir, bool recursive,
                     bool include_hidden, std::vector<Entry>& entries);

}  // namespace zovane::runtime::tools::fs::list
