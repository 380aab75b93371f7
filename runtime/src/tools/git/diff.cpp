#include "tools/git/diff.hpp"

#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>
#include <limits>
#include <optional>

#include <fmt/format.h>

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

// Settings that would make a read run a program named by the repository: the file system
// monitor, hooks, and the clean filters git applies to working-tree files when it compares
// them. External diff drivers and text conversion are turned off on the command line.
// Given through GIT_CONFIG_COUNT, which outranks every configuration file and needs no
// quoting of names.
std::vector<std::pair<std::string, std::string>> safe_settings(const std::vector<std::string>& filters) {
    std::vector<std::pair<std::string, std::string>> settings{
        {"core.fsmonitor", "false"},
        {"core.hooksPath", "/dev/null"},
    };
    for (const auto& name : filters) {
        for (const char* key : {"clean", "smudge", "process"}) settings.emplace_back(fmt::format("filter.{}.{}", name, key), "");
        settings.emplace_back(fmt::format("filter.{}.required", name), "false");
    }
    return settings;
}

// git without any GIT_* variable of our own environment (a GIT_DIR, GIT_EXTERNAL_DIFF or
// GIT_CONFIG_* from outside), with `settings` laid over every configuration file.
platform::process::Command git_command(std::vector<std::string> args,
                                       const std::vector<std::pair<std::string, std::string>>& settings) {
    platform::process::Command command{.program = "git", .args = std::move(args)};
    for (char** entry = environ; *entry; ++entry) {
        const std::string_view var = *entry;
        if (var.starts_with("GIT_")) command.env[std::string(var.substr(0, var.find('=')))] = std::nullopt;
    }
    command.env["GIT_CONFIG_COUNT"] = std::to_string(settings.size());
    for (std::size_t i = 0; i < settings.size(); ++i) {
        command.env[fmt::format("GIT_CONFIG_KEY_{}", i)] = settings[i].first;
        command.env[fmt::format("GIT_CONFIG_VALUE_{}", i)] = settings[i].second;
    }
    return command;
}

platform::process::Result run_git(const platform::process::Command& command) {
    return platform::process::run(command, {.input = platform::process::Input::null_device()});
}

// The filter drivers the configuration names ("filter.<name>.<key>"), so each can be switched
// off; git config itself runs no program. Nothing when git cannot tell.
std::vector<std::string> filter_drivers() {
    std::vector<std::string> names;
    try {
        const auto result = run_git(git_command({"config", "-z", "--get-regexp", "^filter\\."}, safe_settings({})));
        std::string_view out = result.out;
        while (!out.empty()) {
            const auto end = out.find('\0');
            const std::string_view record = out.substr(0, end);
            out.remove_prefix(end == std::string_view::npos ? out.size() : end + 1);
            const std::string_view key = record.substr(0, record.find('\n'));
            const auto last = key.rfind('.');
            if (!key.starts_with("filter.") || last == std::string_view::npos || last < 7) continue;
            std::string name(key.substr(7, last - 7));
            if (std::find(names.begin(), names.end(), name) == names.end()) names.push_back(std::move(name));
        }
    } catch (const platform::Error&) {
        // git missing: the diff itself reports it.
    }
    return names;
}

// "file NUL file NUL ..." as git's -z output gives it.
std::vector<std::string> split_names(std::string_view out) {
    std::vector<std::string> names;
    while (!out.empty()) {
        const auto end = out.find('\0');
        if (end != 0) names.push_back(text::lossy_utf8(out.substr(0, end)));
        if (end == std::string_view::npos) break;
        out.remove_prefix(end + 1);
    }
    return names;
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

    std::vector<std::string> args{"diff", "--no-ext-diff", "--no-textconv"};
    if (cached) args.emplace_back("--cached");
    // After --end-of-options a ref that begins with "-" (say "--output=x") is never an option;
    // the closing "--" keeps refs revisions: without it two paths, even outside the workspace,
    // would be compared as files.
    std::vector<std::string> tail{"--end-of-options"};
    if (from_ref && to_ref) {
        tail.push_back(*from_ref);
        tail.push_back(*to_ref);
        tail.emplace_back("--");
    }
    auto with = [&](std::initializer_list<const char*> format) {
        std::vector<std::string> all = args;
        all.insert(all.end(), format.begin(), format.end());
        all.insert(all.end(), tail.begin(), tail.end());
        return all;
    };

    const auto settings = safe_settings(filter_drivers());
    platform::process::Result result;
    // The stat text abbreviates long names and cannot be split reliably, so the names come
    // from a second run that lists them whole.
    platform::process::Result names;
    try {
        result = run_git(git_command(with({"--stat"}), settings));
        if (result.success() || !result.out.empty()) names = run_git(git_command(with({"--name-only", "-z"}), settings));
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

    const std::vector<std::string> changed = split_names(names.out);
    Tree files = Tree::array();
    for (std::size_t i = 0; i < changed.size() && i < max_files; ++i) files.push_back(changed[i]);
    const std::size_t file_count = changed.size();
    std::uint64_t insertions = 0, deletions = 0;
    for (const auto line : text::split_lines(out)) {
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
