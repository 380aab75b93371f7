/*
 * Serves fs.read_multi with the leading lines of several files in one call. `execute` hands each
 * element of `paths` to `read_one`, which resolves it, reads it and keeps at most `limit` lines.
 * Any platform error becomes an entry carrying "error" and the path as given, so one bad file
 * never fails the call. A success is recognised only by its "content" key.
 */
#include "tools/fs/read_multi.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "error.hpp"
#include "text.hpp"
#include "tools/arguments.hpp"
#include "tools/fs/access.hpp"
#include "tools/fs/text_file.hpp"

namespace zovane::runtime::tools::fs::read_multi {

using platform::json::Tree;

ToolSpec spec() {
    return {
        .name = "fs.read_multi",
        .description = "批量读取多个文件",
        .parameters = {{"type", "object"},
                       {"properties",
                        {{"paths",
                          {{"type", "array"}, {"items", {{"type", "string"}}}, {"description", "文件路径列表"}}},
                         {"limit_per_file",
                          {{"type", "integer"}, {"default", 200}, {"description", "每个文件的最大读取行数"}}}}},
                       {"required", Tree::array({"paths"})}},
        .output = {{"type", "object"},
                   {"properties",
                    {{"files", {{"type", "array"}}},
                     {"total_files", {{"type", "integer"}}},
                     {"success_count", {{"type", "integer"}}},
                     {"failed_count", {{"type", "integer"}}}}}},
        .tags = {"fs", "read", "batch"},
        .timeout_ms = 15000,
        .requires_approval = false,
        .side_effect_level = SideEffectLevel::ReadOnly,
    };
}

namespace {

// Failure entries have no "content" key; `execute` relies on that to count them.
Tree failed(std::string_view path, std::string_view error) { return {{"error", error}, {"path", path}}; }

Tree read_one(const Tree& element, std::uint64_t limit) {
    // A non-string or empty element becomes a failure entry with an empty path instead of
    // throwing: [3, ""] yields two failures.
    if (!element.is_string() || element.get_ref<const std::string&>().empty()) return failed("", "empty path");
    const std::string& given = element.get_ref<const std::string&>();
    try {
        const auto resolved = access::resolve_allowed(given, false);
        if (!text_file::has_metadata(resolved.path)) return failed(given, fmt::format("file not found: {}", given));
        const std::string text = text_file::read(resolved, given);
        const auto lines = platform::text::split_lines(text);
        // The min keeps `kept` within the line count, so the cast cannot lose anything. A limit of
        // 0 gives empty content and 0 lines.
        const std::size_t kept = static_cast<std::size_t>(std::min<std::uint64_t>(limit, lines.size()));
        return {
            {"content", text_file::join(lines, 0, kept)},
            {"lines", kept},
            {"path", platform::text::lossy_utf8(resolved.path.native())},
            {"total_lines", lines.size()},
        };
    } catch (const platform::Error& e) {
        // The top message only: that is what the model is shown for the entry.
        return failed(given, e.message());
    }
}

}  // namespace

ToolOutput execute(Tree arguments) {
    const Tree* paths = arguments::member(arguments, "paths");
    // A missing or non-array `paths` fails the call; an empty array succeeds with all counts at 0.
    if (!paths || !paths->is_array()) return ToolOutput::failure("paths is required");
    const std::uint64_t limit = arguments::unsigned_integer(arguments, "limit_per_file").value_or(200);

    Tree files = Tree::array();
    std::size_t succeeded = 0;
    for (const auto& element : *paths) {
        Tree entry = read_one(element, limit);
        if (entry.contains("content")) ++succeeded;
        files.push_back(std::move(entry));
    }
    // `succeeded` never exceeds `total`, so `failed_count` cannot wrap.
    const std::size_t total = files.size();
    return ToolOutput::ok({
        {"failed_count", total - succeeded},
        {"files", std::move(files)},
        {"success_count", succeeded},
        {"total_files", total},
    });
}

}  // namespace zovane::runtime::tools::fs::read_multi
