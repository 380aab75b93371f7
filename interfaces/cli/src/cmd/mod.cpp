/*
 * Turns the process's argument words into exactly one command run. collect_args makes every word
 * UTF-8, and run starts logging, parses the words and passes the resulting CliOptions to dispatch.
 * dispatch logs the command's name and calls that command's entry point. Depending on what the
 * entry point takes, it receives the argument words, the whole options or nothing.
 */
#include "cmd/mod.hpp"

#include <filesystem>
#include <system_error>

#include <fmt/format.h>

#include "cmd/acp.hpp"
#include "cmd/checkpoint.hpp"
#include "cmd/config/mod.hpp"
#include "cmd/doctor/mod.hpp"
#include "cmd/help_text.hpp"
#include "cmd/ide.hpp"
#include "cmd/init/mod.hpp"
#include "cmd/insight/mod.hpp"
#include "cmd/keybindings.hpp"
#include "cmd/outstyle/mod.hpp"
#include "cmd/lsp.hpp"
#include "cmd/mcp.hpp"
#include "cmd/memory/mod.hpp"
#include "tui/tui_entry.hpp"
#include "cmd/orchestrator_entry.hpp"
#include "cmd/plugin.hpp"
#include "cmd/prompt.hpp"
#include "cmd/records.hpp"
#include "cmd/repl_entry.hpp"
#include "cmd/runtime_entry.hpp"
#include "cmd/sandbox/mod.hpp"
#include "cmd/serve.hpp"
#include "cmd/skill.hpp"
#include "cmd/status/mod.hpp"
#include "cmd/update.hpp"
#include "cmd/vim.hpp"
#include "cmd/wiki.hpp"
#include "error.hpp"
#include "logging.hpp"
#include "text.hpp"

namespace zovane::cli::cmd {

namespace {

// The debug log's name for a command: RunTask logs as "task run", Help and Version get fixed
// names, and every other command logs under its command word.
std::string_view log_name(CliCommand command) {
    switch (command) {
    case CliCommand::RunTask: return "task run";
    case CliCommand::Help: return "help";
    case CliCommand::Version: return "version";
    default: return command_word(command);
    }
}

}  // namespace

std::vector<std::string> collect_args(int argc, const char* const* argv) {
    std::vector<std::string> words;
    // Starts at 1 to leave out argv[0], the program name; a word that is not UTF-8 is replaced by
    // its lossy copy rather than dropped, so the count and order of words stay as given.
    for (int i = 1; i < argc; ++i) {
        std::string_view w(argv[i]);
        words.push_back(platform::text::is_valid_utf8(w) ? std::string(w) : platform::text::lossy_utf8(w));
    }
    return words;
}

void run(std::vector<std::string> words) {
    // Logging is set up first, so the debug line dispatch writes already follows the environment's
    // settings.
    platform::logging::init_from_env();
    dispatch(parse_args(std::move(words)));
}

void dispatch(CliOptions options) {
    platform::logging::debug("running command", {platform::logging::log_field("command", log_name(options.command))});
    // Commands below receive these words either by reference or, where they take them by value, by
    // move; every case returns, so at most one command runs.
    auto args = std::move(options.args);
    switch (options.command) {
    case CliCommand::RunTask: return runtime_entry::run_task(options);
    case CliCommand::Plugin: return plugin::run(args);
    case CliCommand::Mcp: return mcp::run(args);
    case CliCommand::Skill: return skill::run(args);
    case CliCommand::Memory: return memory::run(args);
    case CliCommand::Wiki: return wiki::run(args);
    case CliCommand::Acp: return acp::run(std::move(args));
    case CliCommand::Lsp: return lsp::run(std::move(args));
    case CliCommand::Serve: return serve::run(args);
    case CliCommand::Init: return init::run(args);
    case CliCommand::Insight: return insight::run();
    case CliCommand::Outstyle: return outstyle::run(std::move(args));
    case CliCommand::Repl: return repl_entry::run();
    case CliCommand::Status: return status::run();
    case CliCommand::Doctor: return doctor::run();
    case CliCommand::Config: return config::run(std::move(args));
    case CliCommand::Sandbox: return sandbox::run(std::move(args));
    case CliCommand::Ide: return ide::run(std::move(args));
    case CliCommand::Prompt: return prompt::run(std::move(args));
    case CliCommand::Update: return update::run(std::move(args));
    case CliCommand::Vim: return vim::run(std::move(args));
    case CliCommand::Keybindings: return keybindings::run();
    case CliCommand::Profile: return records::run_profile(args);
    case CliCommand::Diff: return records::run_diff(args);
    case CliCommand::Mistakes: return records::run_mistakes(args);
    case CliCommand::Checkpoint: return checkpoint::run(args);
    case CliCommand::Hooks: return records::run_hooks();
    case CliCommand::Help: return print_help();
    case CliCommand::Version: return print_version();
    case CliCommand::Orchestrator: return orchestrator_entry::run_with_orchestrator(std::move(options));
    case CliCommand::Tui: return tui::run_tui();
    }
    // Reached only for a value outside the listed enumerators, such as one cast from an integer;
    // its number is printed because it has no name.
    throw platform::Error::format("unhandled command {}", static_cast<int>(options.command));
}

}  // namespace zovane::cli::cmd
