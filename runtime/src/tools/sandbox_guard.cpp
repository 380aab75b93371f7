/*
 * Checks one tool call against a copy of the active sandbox policy before it runs, and throws
 * platform::Error on the first rule it breaks. preflight runs the network check, the spawn switch,
 * the program check and the path check in that order. The address and path checks read only the
 * fixed keys below, through texts_under.
 */
#include "tools/sandbox_guard.hpp"

#include <algorithm>
#include <filesystem>
#include <optional>
#include <array>
#include <string_view>
#include <vector>

#include "error.hpp"
#include "path.hpp"
#include "sandbox/policy.hpp"
#include "text.hpp"

namespace zovane::runtime::tools::sandbox_guard {

namespace {

using platform::Error;
using platform::json::Tree;
using sandbox::SandboxPolicy;
namespace stdfs = std::filesystem;

// Only these exact, case-sensitive keys are searched; a value under any other key is not checked.
constexpr std::array<std::string_view, 6> address_keys{"url", "urls", "base_url", "baseUrl", "endpoint", "endpoints"};
constexpr std::array<std::string_view, 12> path_keys{"path",         "paths",      "cwd",          "file_path",
                                                     "filePath",     "output_path", "outputPath",  "session_path",
                                                     "sessionPath",  "root",       "dir",          "directory"};

const Tree* member(const Tree& arguments, std::string_view key) {
    if (!arguments.is_object()) return nullptr;
    auto it = arguments.find(key);
    return it == arguments.end() ? nullptr : &*it;
}

// A string value, or the string elements of an array value, trimmed, in order.
std::vector<std::string_view> texts_under(const Tree& arguments, std::string_view key) {
    // The views point into the arguments tree, which must outlive the returned vector; non-string
    // values and elements are skipped.
    std::vector<std::string_view> out;
    const Tree* value = member(arguments, key);
    if (!value) return out;
    auto take = [&](const Tree& v) {
        if (v.is_string()) out.push_back(platform::text::trim(v.get_ref<const std::string&>()));
    };
    if (value->is_array())
        for (const auto& element : *value) take(element);
    else
        take(*value);
    return out;
}

// The scheme compares without regard to letter case, as URLs define it.
bool is_web_address(std::string_view text) {
    auto starts_with_ci = [&](std::string_view prefix) {
        if (text.size() < prefix.size()) return false;
        return std::equal(prefix.begin(), prefix.end(), text.begin(), [](char p, char c) {
            return p == ((c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c);
        });
    };
    return starts_with_ci("http://") || starts_with_ci("https://");
}

bool names_web_address(const Tree& arguments) {
    for (auto key : address_keys)
        for (auto text : texts_under(arguments, key))
            if (is_web_address(text)) return true;
    return false;
}

void check_network(const std::string& tool, const Tree& arguments, const SandboxPolicy& policy) {
    bool allowed = true;
    // Tools with their own switch are judged by it alone, even when their arguments also name
    // addresses; any other tool falls under the fetch switch once an address key holds an http or
    // https value.
    if (tool == "web.fetch")
        allowed = policy.network.fetch_allowed;
    else if (tool == "web.search")
        allowed = policy.network.search_allowed;
    else if (tool == "browser.open" || tool == "browser.navigate")
        allowed = policy.network.browser_allowed;
    else if (names_web_address(arguments))
        allowed = policy.network.fetch_allowed;
    if (!allowed) throw Error("network access blocked by sandbox policy");
}

// The program a tool is about to start, when it is one of those that start programs.
std::optional<std::string> program_of(const std::string& tool, const Tree& arguments) {
    if (tool == "shell.exec") {
        const Tree* command = member(arguments, "command");
        if (!command || !command->is_string()) return std::nullopt;
        // The program is the first whitespace-separated word as written, so "  ls -la" gives "ls";
        // an empty or blank command names no program and passes this check.
        auto words = platform::text::split_whitespace(command->get_ref<const std::string&>());
        if (words.empty()) return std::nullopt;
        return std::string(words.front());
    }
    if (tool == "git.diff") return "git";
    if (tool == "task.spawn") {
        auto exe = platform::path::current_exe();
        if (!exe) return std::nullopt;
        // The executable's full path is compared as a whole, so an allow list must name it
        // exactly; when it cannot be found, no program check is made.
        return platform::text::lossy_utf8(exe->native());
    }
    return std::nullopt;
}

void check_program(const std::string& tool, const Tree& arguments, const SandboxPolicy& policy) {
    auto program = program_of(tool, arguments);
    if (!program) return;
    const auto& allowed = policy.shell.allowed_commands;
    // An empty allow list admits every program, but a disabled shell blocks every program-starting
    // tool, git.diff included; allowed ["git"] refuses "ls -la" as "command 'ls' is blocked by
    // sandbox policy".
    const bool listed = allowed.empty() || std::find(allowed.begin(), allowed.end(), *program) != allowed.end();
    if (!policy.shell.enabled || !listed) throw Error::format("command '{}' is blocked by sandbox policy", *program);
}

void check_paths(const std::string& tool, const Tree& arguments, const SandboxPolicy& policy) {
    const bool write = tool == "fs.write" || tool == "fs.edit";
    for (auto key : path_keys) {
        for (auto text : texts_under(arguments, key)) {
            if (text.empty()) continue;
            stdfs::path candidate(text);
            // Relative paths are joined to the current directory first; only fs.write and fs.edit
            // ask for write access, so other tools' paths are checked as reads.
            if (!candidate.is_absolute()) candidate = platform::path::current_dir() / candidate;
            if (!policy.check_path(candidate, write)) throw Error("path is blocked by sandbox policy");
        }
    }
}

}  // namespace

void preflight(const ToolSpec& spec, const Tree& arguments) {
    // One copy for the whole call: a policy installed meanwhile is seen by the next call.
    const SandboxPolicy policy = sandbox::active_policy();
    check_network(spec.name, arguments, policy);
    if (spec.name == "task.spawn" && !policy.spawn_allowed) throw Error("task spawn blocked by sandbox policy");
    check_program(spec.name, arguments, policy);
    check_paths(spec.name, arguments, policy);
}

}  // namespace zovane::runtime::tools::sandbox_guard
