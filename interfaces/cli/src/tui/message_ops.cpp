/*
 * Keeps the transcript and the views derived from it in step. append_message and replace_messages
 * change app.messages and drop the rendered-lines, input-layout and context-estimate caches, so
 * the next read rebuilds them. push_system_message also saves the session and scrolls. Rendering
 * is lazy: the two render caches rebuild only when their key stops matching. The busy "Thinking"
 * row counts as one extra line below the transcript.
 */
#include "tui/message_ops.hpp"

#include <algorithm>
#include <array>

#include "error.hpp"
#include "tui/app_helpers.hpp"
#include "tui/clipboard.hpp"
#include "tui/formatting.hpp"
#include "tui/render/input_panel.hpp"
#include "tui/render/main_layout.hpp"
#include "tui/session_store.hpp"

namespace zovane::cli::tui {

namespace {

// One column is left free, so a panel 80 wide wraps at 79; the max keeps the width at least 1.
std::uint16_t wrap_width(const App& app) {
    return static_cast<std::uint16_t>(std::max<int>(app.message_area.width - 1, 1));
}

// The Thinking row shows only while a run is busy and nothing has arrived from it yet.
bool indicator_shown(const App& app) { return app.run.busy && app.awaiting_first_output; }

}  // namespace

std::string_view spinner_char(std::size_t frame) {
    static constexpr std::array<std::string_view, 10> frames{"⠋", "⠙", "⠹", "⠸", "⠼", "⠴", "⠦", "⠧", "⠇", "⠏"};
    // The frames cycle, so frame 23 shows index 3.
    return frames[frame % 10];
}

Message make_message(MessageRole role, std::string content) {
    return {role, std::move(content), minute_stamp(), false};
}

void invalidate_message_caches(App& app) {
    app.rendered_messages_cache.reset();
    app.input_layout_cache.reset();
    app.context_estimate_cache.reset();
}

void append_message(App& app, Message message) {
    app.messages.push_back(std::move(message));
    invalidate_message_caches(app);
}

void replace_messages(App& app, std::vector<Message> messages) {
    app.messages = std::move(messages);
    invalidate_message_caches(app);
}

void scroll_to_bottom(App& app) {
    app.follow_bottom = true;
    app.message_scroll = message_scroll_max(app);
}

void push_system_message(App& app, std::string text) {
    append_message(app, make_message(MessageRole::System, std::move(text)));
    // The append comes first because it drops the render cache; the scroll bound computed
    // afterwards then counts the new entry.
    save_current_session(app);
    scroll_to_bottom(app);
}

void push_error_message(App& app, const std::string& text) { push_system_message(app, "[错误] " + text); }
void push_success_message(App& app, const std::string& text) { push_system_message(app, "[成功] " + text); }

std::size_t message_scroll_max(const App& app) {
    std::size_t total = 0;
    // This function is const, so it reads the cache only when the width matches. Otherwise it
    // renders a throwaway copy that it cannot store.
    if (app.rendered_messages_cache && app.rendered_messages_cache->width == wrap_width(app))
        total = app.rendered_messages_cache->lines.size();
    else
        total = render::render_message_lines(app.messages, app.theme, wrap_width(app)).size();
    if (indicator_shown(app)) total += 1;
    const std::size_t h = std::max<std::size_t>(app.message_area.height, 1);
    // Fifty lines plus the Thinking row in a 20-row panel give a bound of 51 - 20 = 31. Content
    // that fits gives 0, and a zero height counts as 1.
    return total > h ? total - h : 0;
}

const std::vector<RenderedMessageLine>& rendered_message_lines(App& app) {
    const std::uint16_t w = wrap_width(app);
    // The cache is keyed only on width; content changes reach it through
    // invalidate_message_caches.
    if (!app.rendered_messages_cache || app.rendered_messages_cache->width != w)
        app.rendered_messages_cache = CachedRenderedMessages{render::render_message_lines(app.messages, app.theme, w), w};
    return app.rendered_messages_cache->lines;
}

std::optional<RenderedMessageLine> thinking_indicator_line(const App& app) {
    if (!indicator_shown(app)) return std::nullopt;
    return RenderedMessageLine{{render::Span("● ", render::fg(app.theme.accent)),
                                render::Span(fmt::format("{} Thinking", spinner_char(app.spinner_frame)),
                                             render::bold(app.theme.accent))}};
}

std::size_t total_rendered_message_line_count(App& app) {
    return rendered_message_lines(app).size() + (indicator_shown(app) ? 1 : 0);
}

const InputLayout& cached_input_layout(App& app, std::uint16_t width) {
    const std::uint16_t w = std::max<std::uint16_t>(width, 1);
    if (!app.input_layout_cache || app.input_layout_cache->width != w || app.input_layout_cache->text != app.input)
        app.input_layout_cache = CachedInputLayout{app.input, w, render::layout_input_lines(app.input, w)};
    return app.input_layout_cache->layout;
}

void fold_last_thinking_details(App& app, bool expand) {
    // The loop walks back from the newest entry. `i-- > 0` tests before it decrements, so an empty
    // transcript skips the loop and index 0 is still visited.
    for (std::size_t i = app.messages.size(); i-- > 0;) {
        if (app.messages[i].role != MessageRole::Assistant) continue;
        if (apply_thinking_fold_action(app, i, expand)) {
            save_current_session(app);
            scroll_to_bottom(app);
        }
        // Only the newest assistant entry is tried. If the fold action changes nothing, nothing is
        // saved and nothing is posted.
        return;
    }
    push_system_message(app, "当前没有可折叠的思考详情。");
}

void copy_last_assistant_message(App& app) {
    for (std::size_t i = app.messages.size(); i-- > 0;) {
        if (app.messages[i].role != MessageRole::Assistant) continue;
        const std::string content = app.messages[i].content;
        try {
            clipboard::set_text(content);
        } catch (const std::exception& e) {
            push_error_message(app, fmt::format("复制到系统剪贴板失败: {}", e.what()));
            return;
        }
        // The copy is logged only after the clipboard has accepted it.
        log_event(app, "copy_last", content);
        push_success_message(app, "已复制最后一条助手回复到系统剪贴板。");
        return;
    }
    push_system_message(app, "当前没有可复制的助手回复。");
}

}  // namespace zovane::cli::tui
