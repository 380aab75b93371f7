#pragma once
// The line-mode REPL: reads a line at a time after ">>> "; a line starting with "/" is a slash
// command (repl/commands.cpp), any other non-empty line a task for the task pipeline, sent with
// the session's recent conversation, its compressed summary and the answer to the question the
// previous run left open. Nothing of a session is written to disk.
#include <cstddef>
#include <deque>
#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "execution/context.hpp"
#include "json/tree.hpp"
#include "stores/provider_config.hpp"
#include "schema/task.hpp"
#include "settings/project_access.hpp"

namespace zovane::cli::repl {

using kernel::schema::ExecutionMode;

struct RecentMessage {
    std::string content;  // untrimmed
    std::string role;     // "user" or "assistant"

    bool operator==(const RecentMessage&) const = default;
};

inline constexpr std::size_t recent_capacity = 12;
inline constexpr std::size_t recent_in_prompt = 6;

// Where a session reads its lines and writes its text. The questions of the slash commands read
// the same input as the loop, so answers and later commands arrive in order.
struct Terminal {
    std::istream& in;
    std::ostream& out;
    // Standard input is a terminal: secrets are then read without echo.
    bool interactive = false;

    // The next line (invalid UTF-8 replaced), nothing at end of input. Error when reading fails.
    std::optional<std::string> read_line();
    // Writes and flushes; Error when the stream fails.
    void write(std::string_view text);
    void flush();
    // One line on standard error: the errors of slash commands, warnings; a failed write is
    // ignored.
    void warn(std::string_view line);
};

// The terminal of the process: standard input and output.
Terminal standard_terminal();

// Asks "{label} [{default}]: " or "{label}: " and returns the trimmed answer, or the default for
// an empty one (also at end of input); without a default an empty answer is the Error
// "{label} is required". With `secret` the answer is typed without echo on a terminal.
std::string prompt_input(Terminal& term, std::string_view label, const std::optional<std::string>& fallback,
                         bool secret = false);
// Asks "{label}: " and returns the trimmed answer, which may be empty (also at end of input).
std::string ask_line(Terminal& term, std::string_view label, bool secret = false);
// The same on the process's standard input and output.
std::string prompt_input(std::string_view label, const std::optional<std::string>& fallback);

// The member "question" when it is a string, else "需要用户补充回答后继续执行。".
std::string pending_question_title(const platform::json::Tree& question);
// The "label" strings of the objects of the member "options", in order; nothing when there is
// no such array or no label in it.
std::optional<std::vector<std::string>> pending_question_options(const platform::json::Tree& question);
// The approval policy an answer to a tool-approval question grants its task's next run: Approve
// for an allow option, Deny for the refusing one, given by its label or its number; nothing for
// any other answer or question.
std::optional<kernel::execution::ApprovalPolicy> approval_from_answer(const platform::json::Tree& question,
                                                                      std::string_view answer);

class ReplSession {
public:
    // The stores of the current directory ("." when it cannot be read).
    ReplSession();
    explicit ReplSession(Terminal term);

    // Until /exit or the end of input ("Bye!"). A failing slash command is shown on standard
    // error and the session goes on; a failing task ends it with its Error, without "Bye!".
    void run();

    // One slash-command line; false when the session ends. Errors are thrown; the loop of `run`
    // prints them and goes on.
    bool handle_command(std::string_view line);
    void handle_task(std::string_view input);

    void set_mode(std::string_view word);
    void push_recent_message(std::string_view role, std::string_view content);
    std::string decorate_pending_answer(std::string_view input);
    std::string build_task_prompt(std::string_view input) const;
    void compress_context();

    ExecutionMode mode() const { return mode_; }
    const std::deque<RecentMessage>& recent_messages() const { return recent_; }
    const std::optional<std::string>& context_summary() const { return context_summary_; }
    const std::optional<platform::json::Tree>& pending_question() const { return pending_question_; }
    void set_pending_question(std::optional<platform::json::Tree> question,
                              std::optional<std::string> prompt = std::nullopt) {
        pending_question_ = std::move(question);
        pending_prompt_ = std::move(prompt);
    }

private:
    void start();
    void show_help();
    void show_mode(const std::vector<std::string>& args);
    void run_init(bool deep);
    void login_provider();
    void quick_connect();
    void select_provider();
    void rename_provider();
    void remove_provider();
    void select_model();
    void show_status();
    void show_doctor();
    void handle_update_command(const std::vector<std::string>& args);
    void show_tools();
    void add_dir_command(const std::vector<std::string>& args);
    void show_skills();
    void handle_skill_command(const std::vector<std::string>& args);
    void show_mcp();
    void show_single_mcp(const std::vector<std::string>& args);
    void remove_mcp(const std::vector<std::string>& args);
    void show_insight();
    // Prints the text of a view with what the command puts before and after it.
    void print_view(std::string_view before, const std::string& text, std::string_view after);
    std::size_t ask_index(std::string_view label, std::size_t count, std::string_view index_error);

    Terminal term_;
    ProviderConfigStore provider_store_;
    ZoVaneConfigStore config_store_;
    runtime::settings::ProjectAccessConfigStore access_store_;
    std::deque<RecentMessage> recent_;
    std::optional<std::string> context_summary_;
    std::optional<platform::json::Tree> pending_question_;
    // The prompt of the run that left `pending_question_`, run again once its approval is answered.
    std::optional<std::string> pending_prompt_;
    ExecutionMode mode_ = ExecutionMode::Build;
};

// The directory a command or task works in: the current one, or "." when it cannot be read.
std::filesystem::path current_dir();

}  // namespace zovane::cli::repl
