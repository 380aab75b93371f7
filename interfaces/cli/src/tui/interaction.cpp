/*
 * Parses question payloads into items with options, keeps the answers in `app.interaction`, and
 * moves the user through the questions to a final confirmation, after which the answer becomes the
 * next task message. `begin_pending_interaction` sizes `selections` and `custom_answers` to match
 * `question_items`, and every accessor below still checks the index against those vectors. The
 * typed input belongs to the current tab. It is saved before the tab changes and reloaded after.
 * An approval request uses the selection on the first item as its choice: 0 denies, 1 allows once,
 * and 2 allows for the session and grants the directory.
 */
#include "tui/interaction.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <system_error>

#include <nlohmann/json.hpp>

#include "path.hpp"
#include "text.hpp"
#include "tui/message_ops.hpp"
#include "tui/session_store.hpp"
#include "tui/task_runtime.hpp"

namespace zovane::cli::tui {

namespace text = platform::text;
using nlohmann::json;

namespace {

// The first present key decides; a value of the wrong type gives the default.
const json* first_present(const json& obj, std::initializer_list<const char*> keys) {
    // Returns the first key that exists, whatever its type. For {"label": 5, "value": "x"} it
    // returns "label", so the caller keeps its default rather than using "x".
    for (const char* k : keys) {
        const auto it = obj.find(k);
        if (it != obj.end()) return &*it;
    }
    return nullptr;
}

void clamp_cursor(App& app) {
    InteractionSession& s = app.interaction;
    // The option count of the current tab, or 0 when the tab is out of range. A cursor of 5 on a
    // tab with 3 options becomes 2.
    const std::size_t n = s.current_tab < s.question_items.size() ? s.question_items[s.current_tab].options.size() : 0;
    s.option_cursor = n == 0 ? 0 : std::min(s.option_cursor, n - 1);
}

void show_tab_answer(App& app) {
    InteractionSession& s = app.interaction;
    // Loads the current tab's saved typed answer into the input, so the input follows the tab.
    app.input = s.current_tab < s.custom_answers.size() ? s.custom_answers[s.current_tab] : std::string();
    app.input_follow_cursor = true;
}

void store_input_as_answer(App& app) {
    InteractionSession& s = app.interaction;
    // Saves the input as the current tab's typed answer. Callers run this before the tab changes
    // so the text is not lost.
    if (s.current_tab < s.custom_answers.size()) s.custom_answers[s.current_tab] = app.input;
}

bool answered(const App& app, std::size_t i) {
    const InteractionSession& s = app.interaction;
    // A typed answer made only of whitespace does not count as an answer.
    const bool typed = i < s.custom_answers.size() && !text::trim(s.custom_answers[i]).empty();
    const bool chosen = i < s.selections.size() && !s.selections[i].empty();
    return typed || chosen;
}

std::string answer_text(const App& app) {
    const InteractionSession& s = app.interaction;
    std::string out;
    for (std::size_t i = 0; i < s.question_items.size(); ++i) {
        const PendingQuestionItem& item = s.question_items[i];
        if (i > 0) out += '\n';
        // A non-blank typed answer takes the place of any selected options for that question.
        const std::string_view custom = i < s.custom_answers.size() ? text::trim(s.custom_answers[i]) : "";
        if (!custom.empty()) {
            out += fmt::format("{}: {}", item.question, custom);
            continue;
        }
        // Indices outside the option list are skipped. The labels are sorted as strings, not kept
        // in option order.
        std::vector<std::string> labels;
        if (i < s.selections.size())
            for (std::size_t idx : s.selections[i])
                if (idx < item.options.size()) labels.push_back(item.options[idx].label);
        std::sort(labels.begin(), labels.end());
        // Each question gives one line, "question: answer", with a fixed placeholder when nothing
        // was chosen.
        if (labels.empty()) out += fmt::format("{}: 未回答", item.question);
        else out += fmt::format("{}: {}", item.question, fmt::join(labels, ", "));
    }
    return out;
}

stdfs::path resolved(const stdfs::path& p) {
    try {
        // Resolves links along the part of the path that exists. If that throws or yields nothing,
        // the path is only reduced.
        if (auto c = platform::path::canonicalize_existing_prefix(p)) return *c;
    } catch (const std::exception&) {
    }
    return platform::path::reduce(p);
}

}  // namespace

PendingQuestionOption parse_pending_question_option(const json& v) {
    // A bare string becomes the label with an empty description. Any other non-object gets the
    // default label.
    if (v.is_string()) return {v.get<std::string>(), ""};
    if (!v.is_object()) return {"选项", ""};
    PendingQuestionOption o{"选项", ""};
    if (const json* l = first_present(v, {"label", "value", "text"}); l && l->is_string()) o.label = l->get<std::string>();
    if (const json* d = first_present(v, {"description", "desc"}); d && d->is_string()) o.description = d->get<std::string>();
    return o;
}

PendingQuestionItem parse_pending_question_item(const json& v) {
    // When there is no string question or title, the default question text stays. A non-object
    // gives an item with no options and a single choice.
    PendingQuestionItem item{"需要用户回答后继续执行。", {}, false};
    if (!v.is_object()) return item;
    if (const json* q = first_present(v, {"question", "title"}); q && q->is_string()) item.question = q->get<std::string>();
    if (const auto o = v.find("options"); o != v.end() && o->is_array())
        for (const json& e : *o) item.options.push_back(parse_pending_question_option(e));
    // Multiple choice is set only from a boolean; any other value leaves it false.
    if (const json* m = first_present(v, {"allow_multiple", "multiple"}); m && m->is_boolean()) item.allow_multiple = m->get<bool>();
    return item;
}

void begin_pending_interaction(App& app, std::vector<PendingQuestionItem> items,
                               std::optional<PendingApprovalRequest> approval) {
    InteractionSession& s = app.interaction;
    // The size is read before `items` is moved from.
    const std::size_t n = items.size();
    s.question_items = std::move(items);
    s.selections.assign(n, {});
    s.custom_answers.assign(n, "");
    s.pending_approval = std::move(approval);
    s.current_tab = 0;
    s.option_cursor = 0;
    s.final_confirm = false;
    // 3 marks a pending approval and 2 a question only. `handle_enter_key` tests for both values
    // in the normal mode.
    app.pending_interaction = s.pending_approval ? 3 : 2;
    app.ui_mode = mode::question;
    app.input.clear();
    app.input_follow_cursor = true;
}

void move_pending_question_tab(App& app, int delta) {
    InteractionSession& s = app.interaction;
    if (s.question_items.empty()) return;
    // The old tab's input is saved before the tab changes.
    store_input_as_answer(app);
    const long n = static_cast<long>(s.question_items.size());
    // Wraps in both directions. On tab 0 of 3 with delta -1, C++ gives -1 % 3 = -1, which becomes
    // 2.
    long t = (static_cast<long>(s.current_tab) + delta) % n;
    if (t < 0) t += n;
    s.current_tab = static_cast<std::size_t>(t);
    // Moving to another tab leaves the final confirmation, so the next Enter checks the answers
    // again.
    s.final_confirm = false;
    clamp_cursor(app);
    show_tab_answer(app);
}

void toggle_pending_option(App& app) {
    InteractionSession& s = app.interaction;
    if (s.current_tab >= s.question_items.size() || s.current_tab >= s.selections.size()) return;
    const PendingQuestionItem& item = s.question_items[s.current_tab];
    if (item.options.empty()) return;
    auto& set = s.selections[s.current_tab];
    if (item.allow_multiple) {
        // `erase` returns 0 when the index was not selected; the index is then inserted. This
        // makes the key a toggle.
        if (!set.erase(s.option_cursor)) set.insert(s.option_cursor);
    } else {
        // For a single choice, the set is emptied so that it holds only the index under the
        // cursor.
        set.clear();
        set.insert(s.option_cursor);
    }
    s.final_confirm = false;
}

void move_pending_option_cursor(App& app, int delta) {
    InteractionSession& s = app.interaction;
    if (s.current_tab >= s.question_items.size()) return;
    const long n = static_cast<long>(s.question_items[s.current_tab].options.size());
    if (n == 0) return;
    // Wraps like the tabs do. Cursor 2 of 3 with +1 goes to 0.
    long c = (static_cast<long>(s.option_cursor) + delta) % n;
    if (c < 0) c += n;
    s.option_cursor = static_cast<std::size_t>(c);
}

void clear_pending_question_state(App& app) {
    InteractionSession& s = app.interaction;
    // Clears the question, the approval and all answer state. The UI mode and the input are left
    // for callers to set.
    app.pending_interaction = 0;
    s.pending_question.reset();
    s.question_items.clear();
    s.selections.clear();
    s.custom_answers.clear();
    s.current_tab = 0;
    s.option_cursor = 0;
    s.final_confirm = false;
    s.pending_approval.reset();
}

void submit_pending_question_answer(App& app) {
    InteractionSession& s = app.interaction;
    // Without a stored question there is nothing to answer, so the UI returns to the normal mode.
    if (!s.pending_question) {
        app.ui_mode = mode::normal;
        push_system_message(app, "当前没有等待回答的任务。");
        return;
    }
    if (s.pending_approval) {
        submit_pending_approval_answer(app);
        return;
    }
    // At the final confirmation the input was cleared on purpose: an empty input must not wipe
    // the answer typed for the last question.
    if (!s.final_confirm || !app.input.empty()) store_input_as_answer(app);
    // Enter is pressed twice on the last question: the first press enters the final confirmation
    // and the second submits the joined answers.
    if (s.final_confirm) {
        const std::string answer = answer_text(app);
        if (text::trim(answer).empty()) {
            push_system_message(app, "当前没有可提交的回答内容。");
            return;
        }
        app.input.clear();
        resume_pending_question_with_answer(app, answer);
        return;
    }
    if (!answered(app, s.current_tab)) {
        push_system_message(app, "请先为当前问题选择选项或输入自定义回答，然后再继续。");
        return;
    }
    // Enter moves to the next question without wrapping, unlike the arrow keys.
    if (s.current_tab + 1 < s.question_items.size()) {
        s.current_tab += 1;
        clamp_cursor(app);
        show_tab_answer(app);
        return;
    }
    // On the last question, every question must be answered before the final confirmation, because
    // earlier tabs may have been skipped with the arrow keys.
    for (std::size_t i = 0; i < s.question_items.size(); ++i) {
        if (!answered(app, i)) {
            push_system_message(app, "仍有未回答的问题，请补全后再确认提交。");
            return;
        }
    }
    s.final_confirm = true;
    app.input.clear();
}

void submit_pending_approval_answer(App& app) {
    InteractionSession& s = app.interaction;
    // The choice is read from the selection on the first item, as an index into that item's
    // options.
    if (s.selections.empty() || s.selections.front().empty()) {
        push_system_message(app, "请选择审批结果后再继续。");
        return;
    }
    const std::size_t choice = *s.selections.front().begin();
    // The request is copied because the next call resets `pending_approval`.
    const PendingApprovalRequest request = *s.pending_approval;
    clear_pending_question_state(app);
    app.input.clear();
    app.ui_mode = mode::normal;
    // Index 0 denies and sends nothing. 1 approves this one run of `task_prompt`. 2 also turns on
    // auto-approval of edits for the session and adds any requested directory to the session
    // grants.
    switch (choice) {
        case 0:
            push_system_message(app, fmt::format("已拒绝工具 {} 的权限授权请求。", request.tool_name));
            return;
        case 1:
            push_system_message(app, fmt::format("已允许工具 {} 本次请求授权并继续执行，正在继续任务。", request.tool_name));
            enqueue_or_start_message_with_approval_and_loop(app, request.task_prompt, ApprovalKind::Approve, std::nullopt);
            return;
        case 2: {
            app.session_auto_approve_edits = true;
            std::string shown;
            if (request.directory) {
                app.session_granted_dirs.emplace_back(*request.directory);
                shown = fmt::format("\n本会话已授权目录: {}", *request.directory);
            }
            // The session is saved after the flag and the directory list change.
            save_current_session(app);
            push_system_message(app, fmt::format("已允许工具 {} 在本会话内继续请求并执行授权操作，正在继续任务。{}",
                                                 request.tool_name, shown));
            enqueue_or_start_message_with_approval_and_loop(app, request.task_prompt, ApprovalKind::Approve, std::nullopt);
            return;
        }
        default:
            // An unknown index is only reported. The approval state has already been cleared by
            // then.
            push_system_message(app, "未识别的审批结果。");
    }
}

void resume_pending_question_with_answer(App& app, const std::string& answer) {
    // This must run before `clear_pending_question_state`, because it reads the question and the
    // approval that the clear resets.
    std::string message = decorate_pending_answer(app, answer);
    clear_pending_question_state(app);
    app.ui_mode = mode::normal;
    // Outside the Build mode, or once edits are approved for the session, the run is approved.
    // Otherwise it still prompts.
    const ApprovalKind kind = app.execution_mode != ExecutionMode::Build || app.session_auto_approve_edits
                                  ? ApprovalKind::Approve
                                  : ApprovalKind::Prompt;
    enqueue_or_start_message_with_approval_and_loop(app, std::move(message), kind, std::nullopt);
    save_current_session(app);
    scroll_to_bottom(app);
}

std::string decorate_pending_answer(App& app, const std::string& answer) {
    InteractionSession& s = app.interaction;
    // Approvals, and answers without a stored question, pass through unchanged.
    if (s.pending_approval || !s.pending_question) return answer;
    // Moving the pointer out consumes the question, so it is quoted only once.
    const std::shared_ptr<const json> q = std::move(s.pending_question);
    s.pending_question.reset();
    std::string question = "需要用户回答后继续执行。";
    // Only the "question" key is read here, not "title".
    if (q->is_object())
        if (const auto it = q->find("question"); it != q->end() && it->is_string()) question = it->get<std::string>();
    // The message restates the earlier interaction.ask question with the trimmed answer and asks
    // the task to continue from it.
    return fmt::format("你上一轮通过 interaction.ask 提出了这个问题：\n{}\n\n用户给出的回答是：\n{}\n\n请基于这个回答继续完成原任务。",
                       question, text::trim(answer));
}

std::optional<std::string> resolve_approval_directory(const stdfs::path& workspace, const std::string& path_arg) {
    // A blank argument names no directory.
    if (text::trim(path_arg).empty()) return std::nullopt;
    stdfs::path p(path_arg);
    // Only "~" and "~/…" are expanded, and only while HOME is set. With HOME=/h, "~/src" becomes
    // /h/src; "~user" is kept as written.
    if (!path_arg.empty() && path_arg[0] == '~') {
        if (const char* home = std::getenv("HOME"); home && (path_arg.size() == 1 || path_arg[1] == '/'))
            p = stdfs::path(home) / path_arg.substr(path_arg.size() > 1 ? 2 : 1);
    }
    if (p.is_relative()) p = workspace / p;
    p = resolved(p);
    std::error_code ec;
    // A file, or a path that is missing or cannot be checked, gives its parent.
    // `workspace/src/main.cpp` gives `workspace/src`. The error code keeps `is_directory` from
    // throwing.
    if (!stdfs::is_directory(p, ec)) p = p.parent_path();
    return p.string();
}

bool session_grants(const App& app, const stdfs::path& path) {
    // Resolved like an approval directory, but without taking the parent, and then prefix-matched
    // against each granted directory.
    stdfs::path target = path.is_relative() ? app.workspace / path : path;
    target = resolved(target);
    for (const stdfs::path& dir : app.session_granted_dirs)
        if (platform::path::starts_with(target, dir)) return true;
    return false;
}

}  // namespace zovane::cli::tui
