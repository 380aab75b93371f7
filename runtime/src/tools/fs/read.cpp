/*
 * Serves fs.read with a window of a text file's lines. `execute` resolves the path through the
 * access check, reads the whole file with `text_file::read`, splits it into lines and joins the
 * requested range back together. The reply repeats `offset` and `limit` alongside `total_lines` so
 * that the caller can request the next window.
 */
#include "tools/fs/read.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "text.hpp"
#include "tools/arguments.hpp"
#include "tools/fs/access.hpp"
#include "tools/fs/text_file.hpp"

namespace zovane::runtime::tools::fs::read {

using platform::json::Tree;

ToolSpec spec() {
    return {
        .name = "fs.read",
        .description = "读取文件内容",
        .parameters = {{"type", "object"},
                       {"properties",
                        {{"path", {{"type", "string"}, {"description", "文件路径"}}},
                         {"offset", {{"type", "integer"}, {"description", "起始行号(可选,默认1)"}}},
                         {"limit", {{"type", "integer"}, {"description", "读取行数限制(可选,默认200)"}}}}},
                       {"required", Tree::array({"path"})}},
        .output = {{"type", "object"},
                   {"properties",
                    {{"path", {{"type", "string"}}},
                     {"content", {{"type", "string"}}},
                     {"lines", {{"type", "integer"}}},
                     {"total_lines", {{"type", "integer"}}}}}},
        .tags = {"fs", "read"},
        .timeout_ms = 5000,
        .requires_approval = false,
        .side_effect_level = SideEffectLevel::ReadOnly,
    };
}

ToolOutput execute(Tree arguments) {
    const std::string path = arguments::string(arguments, "path").value_or("");
    // Offsets count from 1; an offset of 0 is treated like 1.
    const std::uint64_t offset = arguments::unsigned_integer(arguments, "offset").value_or(1);
    const std::uint64_t limit = arguments::unsigned_integer(arguments, "limit").value_or(200);
    if (path.empty()) return ToolOutput::failure("path is required");

    const auto resolved = access::resolve_allowed(path, false);
    // The check follows links, so a dangling link is reported as "file not found".
    if (!text_file::has_metadata(resolved.path)) return ToolOutput::failure(fmt::format("file not found: {}", path));
    const std::string text = text_file::read(resolved, path);
    const auto lines = platform::text::split_lines(text);

    const std::uint64_t total = lines.size();
    const std::uint64_t start = offset == 0 ? 0 : offset - 1;
    // If start + limit would overflow it is clamped to UINT64_MAX, then to `total`. With offset 5,
    // limit 200 and 10 lines: start is 4 and end is 10, giving six lines.
    const std::uint64_t end = std::min(total, start > UINT64_MAX - limit ? UINT64_MAX : start + limit);
    // A window that starts past the end is empty rather than reaching before its own start.
    const std::uint64_t first = std::min(start, end);

    return ToolOutput::ok({
        {"content", text_file::join(lines, first, end)},
        {"limit", limit},
        {"lines", end - first},
        {"offset", offset},
        {"path", path},
        {"total_lines", total},
    });
}

}  // namespace zovane::runtime::tools::fs::read
