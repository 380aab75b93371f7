/*
 * Wraps the terminal, asks the user questions, and runs the REPL session loop. run() calls start()
 * once, which installs the default MCP server and checks for updates, then reads lines: slash
 * lines go to handle_command and all others go to handle_task. handle_task builds a prompt from
 * the rolling summary, the recent messages and the request, runs the task while streaming its
 * output, and records the exchange. The state shared across calls is recent_ (capped at
 * recent_capacity), context_summary_ (written by compress_context), and
 * pending_question_/pending_prompt_, which carry a model's open question into the next input.
 * Terminal::write flushes on every call and throws on failure, while warn writes to standard error
 * and never throws.
 */
#include "repl/session.hpp"

#include <iostream>
#include <system_error>

#include <fmt/format.h>

#include "cmd/partial_output.hpp"
#include "cmd/status/default_mcp.hpp"
#include "error.hpp"
#include "repl/settings.hpp"
#include "runner/learned_summary.hpp"
#include "runner/output.hpp"
#include "runner/pipeline.hpp"
#include "terminal/echo.hpp"
#include "text.hpp"
#include "stores/version_check.hpp"

namespace zovane::cli::repl {

namespace text = platform::text;
using platform::json::Tree;

namespace {

// Title used when the pending question is not an object or has no string "question" field.
constexpr std::string_view default_question = "需要用户补充回答后继续执行。";

std::string trimmed(std::string_view s) { return std::string(text::trim(s)); }

}  // namespace

// ---- terminal ----

std::optional<std::string> Terminal::read_line() {
    // Returns nullopt only when the input has ended with nothing read. A last line that has no
    // newline is still returned.
    std::string line;
    if (!std::getline(in, line)) {
        // A hard stream failure is an error, not end of input. run() catches it and ends the
        // session as if input had ended.
        if (in.bad()) throw platform::Error("failed to read standard input");
        if (line.empty()) return std::nullopt;  // end of input
    }
    // Invalid UTF-8 is replaced rather than rejected, so later text handling always gets valid
    // UTF-8.
    if (!text::is_valid_utf8(line)) line = text::lossy_utf8(line);
    return line;
}

void Terminal::write(std::string_view bytes) {
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // Flushing on every write makes a prompt such as ">>> " appear before the blocking read that
    // follows it.
    flush();
}

void Terminal::flush() {
    out.flush();
    // A failed write leaves the stream in a fail state, which turns into a thrown error here.
    if (!out) throw platform::Error("failed to write to standard output");
}

void Terminal::warn(std::string_view line) {
    std::cerr << line << '\n';
    std::cerr.flush();
    // Clearing the error flags keeps a failed warning from affecting later warnings.
    std::cerr.clear();  // a closed standard error must not end the session
}

Terminal standard_terminal() { return Terminal{std::cin, std::cout, platform::terminal::stdin_is_terminal()}; }

std::filesystem::path current_dir() {
    std::error_code ec;
    auto dir = std::filesystem::current_path(ec);
    // Falling back to "." lets the stores and render functions keep working on a relative path
    // when the working directory cannot be read.
    if (ec) return ".";
    return dir;
}

// ---- questions ----

namespace {

std::string read_answer(Terminal& term, std::string_view question, bool secret) {
    term.write(question);
    std::optional<std::string> line;
    // Echo is turned off only on an interactive terminal, for the length of the read. Piped input
    // is read the same way in both branches.
    if (secret && term.interactive) {
        const platform::terminal::ScopedNoEcho quiet;
        line = term.read_line();
    } else {
        line = term.read_line();
    }
    // End of input gives an empty answer, which prompt_input then treats like a bare Enter: it
    // takes the fallback or fails.
    return line ? trimmed(*line) : std::string();
}

}  // namespace

std::string prompt_input(Terminal& term, std::string_view label, const std::optional<std::string>& fallback,
                         bool secret) {
    // With a fallback the question reads like "Provider name [default]: ". An empty answer then
    // returns the fallback, and without a fallback it throws "<label> is required".
    const std::string question = fallback ? fmt::format("{} [{}]: ", label, *fallback) : fmt::format("{}: ", label);
    std::string answer = read_answer(term, question, secret);
    if (!answer.empty()) return answer;
    if (fallback) return *fallback;
    throw platform::Error::format("{} is required", label);
}

// Unlike prompt_input, an empty answer is returned as it is, with no fallback and no required
// check.
std::string ask_line(Terminal& term, std::string_view label, bool secret) {
    return read_answer(term, fmt::format("{}: ", label), secret);
}

// For callers that have no session: it builds a fresh standard terminal on every call.
std::string prompt_input(std::string_view label, const std::optional<std::string>& fallback) {
    Terminal term = standard_terminal();
    return prompt_input(term, label, fallback);
}

std::string pending_question_title(const Tree& question) {
    if (question.is_object()) {
        auto it = question.find("question");
        if (it != question.end() && it->is_string()) return it->get<std::string>();
    }
    return std::string(default_question);
}

// Keeps only the options that are objects with a string "label". It returns nullopt rather than an
// empty list, so callers test the result with a single check.
std::optional<std::vector<std::string>> pending_question_options(const Tree& question) {
    if (!question.is_object()) return std::nullopt;
    auto options = question.find("options");
    if (options == question.end() || !options->is_array()) return std::nullopt;
    std::vector<std::string> labels;
    for (const auto& option : *options) {
        if (!option.is_object()) continue;
        auto label = option.find("label");
        if (label != option.end() && label->is_string()) labels.push_back(label->get<std::string>());
    }
    if (labels.empty()) return std::nullopt;
    return labels;
}

std::optional<kernel::execution::ApprovalPolicy> approval_from_answer(const Tree& question, std::string_view answer) {
    using kernel::execution::ApprovalPolicy;
    if (!question.is_object()) return std::nullopt;
    auto kind = question.find("kind");
    // Only questions whose kind is "tool_approval" can grant an approval. Any other question's
    // answer reaches the model as text.
    if (kind == question.end() || !kind->is_string() || kind->get_ref<const std::string&>() != "tool_approval")
        return std::nullopt;
    const auto labels = pending_question_options(question);
    if (!labels) return std::nullopt;
    const std::string_view given = text::trim(answer);
    std::string_view chosen = given;
    // A number from 1 to the label count picks that label. With labels [A, B, C], "2" chooses B.
    // "0" or "4" leave the raw text, which then has to match a label exactly.
    if (auto n = text::parse_unsigned_word(given, labels->size()); n && *n >= 1) chosen = (*labels)[*n - 1];
    // Both allow labels give Approve, so this path treats allow-once and allow-for-the-session the
    // same way.
    if (chosen == "拒绝") return ApprovalPolicy::Deny;
    if (chosen == "允许一次" || chosen == "本会话总是允许") return ApprovalPolicy::Approve;
    return std::nullopt;
}

// ---- session ----

ReplSession::ReplSession() : ReplSession(standard_terminal()) {}

// Each store is bound to the working directory at construction. A later directory change is not
// followed by the stores, although commands recompute current_dir() for their renders.
ReplSession::ReplSession(Terminal term)
    : term_(term),
      provider_store_(ProviderConfigStore::create(current_dir())),
      config_store_(ZoVaneConfigStore::create(current_dir())),
      access_store_(runtime::settings::ProjectAccessConfigStore::create(current_dir())) {}

void ReplSession::start() {
    const auto dir = current_dir();
    try {
        // A failed install is ignored so that startup goes on.
        cmd::status::ensure_default_context7(dir);
    } catch (const platform::Error&) {
        // A workspace whose mcp.json cannot be written still gets its session.
    }
    const std::optional<RunSettings> settings = load_run_settings(dir);
    // Without run settings the version check uses its default configuration.
    VersionChecker checker = VersionChecker::with_config(settings ? settings->version_check : VersionCheckConfig{});
    // The startup timeout limits how long the npm lookup can delay the first prompt.
    checker.with_npm_timeout(startup_npm_timeout);
    const VersionStatus status = checker.check_for_update();
    if (const auto* update = std::get_if<UpdateAvailable>(&status)) {
        term_.write(fmt::format("\n{}\n\n", update_prompt(update->current, update->latest)));
    }
}

void ReplSession::run() {
    start();
    for (;;) {
        term_.write(">>> ");
        std::optional<std::string> line;
        try {
            // A read error ends the loop in the same way as end of input, with a goodbye.
            line = term_.read_line();
        } catch (const platform::Error&) {
            line.reset();
        }
        if (!line) {
            term_.write("Bye!\n");
            return;
        }
        const std::string input = trimmed(*line);
        if (input.empty()) continue;
        if (input.front() == '/') {
            bool go_on = true;
            try {
                // A FailureReport prints its own report on standard output. Any other exception
                // becomes a one-line warning on standard error.
                go_on = handle_command(input);
            } catch (const cmd::FailureReport& e) {
                term_.write(e.report());
            } catch (const std::exception& e) {
                // A failed command, or a bad answer to one of its questions, costs the session nothing.
                term_.warn(e.what());
            }
            if (!go_on) return;
        } else {
            handle_task(input);
        }
    }
}

void ReplSession::handle_task(std::string_view input) {
    // An answer to a tool approval runs the task that asked again under that answer, as the
    // follow-up run of the terminal UI does; other answers reach the model as text.
    std::optional<ApprovalPolicy> granted;
    // Both fields are needed, because pending_prompt_ is set only alongside a question and is the
    // prompt that gets run again.
    if (pending_question_ && pending_prompt_) granted = approval_from_answer(*pending_question_, input);
    std::string answer;
    std::string prompt;
    if (granted) {
        answer = std::string(input);
        // The original prompt is run again verbatim under the granted policy. Only the raw answer
        // is recorded as the user's message.
        prompt = std::move(*pending_prompt_);
        pending_question_.reset();
    } else {
        // decorate_pending_answer consumes any pending question, so a non-approval answer is
        // wrapped with the question only once.
        answer = decorate_pending_answer(input);
        prompt = build_task_prompt(answer);
    }
    // Cleared on both paths. It is set again below only if this run asks a new question.
    pending_prompt_.reset();
    const std::optional<RunSettings> settings = load_run_settings(current_dir());
    const RunSettings run = settings.value_or(RunSettings{});

    term_.write("\n");
    std::ostream& out = term_.out;
    // The stream is captured by reference. This is sound because the callback is used only during
    // the run call below.
    runner::StreamCallback on_stream = [&out](std::string_view piece) {
        // A failed write here shows at the next flush of the loop; the stream itself goes on.
        out.write(piece.data(), static_cast<std::streamsize>(piece.size()));
        out.flush();
    };
    runner::RunnerOutput output =
        runner::run_task_with_stdin_and_stream(prompt, std::nullopt, run.max_iterations, mode_,
                                               granted.value_or(run.approval), on_stream);

    push_recent_message("user", answer);
    // The assistant side is recorded only when the provider returned an answer, so a run without
    // one adds just the user message.
    if (output.provider_response.is_answer()) push_recent_message("assistant", output.provider_response.text());
    pending_question_ = output.pending_question;
    // The prompt is saved so that an approval answer on the next line can run it again.
    if (pending_question_) pending_prompt_ = prompt;

    std::string tail = "\n";
    tail += runner::format_stream_tail(output);
    tail += '\n';
    if (auto learned = runner::format_learned_facts_summary(output.learned_facts)) {
        tail += *learned;
        tail += '\n';
    }
    if (pending_question_) {
        tail += fmt::format("[等待用户回答] {}\n", pending_question_title(*pending_question_));
        if (auto options = pending_question_options(*pending_question_))
            tail += fmt::format("可选项: {}\n", fmt::join(*options, ", "));
        tail += '\n';
    }
    tail += '\n';
    term_.write(tail);
    // The notice goes to standard error after the whole tail has been written.
    if (auto notice = runner::run_notice(output)) term_.warn(*notice);
}

void ReplSession::set_mode(std::string_view word) {
    // Each word maps to one mode. An unknown word leaves mode_ unchanged and only prints an error.
    std::optional<ExecutionMode> mode;
    if (word == "plan") mode = ExecutionMode::Plan;
    if (word == "build") mode = ExecutionMode::Build;
    if (word == "yolo") mode = ExecutionMode::Yolo;
    if (!mode) {
        term_.write(fmt::format("Unknown mode: {}\n", word));
        return;
    }
    mode_ = *mode;
    term_.write(fmt::format("Mode set to: {}\n", kernel::schema::debug_text(mode_)));
}

void ReplSession::push_recent_message(std::string_view role, std::string_view content) {
    // The oldest messages are dropped once the deque exceeds recent_capacity. Only this method
    // grows recent_.
    recent_.push_back(RecentMessage{std::string(content), std::string(role)});
    while (recent_.size() > recent_capacity) recent_.pop_front();
}

std::string ReplSession::decorate_pending_answer(std::string_view input) {
    // The question is moved out and reset before use, so it decorates at most one answer.
    std::optional<Tree> pending = std::move(pending_question_);
    pending_question_.reset();
    if (!pending) return std::string(input);
    return fmt::format(
        "你上一轮通过 interaction.ask 提出了这个问题：\n{}\n\n用户给出的回答是：\n{}\n\n请基于这个回答继续完成原任务。",
        pending_question_title(*pending), text::trim(input));
}

std::string ReplSession::build_task_prompt(std::string_view input) const {
    std::vector<std::string> sections;
    if (context_summary_ && !is_blank(*context_summary_))
        sections.push_back(fmt::format("以下是当前 REPL 会话的历史摘要，请在后续任务中延续这些上下文与约束：\n{}",
                                       text::trim(*context_summary_)));
    if (!recent_.empty()) {
        // Only the last recent_in_prompt messages are included. For example, 10 stored messages
        // with a limit of 6 gives skip 4, so entries 4 to 9 are used.
        const std::size_t skip = recent_.size() > recent_in_prompt ? recent_.size() - recent_in_prompt : 0;
        std::vector<std::string> lines;
        for (std::size_t i = skip; i < recent_.size(); ++i)
            lines.push_back(fmt::format("[{}] {}", recent_[i].role, text::trim(recent_[i].content)));
        sections.push_back(fmt::format("以下是最近对话，请结合这些内容继续处理：\n{}", fmt::join(lines, "\n\n")));
    }
    sections.push_back(fmt::format("当前用户请求：\n{}", text::trim(input)));
    // The summary, the recent messages and the request are joined in that order with a "---"
    // separator.
    return fmt::format("{}", fmt::join(sections, "\n\n---\n\n"));
}

void ReplSession::compress_context() {
    // Fewer than three messages are not worth summarising, and recent_ is left as it is.
    if (recent_.size() < 3) {
        term_.write("Current REPL context is too short to compress.\n\n");
        return;
    }
    std::vector<std::string> lines;
    if (context_summary_ && !is_blank(*context_summary_)) {
        lines.emplace_back("Existing summary:");
        lines.push_back(trimmed(*context_summary_));
    }
    lines.emplace_back("Recent REPL summary:");
    for (const auto& m : recent_) {
        // Whitespace is collapsed to single spaces, then each message is cut to its first 220
        // characters.
        const std::string flat = fmt::format("{}", fmt::join(text::split_whitespace(m.content), " "));
        lines.push_back(fmt::format("- {}: {}", m.role, text::take_chars(flat, 220)));
    }
    std::string summary = fmt::format("{}", fmt::join(lines, "\n"));
    // The new summary contains the old one, so repeated compressions nest. recent_ starts empty
    // again, which also leaves /insight nothing to analyse.
    recent_.clear();
    term_.write(fmt::format("Compressed current REPL context.\n\nSummary preview:\n{}\n\n", summary));
    context_summary_ = std::move(summary);
}

}  // namespace zovane::cli::repl
