#pragma once
// The command line: a command word in first place selects a command and hands it the rest of
// the words; anything else is a task run whose words are scanned for flags.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "execution/context.hpp"
#include "schema/task.hpp"

namespace zovane::cli::cmd {

using kernel::execution::ApprovalPolicy;
using kernel::schema::ExecutionMode;

enum class CliCommand {
    RunTask,
    Orchestrator,
    Profile,
    Plugin,
    Doctor,
    Diff,
    Hooks,
    Ide,
    Config,
    Keybindings,
    Outstyle,
    Prompt,
    Wiki,
    Vim,
    Skill,
    Sandbox,
    Mcp,
    Acp,
    Lsp,
    Memory,
    Insight,
    Serve,
    Init,
    Mistakes,
    Repl,
    Tui,
    Checkpoint,
    Status,
    Update,
    Help,
    Version,
};

struct CliOptions {
    std::string prompt;
    std::vector<std::string> args;
    std::uint64_t max_iterations = 1;  // never 0
    bool json = false;
    bool json_stream = false;
    ExecutionMode mode = ExecutionMode::Build;
    ApprovalPolicy approval = ApprovalPolicy::Prompt;
    CliCommand command = CliCommand::RunTask;

    bool operator==(const CliOptions&) const = default;
};

// Ends the options of a task run: every later word is task text, so a text given by a program
// (a sub-task's, say) can never turn into a flag.
inline constexpr std::string_view end_of_options = "--";

// Never fails and never prints: unknown words become task text or command arguments, bad flag
// values fall back to their defaults. Words are UTF-8.
CliOptions parse_args(std::vector<std::string> words);

// The command a first word selects (exact, case-sensitive), if any.
std::optional<CliCommand> command_for_word(std::string_view word);
// The word that selects `command` ("init" for Init); empty for the three that no word selects.
std::string_view command_word(CliCommand command);

// The text, leading white space removed and upper-cased, begins with "ULW".
bool has_orchestration_prefix(std::string_view prompt);

}  // namespace zovane::cli::cmd
