/*
 * Shared UI helpers that act on App: two append-only log writers, a cached character-based
 * estimate of context size, input-history browsing, input-panel scrolling against its cached
 * layout, execution-mode cycling and folding thinking details on assistant messages. Fold changes
 * reset the rendered-message cache and are logged through log_event. Bulk fold changes are also
 * saved with the session.
 */
#include "tui/app_helpers.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cstdio>
#include <system_error>

#include <fcntl.h>
#include <unistd.h>

#include "settings/config.hpp"
#include "text.hpp"
#include "time.hpp"
#include "tui/message_ops.hpp"
#include "tui/mode_actions.hpp"
#include "tui/session_store.hpp"

namespace zovane::cli::tui {

namespace text = platform::text;

namespace {

// Best effort throughout: directory-creation and open errors are swallowed, and a failed or
// zero-byte write ends the loop. O_APPEND puts each write at the current end of the file even when
// other writers share it.
void append_to(const stdfs::path& path, const std::string& bytes) {
    std::error_code ec;
    stdfs::create_directories(path.parent_path(), ec);
    const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0) return;
    std::size_t done = 0;
    // write may take fewer bytes than asked, so the loop resumes from the count already written.
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n <= 0) break;
        done += static_cast<std::size_t>(n);
    }
    ::close(fd);
}

// Local time with milliseconds, shared by both log formats.
std::string log_time() { return platform::time::format_local(platform::time::now(), "%Y-%m-%d %H:%M:%S%.3f"); }

}  // namespace

void log_event(const App& app, std::string_view kind, std::string_view message) {
    std::string one_line;
    // Every run of whitespace, newlines included, becomes one space, so each event stays on one
    // line of the log.
    for (std::string_view word : text::split_whitespace(message)) {
        if (!one_line.empty()) one_line += ' ';
        one_line += word;
    }
    append_to(app.log_path, fmt::format("{} [{}] {}\n", log_time(), kind, one_line));
}

void append_raw_log(std::string_view kind, std::string_view message) {
    // Unlike log_event, the text keeps its line breaks and goes to a fixed file under the user
    // directory; "---" marks where the block ends.
    append_to(runtime::settings::user_dir() / "logs/tui.log",
              fmt::format("{} [{}]\n{}\n---\n", log_time(), kind, text::trim(message)));
}

std::size_t current_context_token_estimate(const App& app) {
    // The stored figure is reused while the summary equals the one it was computed with; the
    // messages are not compared here.
    if (app.context_estimate_cache && app.context_estimate_cache->summary == app.session_summary)
        return app.context_estimate_cache->tokens;
    std::vector<std::string> parts;
    if (app.session_summary) {
        const std::string_view s = text::trim(*app.session_summary);
        if (!s.empty()) parts.push_back("[历史摘要]\n" + std::string(s));
    }
    std::string convo;
    bool any = false;
    for (const Message& m : app.messages) {
        // System messages are left out, as are messages empty after trimming. User messages get
        // the user label, every other kept message the assistant label, and they are joined by
        // blank lines.
        if (m.role == MessageRole::System) continue;
        const std::string_view c = text::trim(m.content);
        if (c.empty()) continue;
        if (any) convo += "\n\n";
        convo += m.role == MessageRole::User ? "[用户] " : "[助手] ";
        convo += c;
        any = true;
    }
    if (any) parts.push_back(std::move(convo));
    std::size_t n = 0;
    // Counts characters, not bytes, as if the parts were joined by a two-character separator.
    for (std::size_t i = 0; i < parts.size(); ++i) n += text::char_count(parts[i]) + (i > 0 ? 2 : 0);
    // About four characters per token, rounded up: 10 characters give 10 / 4 = 2, plus 1 for the
    // remainder, so 3.
    const std::size_t tokens = n / 4 + (n % 4 != 0 ? 1 : 0);
    // Stored together with the summary it was computed for, which is the key checked above.
    app.context_estimate_cache = App::ContextEstimate{tokens, app.session_summary};
    return tokens;
}

void cycle_execution_mode(App& app) {
    // Cycles Plan, Build, Yolo, then back to Plan; apply_execution_mode receives the mode's name
    // as text.
    switch (app.execution_mode) {
        case ExecutionMode::Plan: apply_execution_mode(app, "build"); break;
        case ExecutionMode::Build: apply_execution_mode(app, "yolo"); break;
        case ExecutionMode::Yolo: apply_execution_mode(app, "plan"); break;
    }
}

void navigate_history_up(App& app) {
    if (app.history.empty()) return;
    std::size_t pos = app.history.size();
    // The first press saves the unsent input, so moving down past the newest entry can restore it.
    // It also starts from one past the newest entry.
    if (!app.history_index) app.input_before_history = app.input;
    else pos = *app.history_index;
    // Clamped at 0: with 3 entries, presses go to 2, 1, 0 and then stay at 0.
    pos = pos > 0 ? pos - 1 : 0;
    app.history_index = pos;
    app.input = app.history[pos];
    // Showing a new entry resets the panel scroll and lets the panel follow the cursor again.
    app.input_scroll = 0;
    app.input_follow_cursor = true;
}

void navigate_history_down(App& app) {
    if (!app.history_index) return;
    const std::size_t pos = *app.history_index;
    // Past the newest entry the browsing ends: the index is cleared and the saved input returns.
    if (pos + 1 < app.history.size()) {
        app.history_index = pos + 1;
        app.input = app.history[pos + 1];
    } else {
        app.history_index.reset();
        app.input = app.input_before_history;
    }
    app.input_scroll = 0;
    app.input_follow_cursor = true;
}

std::uint16_t input_text_width(const App& app) { return std::max<std::uint16_t>(app.input_area.width, 1); }
std::uint16_t input_panel_height(const App& app) { return std::max<std::uint16_t>(app.input_area.height, 1); }

void scroll_input_down(App& app) {
    const std::size_t count = cached_input_layout(app, input_text_width(app)).lines.size();
    const std::size_t h = input_panel_height(app);
    app.input_follow_cursor = false;
    // Capped at lines minus panel height: 10 lines in a 4-row panel allow a scroll of at most 6,
    // and fewer lines than rows allow none.
    app.input_scroll = std::min(app.input_scroll + 1, count > h ? count - h : 0);
}

bool input_on_last_visible_line(App& app) {
    const InputLayout& layout = cached_input_layout(app, input_text_width(app));
    const std::size_t h = input_panel_height(app);
    const std::size_t last = std::min(layout.lines.size() > 0 ? layout.lines.size() - 1 : 0, app.input_scroll + h - 1);
    return last == layout.cursor_line;
}

bool apply_thinking_fold_action(App& app, std::size_t index, bool expand) {
    if (index >= app.messages.size()) return false;
    Message& m = app.messages[index];
    // Already in the requested state: nothing is changed, logged or invalidated.
    if (m.collapsed == !expand) return false;
    m.collapsed = !expand;
    // Fold state changes how the transcript renders, so the rendered cache is dropped.
    app.rendered_messages_cache.reset();
    log_event(app, "thinking_fold", fmt::format("{} {}", expand ? "expanded" : "collapsed", m.timestamp));
    return true;
}

void fold_all_thinking_details(App& app, bool expand) {
    std::size_t changed = 0;
    for (std::size_t i = 0; i < app.messages.size(); ++i)
        if (app.messages[i].role == MessageRole::Assistant && apply_thinking_fold_action(app, i, expand)) ++changed;
    if (changed > 0) {
        // The session is saved once for the whole batch, and only when something changed.
        save_current_session(app);
        push_success_message(app, fmt::format("已更新 {} 条思考详情的折叠状态。", changed));
    } else {
        push_system_message(app, "当前没有需要更新折叠状态的思考详情。");
    }
}

void toggle_all_thinking_folds(App& app) {
    // If any assistant message is expanded, the toggle folds them all; only when every one is
    // folded does it expand them.
    const bool any_expanded = std::any_of(app.messages.begin(), app.messages.end(), [](const Message& m) {
        return m.role == MessageRole::Assistant && !m.collapsed;
    });
    fold_all_thinking_details(app, !any_expanded);
}

}  // namespace zovane::cli::tui
