/*
 * Replaces one occurrence, or on request every occurrence, of a literal string in a file the
 * access rules allow writing. The path is resolved and checked first, then the whole file is read
 * and matches are found and counted. The edited text is written back atomically beneath the root
 * the path was allowed under. A refusal before the write returns a failure output and leaves the
 * file unchanged.
 */
#include "tools/fs/edit.hpp"

#include <fmt/format.h>

#include "error.hpp"
#include "fs.hpp"
#include "text.hpp"
#include "tools/arguments.hpp"
#include "tools/fs/access.hpp"
#include "tools/fs/text_file.hpp"

namespace zovane::runtime::tools::fs::edit {

using platform::Error;
using platform::json::Tree;

ToolSpec spec() {
    // Marked Modify, so plan mode does not offer it, and requires_approval is set.
    return {
        .name = "fs.edit",
        .description = "精确编辑文件内容（字符串替换）",
        .parameters = {{"type", "object"},
                       {"properties",
                        {{"path", {{"type", "string"}, {"description", "文件路径"}}},
                         {"old_string", {{"type", "string"}, {"description", "要替换的原始字符串"}}},
                         {"new_string", {{"type", "string"}, {"description", "替换后的新字符串"}}},
                         {"replace_all",
                          {{"type", "boolean"}, {"default", false}, {"description", "是否替换所有匹配"}}}}},
                       {"required", Tree::array({"path", "old_string", "new_string"})}},
        .output = {{"type", "object"},
                   {"properties",
                    {{"success", {{"type", "boolean"}}},
                     {"replacements", {{"type", "integer"}}},
                     {"path", {{"type", "string"}}}}}},
        .tags = {"fs", "edit"},
        .timeout_ms = 5000,
        .requires_approval = true,
        .side_effect_level = SideEffectLevel::Modify,
    };
}

ToolOutput execute(Tree arguments) {
    const std::string path = arguments::string(arguments, "path").value_or("");
    const std::string old_string = arguments::string(arguments, "old_string").value_or("");
    const std::string new_string = arguments::string(arguments, "new_string").value_or("");
    const bool replace_all = arguments::boolean(arguments, "replace_all").value_or(false);
    if (path.empty()) return ToolOutput::failure("path is required");
    // An empty old_string would match at every offset without the scan ever advancing.
    if (old_string.empty()) return ToolOutput::failure("old_string is required");

    // The path is checked for writing; a refused path throws instead of returning a failure
    // output.
    const auto resolved = access::resolve_allowed(path, true);
    if (!text_file::has_metadata(resolved.path)) return ToolOutput::failure(fmt::format("file not found: {}", path));
    const std::string content = text_file::read(resolved, path);

    // Non-overlapping matches, left to right, each scan resuming after the previous match.
    std::vector<std::size_t> matches;
    // For example, old "aa" in "aaaa" matches at 0 and 2, not at 1.
    for (auto at = content.find(old_string); at != std::string::npos;
         at = content.find(old_string, at + old_string.size()))
        matches.push_back(at);

    if (matches.empty()) return ToolOutput::failure("old_string not found in file");
    // Several matches without replace_all are refused with their count, so the caller can widen
    // old_string.
    if (matches.size() > 1 && !replace_all)
        return ToolOutput::failure(fmt::format(
            "old_string matched {} times, set replace_all=true or provide more context", matches.size()));
    if (!replace_all) matches.resize(1);

    std::string edited;
    // An upper bound, since the removed text is not subtracted.
    edited.reserve(content.size() + matches.size() * new_string.size());
    std::size_t copied = 0;
    for (const auto at : matches) {
        // Copies the text between the previous match's end and this match, then the replacement.
        // With replace_all, "a-b-c" with "-" replaced by "+" gives "a+b+c" and 2 replacements.
        edited.append(content, copied, at - copied);
        edited += new_string;
        copied = at + old_string.size();
    }
    edited.append(content, copied);

    // Through a temporary file in the checked folder, renamed over the file: a link swapped in
    // since the read is replaced, never written through. The file keeps its mode.
    try {
        platform::fs::write_atomic_beneath(resolved.root, resolved.path, edited);
    } catch (const Error& e) {
        // Rethrown with only the root cause as its message.
        throw Error(e.root_cause());
    }

    // The message shows the resolved absolute path, not the one given, as valid UTF-8.
    const std::string shown = platform::text::lossy_utf8(resolved.path.native());
    return ToolOutput::with_message(
        ToolOutput::ok({{"path", shown}, {"replacements", matches.size()}, {"success", true}}),
        fmt::format("edited {}", shown));
}

}  // namespace zovane::runtime::tools::fs::edit
