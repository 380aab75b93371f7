/*
 * Serves fs.search by running grep recursively over the resolved path. `parse` splits grep's
 * NUL-separated records into `Match` views, matches the sandbox policy denies are dropped, and at
 * most `max_matches` are returned along with the full count. `Match` only views `result.out`, so
 * that output must stay alive until the reply is built, which it does as a local of `execute`.
 */
#include "tools/fs/search.hpp"

#include <cstdint>
#include <filesystem>
#include <optional>

#include "process.hpp"
#include "sandbox/policy.hpp"
#include "text.hpp"
#include "tools/arguments.hpp"
#include "tools/fs/access.hpp"

namespace zovane::runtime::tools::fs::search {

using platform::json::Tree;

namespace {

// Only the returned array is capped; `count` reports every match left after the deny filter, and
// `truncated` is set when there were more than this.
constexpr std::size_t max_matches = 50;

struct Match {
    std::string_view file;
    std::uint64_t line;
    std::string_view content;
};

// grep's records are "file NUL number:text LF": the NUL cannot occur in a file name, so names
// holding ":" (or even a line feed) keep their matches.
std::vector<Match> parse(std::string_view out) {
    std::vector<Match> matches;
    while (!out.empty()) {
        const auto nul = out.find('\0');
        // Text after the last NUL that has no further NUL is ignored.
        if (nul == std::string_view::npos) break;  // no more records, whatever else was printed
        const std::string_view file = out.substr(0, nul);
        out.remove_prefix(nul + 1);
        const auto end = out.find('\n');
        std::string_view rest = out.substr(0, end);
        // The last record may lack a line feed and then takes the rest of the output.
        out.remove_prefix(end == std::string_view::npos ? out.size() : end + 1);
        if (end != std::string_view::npos && rest.ends_with('\r')) rest.remove_suffix(1);

        const auto colon = rest.find(':');
        if (colon == std::string_view::npos) {
            matches.push_back({file, 0, rest});
            continue;
        }
        // One or more digits, optionally after a single "+", within 64 bits.
        if (const auto n = platform::text::parse_unsigned_word(rest.substr(0, colon), UINT64_MAX))
            matches.push_back({file, *n, rest.substr(colon + 1)});
    }
    return matches;
}

}  // namespace

ToolSpec spec() {
    return {
        .name = "fs.search",
        .description = "搜索文件内容",
        .parameters = {{"type", "object"},
                       {"properties",
                        {{"pattern", {{"type", "string"}, {"description", "搜索模式"}}},
                         {"path", {{"type", "string"}, {"description", "搜索路径(可选,默认当前目录)"}}},
                         {"file_pattern", {{"type", "string"}, {"description", "文件匹配模式(可选)"}}}}},
                       {"required", Tree::array({"pattern"})}},
        .output = {{"type", "object"},
                   {"properties",
                    {{"matches",
                      {{"type", "array"},
                       {"items",
                        {{"type", "object"},
                         {"properties",
                          {{"file", {{"type", "string"}}},
                           {"line", {{"type", "integer"}}},
                           {"content", {{"type", "string"}}}}}}}}},
                     {"count", {{"type", "integer"}}}}}},
        .tags = {"fs", "search"},
        .timeout_ms = 10000,
        .requires_approval = false,
        .side_effect_level = SideEffectLevel::ReadOnly,
    };
}

ToolOutput execute(Tree arguments) {
    const std::string pattern = arguments::string(arguments, "pattern").value_or("");
    const std::string path = arguments::string(arguments, "path").value_or(".");
    const auto file_pattern = arguments::string(arguments, "file_pattern");
    if (pattern.empty()) return ToolOutput::failure("pattern is required");

    const auto resolved = access::resolve_allowed_path(path, false);

    // -H and --null: every record names its file, ended by a NUL rather than a ":".
    platform::process::Command command{.program = "grep", .args = {"-n", "-r", "-H", "--null", "--line-buffered"}};
    if (file_pattern) {
        command.args.emplace_back("--include");
        command.args.push_back(*file_pattern);
    }
    // Everything after "--" is positional, so a pattern that begins with "-" is never read as an
    // option.
    command.args.emplace_back("--");
    command.args.push_back(pattern);
    command.args.push_back(resolved.native());

    platform::process::Result result;
    try {
        // With the null device as input, grep has no input stream to wait on.
        result = platform::process::run(command, {.input = platform::process::Input::null_device()});
    } catch (const platform::process::StartError& e) {
        // Only a failure to start becomes a failure output; other errors propagate.
        return ToolOutput::failure("grep execution failed: " + e.root_cause());
    }

    // A nonzero exit that still produced output, as when some files could not be read, has its
    // matches parsed.
    if (!result.success() && result.out.empty())
        return ToolOutput::with_message(ToolOutput::ok({{"count", 0}, {"matches", Tree::array()}}), "no matches found");

    // grep walks the whole tree; what the deny list covers never reaches the model.
    auto found = parse(result.out);
    const sandbox::SandboxPolicy policy = sandbox::active_policy();
    // Each file name as grep printed it begins with the resolved path passed to grep, and that
    // name is what the policy is checked against.
    std::erase_if(found, [&](const Match& m) { return policy.denies(std::filesystem::path(m.file)); });
    Tree matches = Tree::array();
    for (std::size_t i = 0; i < found.size() && i < max_matches; ++i)
        matches.push_back({
            {"content", platform::text::lossy_utf8(found[i].content)},
            {"file", platform::text::lossy_utf8(found[i].file)},
            {"line", found[i].line},
        });
    const std::size_t returned = matches.size();
    return ToolOutput::ok({
        {"count", found.size()},
        {"matches", std::move(matches)},
        {"returned", returned},
        {"truncated", found.size() > max_matches},
    });
}

}  // namespace zovane::runtime::tools::fs::search
