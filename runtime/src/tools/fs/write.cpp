/*
 * Serves fs.write by replacing or appending to a file. `execute` requires `path` and `content`,
 * resolves the path through the access check, then appends or replaces atomically beneath the
 * checked root. Missing arguments and write failures are thrown as errors rather than returned as
 * failure outputs.
 */
#include "tools/fs/write.hpp"

#include <fmt/format.h>

#include "error.hpp"
#include "fs.hpp"
#include "text.hpp"
#include "tools/arguments.hpp"
#include "tools/fs/access.hpp"

namespace zovane::runtime::tools::fs::write {

using platform::Error;
using platform::json::Tree;

ToolSpec spec() {
    return {
        .name = "fs.write",
        .description = "Write content to a file",
        .parameters = {{"type", "object"},
                       {"properties",
                        {{"path", {{"type", "string"}, {"description", "File path to write"}}},
                         {"content", {{"type", "string"}, {"description", "Content to write"}}},
                         {"mode",
                          {{"type", "string"}, {"enum", Tree::array({"write", "append"})}, {"default", "write"}}}}},
                       {"required", Tree::array({"path", "content"})}},
        .output = {{"type", "object"},
                   {"properties",
                    {{"success", {{"type", "boolean"}}},
                     {"bytes_written", {{"type", "number"}}},
                     {"path", {{"type", "string"}}}}}},
        .tags = {"fs", "write"},
        .timeout_ms = 5000,
        .requires_approval = true,
        .side_effect_level = SideEffectLevel::Modify,
    };
}

ToolOutput execute(Tree arguments) {
    const auto path = arguments::string(arguments, "path");
    if (!path) throw Error("missing path");
    const auto content = arguments::string(arguments, "content");
    if (!content) throw Error("missing content");
    // Any mode other than "append", including a missing or unknown one, replaces the file.
    const bool append = arguments::string(arguments, "mode") == "append";

    const auto resolved = access::resolve_allowed(*path, true);
    // Missing folders are made beneath the checked root, and the file goes through a temporary
    // file there, so neither follows a link swapped in after the check.
    try {
        if (append)
            platform::fs::append_beneath(resolved.root, resolved.path, *content);
        else
            platform::fs::write_atomic_beneath(resolved.root, resolved.path, *content);
    } catch (const Error& e) {
        // Only the root cause is rethrown, so the caller sees the system's reason without the
        // surrounding context.
        throw Error(e.root_cause());
    }

    const std::string shown = platform::text::lossy_utf8(resolved.path.native());
    // The count is of bytes, not characters: "héllo" reports 6. When appending, it counts only the
    // appended text.
    return ToolOutput::with_message(ToolOutput::ok({{"bytes_written", content->size()}, {"path", shown}}),
                                    fmt::format("Written {} bytes to {}", content->size(), shown));
}

}  // namespace zovane::runtime::tools::fs::write
