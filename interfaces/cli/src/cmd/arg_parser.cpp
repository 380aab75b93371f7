/*
 * Turns the command-line words into CliOptions. A first word found in command_words selects that
 * command, and parse_command hands it the remaining words, either as arguments or, for the
 * orchestrator, as one task text. Any other first word makes the whole line a task run:
 * parse_task_run scans it for flags and collects the remaining words as the prompt. A task run
 * becomes an orchestrator run when the text before "--" starts with the ULW prefix.
 */
#include "cmd/arg_parser.hpp"

#include <array>
#include <limits>
#include <utility>

#include "text.hpp"

namespace zovane::cli::cmd {

namespace {

struct CommandWord {
    std::string_view word;
    CliCommand command;
};

// Order matters only for command_word, which returns the first word listed for a command: Init is
// selected by both "init" and "init-deep", so "init" is returned.
constexpr std::array<CommandWord, 29> command_words{{
    {"orchestrator", CliCommand::Orchestrator},
    {"profile", CliCommand::Profile},
    {"plugin", CliCommand::Plugin},
    {"doctor", CliCommand::Doctor},
    {"diff", CliCommand::Diff},
    {"hooks", CliCommand::Hooks},
    {"ide", CliCommand::Ide},
    {"config", CliCommand::Config},
    {"keybindings", CliCommand::Keybindings},
    {"outstyle", CliCommand::Outstyle},
    {"prompt", CliCommand::Prompt},
    {"wiki", CliCommand::Wiki},
    {"vim", CliCommand::Vim},
    {"skill", CliCommand::Skill},
    {"sandbox", CliCommand::Sandbox},
    {"mcp", CliCommand::Mcp},
    {"acp", CliCommand::Acp},
    {"lsp", CliCommand::Lsp},
    {"memory", CliCommand::Memory},
    {"insight", CliCommand::Insight},
    {"serve", CliCommand::Serve},
    {"init", CliCommand::Init},
    {"init-deep", CliCommand::Init},
    {"mistakes", CliCommand::Mistakes},
    {"repl", CliCommand::Repl},
    {"tui", CliCommand::Tui},
    {"checkpoint", CliCommand::Checkpoint},
    {"status", CliCommand::Status},
    {"update", CliCommand::Update},
}};

// Words from index `from` on, one space between each; the result is empty when `from` is at or
// past the end.
std::string join(const std::vector<std::string>& words, std::size_t from) {
    std::string out;
    for (std::size_t i = from; i < words.size(); ++i) {
        if (i > from) out += ' ';
        out += words[i];
    }
    return out;
}

CliOptions parse_command(CliCommand command, std::vector<std::string> words) {
    CliOptions o;
    o.command = command;
    // These two take no arguments, so any words after the command word are dropped.
    if (command == CliCommand::Repl || command == CliCommand::Tui) return o;
    // "init-deep" shares Init with "init" and is told apart by the single argument "deep"; any
    // further words are dropped.
    if (words.front() == "init-deep") {
        o.args = {"deep"};
        return o;
    }
    if (command == CliCommand::Orchestrator) {
        // The whole rest is the task text; flags included.
        o.prompt = join(words, 1);
        return o;
    }
    o.args.assign(std::make_move_iterator(words.begin() + 1), std::make_move_iterator(words.end()));
    return o;
}

CliOptions parse_task_run(std::vector<std::string> words) {
    CliOptions o;
    std::vector<std::string> task;
    std::optional<std::size_t> before_end;
    for (std::size_t i = 0; i < words.size(); ++i) {
        auto& w = words[i];
        if (w == end_of_options) {
            // Only words before "--" may ask for orchestration: a sub-task passed after it is
            // plain task text.
            before_end = task.size();
            task.insert(task.end(), std::make_move_iterator(words.begin() + i + 1),
                        std::make_move_iterator(words.end()));
            break;
        }
        if (w == "-h" || w == "--help") {
            o.command = CliCommand::Help;
        } else if (w == "-V" || w == "--version") {
            o.command = CliCommand::Version;
        } else if (w == "--json") {
            o.json = true;
        } else if (w == "--json-stream") {
            o.json_stream = true;
        } else if (w == "--prompt") {
            o.approval = ApprovalPolicy::Prompt;
        } else if (w == "--approve") {
            o.approval = ApprovalPolicy::Approve;
        } else if (w == "--deny") {
            o.approval = ApprovalPolicy::Deny;
        } else if (w == "--mode") {
            // A flag with no value after it ends the scan.
            if (++i == words.size()) break;
            // Any value other than plan or yolo means Build.
            o.mode = words[i] == "plan"   ? ExecutionMode::Plan
                     : words[i] == "yolo" ? ExecutionMode::Yolo
                                          : ExecutionMode::Build;
        } else if (w == "--max-iterations") {
            if (++i == words.size()) break;
            const auto n = platform::text::parse_unsigned_word(words[i], std::numeric_limits<std::uint64_t>::max());
            // A value parse_unsigned_word rejects, or 0, becomes 1, keeping max_iterations above
            // zero.
            o.max_iterations = n && *n > 0 ? *n : 1;
        } else {
            task.push_back(std::move(w));
        }
    }
    o.prompt = join(task, 0);
    // Without "--", the whole task text is checked for the prefix, after every flag has been taken
    // out.
    const auto prefix_words = before_end ? std::vector<std::string>(task.begin(), task.begin() + *before_end) : task;
    if (has_orchestration_prefix(join(prefix_words, 0))) o.command = CliCommand::Orchestrator;
    return o;
}

}  // namespace

std::optional<CliCommand> command_for_word(std::string_view word) {
    for (const auto& c : command_words) {
        if (c.word == word) return c.command;
    }
    return std::nullopt;
}

std::string_view command_word(CliCommand command) {
    for (const auto& c : command_words) {
        if (c.command == command) return c.word;
    }
    return {};
}

bool has_orchestration_prefix(std::string_view prompt) {
    // Case mapping never merges characters, so the first three decide.
    const auto head = platform::text::take_chars(platform::text::trim_start(prompt), 3);
    // For example, "  ulw fix" takes "ulw", upper-cases it to "ULW" and matches, while a text with
    // fewer than three characters left can never match.
    return platform::text::to_upper(head).starts_with("ULW");
}

CliOptions parse_args(std::vector<std::string> words) {
    // No words at all opens the TUI.
    if (words.empty()) {
        CliOptions o;
        o.command = CliCommand::Tui;
        return o;
    }
    if (const auto command = command_for_word(words.front())) return parse_command(*command, std::move(words));
    return parse_task_run(std::move(words));
}

}  // namespace zovane::cli::cmd
