/*
 * Implements the profile, diff, mistakes and hooks commands. profile and mistakes dispatch on the
 * first word and write lines to the given stream as they go. Lines printed before a failure
 * therefore stay in the output, and store errors are wrapped into a FailureReport through fail.
 * diff runs the built-in git.diff tool and reads its result tree defensively, so any missing or
 * mistyped member falls back to a default rather than failing. hooks prints a fixed description
 * followed by the lifecycle point names taken from the enum name table.
 */
#include "cmd/records.hpp"

#include <algorithm>
#include <exception>
#include <iostream>
#include <limits>

#include <fmt/format.h>

#include "cmd/partial_output.hpp"
#include "cmd/words.hpp"
#include "execution/lifecycle.hpp"
#include "hook/builtin/logging.hpp"
#include "json/tree.hpp"
#include "stores/mistakes.hpp"
#include "stores/project_profile.hpp"
#include "text.hpp"
#include "tools/registry.hpp"

namespace zovane::cli::cmd::records {

using platform::json::Tree;

namespace {

void line(std::ostream& out, std::string_view text) { out << text << '\n'; }

// The command fails with this line as its report.
[[noreturn]] void fail(std::string_view text) { throw FailureReport(fmt::format("{}\n", text)); }

// Profiles are listed in the order the profiles container iterates them, with the one named by
// `current` marked.
void print_profiles(const ProjectProfileConfig& config, std::ostream& out) {
    line(out, "Profiles:");
    for (const auto& [name, p] : config.profiles)
        line(out, fmt::format("  {}{} - planner:{}, coder:{}, reviewer:{}", name,
                              name == config.current ? " (current)" : "", p.planner, p.coder, p.reviewer));
}

// Accepts an unsigned number or a non-negative signed integer; anything else is 0, e.g. -3, 2.5 or
// "5" all give 0, as does a non-object tree or a missing key.
std::uint64_t json_count(const Tree& stats, const char* key) {
    if (!stats.is_object()) return 0;
    auto it = stats.find(key);
    if (it == stats.end() || !it->is_number_unsigned()) {
        if (it != stats.end() && it->is_number_integer() && it->get<std::int64_t>() >= 0)
            return static_cast<std::uint64_t>(it->get<std::int64_t>());
        return 0;
    }
    return it->get<std::uint64_t>();
}

}  // namespace

void print_profile(const std::filesystem::path& root, const std::vector<std::string>& words, std::ostream& out) {
    // The store is created before dispatch, so it is built even when only the help lines are
    // printed.
    const ProjectProfileStore store = ProjectProfileStore::create(root);
    const std::string_view first = word_at(words, 0);
    // With no words, the help lines are printed as a normal reply, not as a failure.
    if (words.empty()) {
        line(out, "Profile commands:");
        line(out, "  zovane profile ls      - List available profiles");
        line(out, "  zovane profile use <name> - Switch to a profile");
        line(out, "  zovane profile show    - Show current profile");
        return;
    }
    if (first == "ls" || first == "list") {
        ProjectProfileConfig config;
        try {
            // Any exception from loading becomes a FailureReport with the load message.
            config = store.ensure_exists();
        } catch (const std::exception& e) {
            fail(fmt::format("Failed to load project profiles: {}", e.what()));
        }
        print_profiles(config, out);
        return;
    }
    if (first == "use") {
        // A missing name prints the usage line and returns normally.
        if (words.size() < 2) {
            line(out, "Usage: zovane profile use <name>");
            return;
        }
        try {
            // The success lines below are printed only after set_current returns, so a failed
            // switch prints none of them.
            store.set_current(words[1]);
        } catch (const std::exception& e) {
            fail(fmt::format("Failed to switch profile: {}", e.what()));
        }
        line(out, fmt::format("Switched to profile: {}", words[1]));
        line(out, "Saved to .zovane/profile.json");
        return;
    }
    if (first == "show") {
        ProjectProfileConfig config;
        try {
            config = store.ensure_exists();
        } catch (const std::exception& e) {
            fail(fmt::format("Failed to load current profile: {}", e.what()));
        }
        auto it = config.profiles.find(config.current);
        // A current name that has no entry in the profiles map is a failure, not an empty display.
        if (it == config.profiles.end()) fail("Current profile is unavailable");
        line(out, fmt::format("Current profile: {}", config.current));
        line(out, fmt::format("Planner:  {}", it->second.planner));
        line(out, fmt::format("Coder:    {}", it->second.coder));
        line(out, fmt::format("Reviewer: {}", it->second.reviewer));
        return;
    }
    // Unknown subcommands print two lines and return normally, unlike the store failures.
    line(out, fmt::format("Unknown profile command: {}", first));
    line(out, "Available: ls, use, show");
}

std::string render_diff(const std::vector<std::string>& words) {
    // The flag is matched anywhere in the words and in either spelling.
    const bool cached = std::any_of(words.begin(), words.end(), [](const std::string& w) { return w == "--cached" || w == "cached"; });
    Tree args = Tree::object();
    if (cached) args["cached"] = true;
    // A tool that cannot run throws out of here; a run that reports failure becomes the failed
    // view, with "unknown error" when it gives no message.
    const auto output = runtime::tools::ToolRegistry::builtin().execute("git.diff", std::move(args));
    if (!output.success)
        return fmt::format("Diff\n状态: failed\n信息: {}", output.message.value_or("unknown error"));
    const Tree& data = output.data;
    // Gives a pointer to a member of the result data, or null when the data is not an object or
    // the key is absent.
    auto member = [&](const char* key) -> const Tree* {
        if (!data.is_object()) return nullptr;
        auto it = data.find(key);
        return it == data.end() ? nullptr : &*it;
    };
    const Tree* cached_flag = member("cached");
    // The mode shown comes from the tool's reported `cached` value, not from the request; anything
    // but a boolean true shows the working tree.
    const std::string mode = cached_flag && cached_flag->is_boolean() && cached_flag->get<bool>() ? "cached" : "working tree";
    const Tree* stats = member("stats");
    const std::uint64_t insertions = stats ? json_count(*stats, "insertions") : 0;
    const std::uint64_t deletions = stats ? json_count(*stats, "deletions") : 0;
    std::vector<std::string> files;
    // Entries of the file list that are not strings are skipped silently.
    if (const Tree* list = member("files"); list && list->is_array())
        for (const Tree& f : *list)
            if (f.is_string()) files.push_back(fmt::format("- {}", f.get<std::string>()));
    const std::string files_text = files.empty() ? std::string("- 无文件变化") : fmt::format("{}", fmt::join(files, "\n"));
    const Tree* diff = member("diff");
    // A diff that is missing, not a string, or only whitespace shows the no-difference text.
    const std::string preview = diff && diff->is_string() && !platform::text::trim(diff->get<std::string>()).empty()
                                    ? diff->get<std::string>()
                                    : std::string("无差异");
    return fmt::format("Diff\n模式: {}\n插入: {}\n删除: {}\n文件:\n{}\n\n预览:\n{}", mode, insertions, deletions, files_text,
                       preview);
}

void print_mistakes(const std::filesystem::path& root, const std::vector<std::string>& words, std::ostream& out) {
    const MistakeBookStore store = MistakeBookStore::create(root);
    const std::string_view first = word_at(words, 0);
    // No words is the same as `list`; entries are numbered from 1 in book order.
    if (words.empty() || first == "list") {
        const MistakeBook book = store.load();
        if (book.entries.empty()) {
            line(out, "No mistakes recorded in .zovane/mistakes.json");
            return;
        }
        line(out, "Mistakes:");
        for (std::size_t i = 0; i < book.entries.size(); ++i) {
            const auto& e = book.entries[i];
            line(out, fmt::format("  {}. [{}] {} - {}", i + 1, e.scope, e.timestamp, e.summary));
        }
        return;
    }
    if (first == "show") {
        if (words.size() < 2) {
            line(out, "Usage: zovane mistakes show <index>");
            return;
        }
        // The index is 1-based, e.g. "2" shows entries[1]; 0 and non-numbers are rejected here.
        const auto index = platform::text::parse_unsigned_word(words[1], std::numeric_limits<std::uint64_t>::max());
        // The index is validated before the book is loaded, so a bad index fails without reading
        // the file.
        if (!index || *index == 0) fail("Index must be a positive integer");
        const MistakeBook book = store.load();
        // An index past the end, e.g. 4 for a three-entry book, names that index in the failure.
        if (*index > book.entries.size()) fail(fmt::format("Mistake entry {} not found", *index));
        const auto& e = book.entries[*index - 1];
        line(out, fmt::format("Mistake {}", *index));
        line(out, fmt::format("Scope: {}", e.scope));
        line(out, fmt::format("Time: {}", e.timestamp));
        line(out, fmt::format("Summary: {}", e.summary));
        line(out, fmt::format("Details: {}", e.details));
        return;
    }
    // Unknown subcommands print two lines and return normally.
    line(out, fmt::format("Unknown mistakes command: {}", first));
    line(out, "Available commands: list, show");
}

void print_hooks(std::ostream& out) {
    out << "Hooks\n"
           "当前内置 Hook:\n";
    // The hook name is taken from a LoggingHook instance so the listing matches the hook's own
    // name.
    line(out, fmt::format("- {}: 记录任务、步骤、工具、检查点生命周期事件", runtime::hook::builtin::LoggingHook().name()));
    out << "\n"
           "生命周期:\n";
    // Lifecycle points are printed in the order of the enum's name table.
    for (std::string_view point : platform::json::EnumNames<kernel::execution::LifecyclePoint>::names)
        line(out, fmt::format("- {}", point));
    out << "\n"
           "当前状态:\n"
           "- RuntimeOrchestrator 默认注册 logging hook\n";
}

// The command-line entries run against the current directory and standard output.
void run_profile(const std::vector<std::string>& words) { print_profile(".", words, std::cout); }
void run_diff(const std::vector<std::string>& words) { std::cout << render_diff(words) << '\n'; }
void run_mistakes(const std::vector<std::string>& words) { print_mistakes(".", words, std::cout); }
void run_hooks() { print_hooks(std::cout); }

}  // namespace zovane::cli::cmd::records
