#include "tools/git/diff.hpp"

#include <cstdint>
#include <limits>
#include <optional>

#include "process.hpp"
#include "text.hpp"
#include "tools/arguments.hpp"

namespace zovane::runtime::tools::git::diff {

using platform::json::Tree;
namespace text = platform::text;

namespace {

constexpr std::size_t max_chars = 4000;
constexpr std::size_t max_files = 50;

std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
    return a > std::numeric_limits<std::uint64_t>::max() - b ? std::numeric_limits<std::uint64_t>::max() : a + b;
}

// The number just before the first word that begins with `word_start`; 0 without one.
std::uint64_t count_before(const std::vector<std::string_view>& words, std::string_view word_start) {
    for (std::size_t i = 1; i < words.size(); ++i)
        if (words[i].starts_with(word_start))
            return text::parse_unsigned_word(words[i - 1], std::numeric_limits<std::uint64_t>::max()).value_or(0);
    return 0;
}

}  // namespace

ToolSpec spec() {
    return {
        .name = "git.diff",
        .description = "获取 git 差异",
        .parameters = {{"type", "object"},
                       {"properties",
                        {{"from_ref", {{"type", "string"}, {"description", "起始引用(可选)"}}},
                         {"to_ref", {{"type", "string"}, {"description", "目标引用(可选)"}}},
                         {"cached", {{"type", "boolean"}, {"description", "暂存区差异(可选)"}}}}}},
        .output = {{"type", "object"},
                   {"properties",
                    {{"diff", {{"type", "string"}}},
                     {"files", {{"type", "array"}, {"items", {{"type", "string"}}}}},
                     {"stats",
                      {{"type", "object"},
                       {"properties", {{"insertions", {{"type", "integer"}}}, {"deletions", {{"type", "integer"}}}}}}}}}},
        .tags = {"git", "diff"},
        .timeout_ms = 10000,
        .requires_approval = false,
        .side_effect_level = SideEffectLevel::ReadOnly,
    };
}

ToolOutput execute(Tree arguments) {
    const auto from_ref = arguments::string(arguments, "from_ref");
    const auto to_ref = arguments::string(arguments, "to_ref");
    const bool cached = arguments::boolean(arguments, "cached").value_or(false);

    platform::process::Command command{.program = "git", .args = {"diff"}};
    if (cached) command.args.emplace_back("--cached");
    command.args.emplace_back("--stat");
    // After --end-of-options a ref that begins with "-" (say "--output=x") is never an option;
    // the closing "--" keeps refs revisions: without it two paths, even outside the workspace,
    // would be compared as files.
    command.args.emplace_back("--end-of-options");
    if (from_ref && to_ref) {
        command.args.push_back(*from_ref);
        command.args.push_back(*to_ref);
        command.args.emplace_back("--");
    }

    platform::process::Result result;
    try {
        result = platform::process::run(command, {.input = platform::process::Input::null_device()});
    } catch (const platform::process::StartError& e) {
        return ToolOutput::failure("git diff execution failed: " + e.root_cause());
    } catch (const platform::Error& e) {
        return ToolOutput::failure("git diff execution failed: " + e.chained());
    }
    const std::string out = text::lossy_utf8(result.out);
    const std::string err = text::lossy_utf8(result.err);

    if (!result.success() && out.empty()) {
        if (err.empty())
            return ToolOutput::with_message(
                ToolOutput::ok({{"diff", ""}, {"files", Tree::array()}, {"stats", {{"deletions", 0}, {"insertions", 0}}}}),
                "no changes");
        return ToolOutput::failure(err);
    }

    Tree files = Tree::array();
    std::size_t file_count = 0;
    std::uint64_t insertions = 0, deletions = 0;
    for (const auto line : text::split_lines(out)) {
        if (const auto bar = line.find('|'); bar != std::string_view::npos) {
            if (++file_count <= max_files) files.push_back(std::string(text::trim(line.substr(0, bar))));
        }
        // A file line ends in its change graph; git's summary line carries the counts.
        if (line.ends_with('+') || line.ends_with('-')) continue;
        if (line.find("file changed") == std::string_view::npos && line.find("files changed") == std::string_view::npos)
            continue;
        const auto words = text::split_whitespace(line);
        insertions = saturating_add(insertions, count_before(words, "insertion"));
        deletions = saturating_add(deletions, count_before(words, "deletion"));
    }

    return ToolOutput::ok({
        {"cached", cached},
        {"diff", text::truncate_chars(out, max_chars, "...")},
        {"file_count", file_count},
        {"files", std::move(files)},
        {"stats", {{"deletions", deletions}, {"insertions", insertions}}},
        {"truncated", out.size() > max_chars || file_count > max_files},
    });
}

}  // namespace zovane::runtime::tools::git::diff
