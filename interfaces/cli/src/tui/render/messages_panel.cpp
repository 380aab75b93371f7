/*
 * Draws the transcript band. With no messages and no pending questions it shows a welcome screen.
 * Otherwise it shows a scrolled window of the cached rendered lines, adds the thinking indicator,
 * and appends the question or approval panel when room is left. render_messages_panel records
 * app.message_area and rewrites app.message_scroll every frame, pinning it to the bottom while
 * follow_bottom is set.
 */
#include "tui/render/messages_panel.hpp"

#include <fmt/format.h>

#include <algorithm>

#include "terminal/widgets/paragraph.hpp"
#include "terminal/widgets/scrollbar.hpp"
#include "tui/message_ops.hpp"
#include "tui/render/main_layout.hpp"

namespace zovane::cli::tui::render {

namespace term = platform::terminal;

// The current tab is bounds-checked separately against question_items, selections and
// custom_answers, since those vectors may differ in length. A missing entry reads as no selection
// and an empty answer.
std::vector<Line> interaction_panel_lines(const App& app) {
    const ThemePalette& p = app.theme;
    const InteractionSession& s = app.interaction;
    std::vector<Line> out;
    auto indented = [&](Span span) { out.push_back(Line{{Span("   "), std::move(span)}}); };
    out.push_back(Line{{Span("● ", fg(p.warning)),
                        Span(s.pending_approval ? "等待工具审批" : "等待用户回答", bold(p.warning))}});
    if (s.current_tab < s.question_items.size()) {
        const PendingQuestionItem& item = s.question_items[s.current_tab];
        if (s.pending_approval) {
            indented(Span(fmt::format("{}({})", s.pending_approval->tool_name, s.pending_approval->task_prompt), bold(p.info)));
            // The grant "for this session" covers this directory: show it before the user chooses.
            if (s.pending_approval->directory) indented(Span(fmt::format("目录: {}", *s.pending_approval->directory), fg(p.warning)));
        }
        indented(Span(item.question, fg(p.text)));
        if (item.options.empty()) {
            indented(Span("没有预设选项，请在底部输入自定义回答。", fg(p.muted)));
        } else {
            const std::set<std::size_t>* chosen = s.current_tab < s.selections.size() ? &s.selections[s.current_tab] : nullptr;
            for (std::size_t i = 0; i < item.options.size(); ++i) {
                const PendingQuestionOption& o = item.options[i];
                const bool sel = chosen && chosen->count(i);
                const bool cursor = i == s.option_cursor;
                std::string row = o.description.empty()
                                      ? fmt::format("{} {} {}", cursor ? ">" : " ", sel ? "[x]" : "[ ]", o.label)
                                      : fmt::format("{} {} {} - {}", cursor ? ">" : " ", sel ? "[x]" : "[ ]", o.label, o.description);
                // The cursor row takes the selection colours even when it is also checked; checked
                // rows elsewhere are bold accent.
                Style st = cursor ? Style{.fg = p.selection_fg, .bg = p.selection_bg} : sel ? bold(p.accent) : fg(p.text);
                indented(Span(std::move(row), st));
            }
        }
    }
    const std::string answer = s.current_tab < s.custom_answers.size() ? s.custom_answers[s.current_tab] : "";
    indented(Span(fmt::format("{}: {}", s.final_confirm ? "待提交回答" : "自定义回答", answer), fg(p.text)));
    std::string_view hint = "Left/Right: 切题 | Up/Down: 选择 | Space: 勾选 | Enter: 下一题 | Esc: 返回";
    // Hint priority: final confirmation first, then typed text (Enter only moves on), then
    // approval, then the default.
    if (s.final_confirm) hint = "Enter: 确认提交 | Left: 返回上一题 | Esc: 返回";
    else if (!app.input.empty()) hint = "Enter: 下一题 | Esc: 返回";
    else if (s.pending_approval) hint = "Up/Down: 选择 | Space: 勾选 | Enter: 提交 | Esc: 返回";
    indented(Span(hint, dimmed(p.dim)));
    return out;
}

void render_messages_panel(Frame& frame, App& app, Rect area) {
    const ThemePalette& p = app.theme;
    app.message_area = area;
    std::vector<Line> lines;
    const bool questions = !app.interaction.question_items.empty();
    if (app.messages.empty() && !questions) {
        lines = {Line{}, Line("ZoVane", bold(p.accent)), Line{}, Line("开始一个任务", bold(p.text)),
                 Line{{Span("• ", fg(p.dim)), Span("直接输入任务，回车发送。", fg(p.text))}},
                 Line{{Span("• ", fg(p.dim)), Span("输入 / 打开命令列表。", fg(p.text))}},
                 Line{{Span("• ", fg(p.dim)), Span("Alt+M 切换模式，Ctrl+T 切换思考。", fg(p.text))}}, Line{},
                 Line("开始输入即可。", Style{.fg = p.muted, .add_modifier = term::Modifier::Italic})};
        frame.render_widget(term::Paragraph{.lines = std::move(lines), .style = Style{.bg = p.background}}, area);
        return;
    }
    const std::size_t total = total_rendered_message_line_count(app);
    const std::size_t h = area.height;
    // The largest scroll that still fills the band. For example, 50 lines in 20 rows gives 30.
    // follow_bottom pins the scroll there; otherwise the stored scroll is clamped to it.
    const std::size_t bound = total > h ? total - h : 0;
    app.message_scroll = app.follow_bottom ? bound : std::min(app.message_scroll, bound);
    const auto& all = rendered_message_lines(app);
    const std::size_t n = all.size();
    // The window is clamped to the cached vector's own size, in case it holds fewer lines than the
    // count used for the bound.
    const std::size_t start = std::min(app.message_scroll, n);
    const std::size_t end = std::min(start + h, n);
    lines.assign(all.begin() + static_cast<std::ptrdiff_t>(start), all.begin() + static_cast<std::ptrdiff_t>(end));
    if (auto indicator = thinking_indicator_line(app)) {
        // The indicator shows only when the last transcript line's row is in view. When the window
        // is full, it replaces the bottom row instead of adding one.
        const std::size_t pos = total > 0 ? total - 1 : 0;
        if (pos >= app.message_scroll && pos < app.message_scroll + h) {
            if (lines.size() >= h && !lines.empty()) lines.pop_back();
            lines.push_back(std::move(*indicator));
        }
    }
    // The interaction panel is appended only when the window has a free row, and is added whole
    // however many rows remain.
    if (questions && lines.size() < h) {
        auto extra = interaction_panel_lines(app);
        lines.insert(lines.end(), extra.begin(), extra.end());
    }
    frame.render_widget(term::Paragraph{.lines = std::move(lines), .style = Style{.bg = p.background}}, area);
    // The scrollbar appears only when the transcript overflows the band, sized by total lines
    // against visible rows.
    if (total > h) {
        term::Scrollbar bar;
        bar.thumb_style = fg(p.border);
        bar.track_style = fg(p.scrollbar);
        term::ScrollbarState state{total, app.message_scroll, h};
        frame.render_stateful_widget(bar, area, state);
    }
}

}  // namespace zovane::cli::tui::render
