#pragma once
// How a file tool turns the path the model gave into the path it opens.
#include <filesystem>
#include <string_view>

namespace zovane::runtime::tools::fs::access {

// The canonical absolute path for `path` (relative to the current directory; ".." and "."
// resolved; links in its existing part replaced by their targets; missing names kept), when
// the installed policy allows reading it (or writing, with `write`) and, outside yolo mode,
// it lies inside the workspace or a granted directory of dirs.json. Errors: "path is blocked
// by sandbox policy", "path is outside workspace", the system's message (current directory,
// a link without target) and the project access settings' read errors, unchanged.
std::filesystem::path resolve_allowed_path(std::string_view path, bool write);

// A checked path and the directory it was allowed under: the workspace, the granted
// directory that holds it, or "/" in yolo mode. Tools open `path` beneath `root`
// (platform::fs::open_beneath), so a link swapped in after the check is never followed.
struct AllowedPath {
    std::filesystem::path path;
    std::filesystem::path root;
};
AllowedPath resolve_allowed(std::string_view path, bool write);

}  // namespace zovane::runtime::tools::fs::access
