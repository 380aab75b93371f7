/*
 * Implements shell.exec. It reads command, cwd and timeout from the JSON arguments, refuses an
 * empty command or one holding a blocked pattern, and runs the shell policy check. It then splits
 * the text into words by its own quoting rules and hands program and arguments to the active
 * sandbox back end. tool_output_from_backend turns the back end's result into tool output, cutting
 * each stream with truncate_output. The pattern list and the policy check both see the raw text,
 * so a quoting error can only surface after both have passed.
 */
#include "tools/shell/exec.hpp"

#include <array>
#include <cstdint>
#include <limits>
#include <optional>
#include <vector>

#include <fmt/format.h>

#include "error.hpp"
#include "sandbox/executor.hpp"
#include "text.hpp"
#include "tools/shell/sandbox.hpp"

namespace zovane::runtime::tools::shell::exec {

namespace {

namespace text = platform::text;
using platform::Error;
using platform::json::Tree;

// Used when "timeout" is missing, not an integer or negative; it equals the spec's timeout_ms of
// 30000.
constexpr std::uint64_t default_timeout_ms = 30000;
// One byte cap serves both the back end, which keeps at most this much of each stream, and
// truncate_output, which cuts there, so the two agree on the head.
constexpr std::size_t output_limit = 10000;

// Plain substrings of the lower-cased command, in the order they are tried.
constexpr std::array<std::string_view, 12> blocked_patterns{
    "rm -rf /", "rm -rf ~", "rm -rf *", ":(){ :|:& };:", "mkfs",  "dd if=",
    "> /dev/sda", "chmod 777 /", "shutdown", "reboot", "init 0", "init 6",
};

// Returns a pointer into `arguments`, usable only while that tree lives. A non-object tree and an
// absent key both give null, which callers treat as "not given".
const Tree* member(const Tree& arguments, const char* key) {
    if (!arguments.is_object()) return nullptr;
    auto it = arguments.find(key);
    return it == arguments.end() ? nullptr : &*it;
}

// Seconds from a non-negative JSON integer, in milliseconds; the default otherwise. A huge
// count stops at the largest value instead of wrapping round to a short time-out.
std::uint64_t timeout_of(const Tree* value) {
    if (!value || !value->is_number_integer()) return default_timeout_ms;
    std::uint64_t seconds = 0;
    // A JSON integer is held either unsigned or signed; both branches end with the same count of
    // seconds.
    if (value->is_number_unsigned()) {
        seconds = value->get<std::uint64_t>();
    } else {
        const auto n = value->get<std::int64_t>();
        if (n < 0) return default_timeout_ms;
        seconds = static_cast<std::uint64_t>(n);
    }
    constexpr auto max = std::numeric_limits<std::uint64_t>::max();
    // Example: 45 gives 45000. Any count above max / 1000 would overflow when multiplied by 1000,
    // so it gives max instead.
    return seconds > max / 1000 ? max : seconds * 1000;
}

// Words of the command: white space separates them, either quote groups (the other quote mark
// being ordinary inside), a backslash takes the next character as it is. A word exists only
// once it has a character, so '' alone adds nothing and ab'c d'e is one word.
std::vector<std::string> split_words(std::string_view command) {
    std::vector<std::string> words;
    std::string word;
    std::optional<char32_t> quote;
    std::size_t pos = 0;
    auto flush = [&] {
        if (!word.empty()) words.push_back(std::move(word));
        word.clear();
    };
    // next_char moves pos past one whole UTF-8 character, so a multi-byte character is never split
    // between words.
    while (pos < command.size()) {
        const char32_t c = text::next_char(command, pos);
        // Checked before the quote state, so a backslash also escapes inside quotes. A backslash
        // at the very end has nothing to take and is dropped.
        if (c == U'\\') {
            if (pos < command.size()) text::append_utf8(word, text::next_char(command, pos));
            continue;
        }
        // Trace of ab'c d'e: a and b are appended, ' opens a quote, "c d" is appended with its
        // space, ' closes, e is appended, giving the single word "abc de".
        if (quote) {
            if (c == *quote)
                quote.reset();
            else
                text::append_utf8(word, c);
        } else if (text::is_white_space(c)) {
            flush();
        } else if (c == U'"' || c == U'\'') {
            quote = c;
        } else {
            text::append_utf8(word, c);
        }
    }
    // Thrown as an error rather than returned as a failure output.
    if (quote) throw Error("unterminated quoted string in command");
    flush();
    return words;
}

}  // namespace

ToolSpec spec() {
    return {
        .name = "shell.exec",
        .description = "执行 Shell 命令",
        .parameters = {{"type", "object"},
                       {"properties",
                        {{"command", {{"type", "string"}, {"description", "要执行的命令"}}},
                         {"timeout", {{"type", "integer"}, {"description", "超时秒数(可选,默认30)"}}},
                         {"cwd", {{"type", "string"}, {"description", "工作目录(可选)"}}}}},
                       {"required", Tree::array({"command"})}},
        .output = {{"type", "object"},
                   {"properties",
                    {{"stdout", {{"type", "string"}}},
                     {"stderr", {{"type", "string"}}},
                     {"exit_code", {{"type", "integer"}}},
                     {"success", {{"type", "boolean"}}},
                     {"timed_out", {{"type", "boolean"}}}}}},
        .tags = {"shell", "exec"},
        .timeout_ms = 30000,
        .requires_approval = true,
        .side_effect_level = SideEffectLevel::Execute,
    };
}

// Example: 10000 kept bytes and 500 dropped give a total of 10500, so the text is cut to 10000
// bytes and marked "10500 bytes total". 9000 kept and 0 dropped are returned unchanged.
std::string truncate_output(std::string_view output, std::uint64_t dropped) {
    const std::uint64_t total = output.size() + dropped;
    if (total <= output_limit) return std::string(output);
    return fmt::format("{}... (truncated, {} bytes total)", text::cut_bytes(output, output_limit), total);
}

ToolOutput tool_output_from_backend(const runtime::sandbox::SandboxOutput& output) {
    // A time-out takes precedence over the exit code, so the "timed_out" field below is always
    // false.
    if (output.timed_out) return ToolOutput::failure("command timed out");
    return ToolOutput::ok({
        {"exit_code", output.exit_code},
        {"stderr", truncate_output(output.stderr, output.stderr_dropped)},
        {"stdout", truncate_output(output.stdout, output.stdout_dropped)},
        {"success", output.exit_code == 0},
        {"timed_out", false},
    });
}

ToolOutput execute(Tree arguments) {
    const Tree* command_value = member(arguments, "command");
    // A non-string command counts as empty and so ends in "command is required".
    const std::string command =
        command_value && command_value->is_string() ? command_value->get<std::string>() : std::string();
    const Tree* cwd_value = member(arguments, "cwd");
    std::optional<std::string> cwd;
    if (cwd_value && cwd_value->is_string()) cwd = cwd_value->get<std::string>();
    const std::uint64_t timeout_ms = timeout_of(member(arguments, "timeout"));

    if (command.empty()) return ToolOutput::failure("command is required");
    // Lowering first lets "SHUTDOWN" match the pattern "shutdown".
    const std::string lowered = text::to_lower(command);
    for (auto pattern : blocked_patterns)
        if (lowered.find(pattern) != std::string::npos) return ToolOutput::failure("dangerous command blocked");

    // Throws rather than returning a failure output; it sees the unsplit text, quotes included.
    sandbox::ShellSandbox::validate(command, cwd);

    std::vector<std::string> words = split_words(command);
    // Text that passes the check can still split into nothing. For example, '' alone yields no
    // word.
    if (words.empty()) return ToolOutput::failure("command is required");

    runtime::sandbox::SandboxCommand run{
        .program = std::move(words.front()),
        .args = std::vector<std::string>(std::make_move_iterator(words.begin() + 1), std::make_move_iterator(words.end())),
        .cwd = cwd ? std::optional<std::filesystem::path>(*cwd) : std::nullopt,
        .timeout_ms = timeout_ms,
        // Only the head is shown: a flood of output is counted, not held in memory.
        .output_limit = output_limit,
    };
    // Back end and policy are both read at call time; the policy is passed along explicitly.
    const auto backend = runtime::sandbox::active_backend();
    const auto policy = runtime::sandbox::active_policy();
    return tool_output_from_backend(backend->execute_command(policy, run));
}

}  // namespace zovane::runtime::tools::shell::exec
