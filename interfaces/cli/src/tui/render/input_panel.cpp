/*
 * Draws the bordered input box and places the terminal cursor in it. layout_input_lines breaks
 * text into display rows and reports where the cursor ends. render_input_panel takes that layout:
 * from the cache, or, in the key modes, built fresh from a row of asterisks. It then picks the
 * rows that fit, chooses the body for the current ui_mode and puts the prompt before the first
 * line. It writes back app.input_area, app.input_scroll and app.input_follow_cursor, so the next
 * frame starts from the scroll this one settled on.
 */
#include "tui/render/input_panel.hpp"

#include <algorithm>

#include "terminal/widgets/block.hpp"
#include "terminal/widgets/paragraph.hpp"
#include "terminal/width.hpp"
#include "text.hpp"
#include "tui/message_ops.hpp"
#include "tui/render/main_layout.hpp"
#include "tui/session_stats.hpp"

namespace zovane::cli::tui::render {

namespace term = platform::terminal;
namespace text = platform::text;

namespace {

// Modes that list choices show one of these fixed hints in place of the typed text. nullopt means
// the mode shows typed rows or a placeholder instead.
std::optional<std::string_view> key_hint(std::uint8_t m) {
    switch (m) {
        case mode::provider_picker: return "使用上下方向键选择 provider，Enter 切换，r 重命名，d 删除，Esc 取消";
        case mode::model_picker: return "使用上下方向键选择模型，Enter 确认，Esc 取消";
        case mode::theme_picker: return "使用上下方向键选择主题，Enter 确认，Esc 取消";
        case mode::connect_picker: return "使用上下方向键选择预设 Provider，Enter 确认，Esc 取消";
        case mode::skill_picker: return "使用上下方向键选择 Skill，Enter 执行操作，Esc 取消";
        case mode::mcp_picker: return "使用上下方向键选择 MCP 服务，Enter 执行操作，Esc 取消";
        case mode::task_selector: return "使用上下方向键选择任务，Enter 执行操作，Esc 取消";
        case mode::checkpoint_picker: return "使用上下方向键选择检查点，Enter 执行操作，Esc 取消";
        case mode::execution_mode_selector: return "使用上下方向键选择执行模式，Enter 切换，Esc 取消";
        case mode::optimization_preview: return "查看输入优化预览，Enter 应用，Esc 取消";
        case mode::todo_confirmation: return "待办计划等待确认，Enter 执行，Esc 退出确认态";
        case mode::settings_list: return "使用上下方向键选择配置项，Enter 修改，Tab 切换用户/项目级，Esc 取消";
        case mode::setting_choice: return "使用上下方向键选择配置值，Enter 确认，Esc 取消";
        default: return std::nullopt;
    }
}

// Used only when the mode has no key hint, is not one of the modes that show raw rows, and the
// input is empty.
std::string_view placeholder(std::uint8_t m) {
    switch (m) {
        case mode::login_name: return "输入 provider 名称和 Base URL...";
        case mode::login_key: case mode::connect_key: return "输入 API Key...";
        case mode::task_input: return "输入任务描述...";
        case mode::session_picker: return "使用方向键选择历史会话...";
        default: return "输入任务，/ 打开命令";
    }
}

// Key modes draw one "*" per character; the real key stays in `input` only.
bool masked(std::uint8_t m) { return m == mode::login_key || m == mode::connect_key; }

// Counts characters as text::char_count counts them, not bytes, so a multibyte key still yields
// one star per character.
std::string mask_of(std::string_view s) { return std::string(text::char_count(s), '*'); }

}  // namespace

// Rows are the original byte slices of `s`, and line feeds are dropped from them. `c` tracks the
// columns used on the current row and becomes the cursor column at the end.
InputLayout layout_input_lines(std::string_view s, std::uint16_t width) {
    const std::size_t w = std::max<std::uint16_t>(width, 1);
    InputLayout out;
    out.lines.emplace_back();
    std::size_t c = 0;
    std::size_t pos = 0;
    while (pos < s.size()) {
        const std::size_t start = pos;
        const char32_t ch = text::next_char(s, pos);
        if (ch == '\n') {
            out.lines.emplace_back();
            c = 0;
            continue;
        }
        // Code points below 160 count as one column without a width lookup. Wider ones go through
        // term::char_columns, so a two-column character that would pass the edge moves to the next
        // row instead.
        const std::size_t cw = ch < 160 ? 1 : static_cast<std::size_t>(term::char_columns(ch));
        // A character that would pass the right edge starts a new row. A line feed starts one too,
        // and is added to no row.
        if (c + cw > w) {
            out.lines.emplace_back();
            c = 0;
        }
        out.lines.back().append(s.substr(start, pos - start));
        c += cw;
    }
    // The cursor stands after the last character. "abcde" at width 3 gives rows "abc" and "de"
    // with the cursor at (1, 2). "abc" at width 3 gives column 3, one past the edge, which
    // render_input_panel clamps.
    out.cursor_line = out.lines.size() - 1;
    out.cursor_column = c;
    return out;
}

void render_input_panel(Frame& frame, App& app, Rect area, std::uint16_t text_width, bool text_mode) {
    const ThemePalette& p = app.theme;
    const term::Block block{.borders = term::Borders::All, .border_style = fg(p.border)};
    const Rect inner = block.inner(area);
    app.input_area = inner;
    const std::size_t h = std::max<std::uint16_t>(1, inner.height);

    // In the key modes the layout (and so the cursor) is that of the mask.
    InputLayout masked_layout;
    // masked_layout is declared outside the branch so that the pointer stays valid for the whole
    // function.
    const InputLayout* layout = nullptr;
    if (masked(app.ui_mode)) {
        masked_layout = layout_input_lines(mask_of(app.input), text_width);
        layout = &masked_layout;
    } else {
        layout = &cached_input_layout(app, text_width);
    }
    const std::size_t max_scroll = layout->lines.size() > h ? layout->lines.size() - h : 0;
    std::vector<std::string> visible;
    std::size_t scroll = 0;
    if (text_mode) {
        // Following the cursor keeps it on the bottom visible row. With h = 4 and the cursor on
        // row 6, scroll is 3 and rows 3 to 6 show. Otherwise the stored scroll is kept, and either
        // value is then clamped to max_scroll.
        scroll = app.input_follow_cursor ? (layout->cursor_line > h - 1 ? layout->cursor_line - (h - 1) : 0) : app.input_scroll;
        scroll = std::min(scroll, max_scroll);
        app.input_scroll = scroll;
        for (std::size_t i = scroll; i < layout->lines.size() && visible.size() < h; ++i) visible.push_back(layout->lines[i]);
    } else {
        // Outside the text modes no typed rows are shown, so the scroll is reset and the next text
        // mode starts by following the cursor.
        app.input_scroll = 0;
        app.input_follow_cursor = true;
    }

    std::vector<Line> body;
    const std::uint8_t m = app.ui_mode;
    if (auto hint = key_hint(m)) {
        body.push_back(Line(*hint, fg(p.accent)));
    } else if (m == mode::provider_rename || m == mode::palette || m == mode::sub_palette || m == mode::setting_number) {
        for (auto& l : visible) body.push_back(Line(std::move(l), fg(p.text)));
    } else if (m == mode::question) {
        if (!visible.empty()) {
            for (auto& l : visible) body.push_back(Line(std::move(l), fg(p.text)));
        } else {
            // An empty answer in question mode shows a prompt that depends on whether the final
            // confirmation step is active.
            body.push_back(Line(app.interaction.final_confirm ? "当前处于最终确认态，按 Enter 提交全部回答。"
                                                                : "输入当前问题的自定义回答，或使用方向键选择选项。",
                                fg(p.muted)));
        }
    } else if (!app.input.empty()) {
        for (auto& l : visible) body.push_back(Line(std::move(l), fg(p.text)));
    } else {
        body.push_back(Line(placeholder(m), fg(p.muted)));
    }

    const bool thinking = current_thinking_enabled(app);
    const Color mode_colour = app.execution_mode == ExecutionMode::Plan    ? p.mode_plan
                              : app.execution_mode == ExecutionMode::Build ? p.mode_build
                                                                           : p.mode_yolo;
    std::vector<Line> lines;
    // Only the first body line gets the prompt, coloured by execution mode, plus "[T]" when
    // thinking is on. Later lines get a two-column indent and are flattened into one text-coloured
    // span.
    for (std::size_t i = 0; i < body.size(); ++i) {
        if (i == 0) {
            Line first{{Span("> ", bold(mode_colour))}};
            if (thinking) {
                first.spans.emplace_back("[T]", bold(p.accent));
                first.spans.emplace_back(" ");
            }
            for (auto& s : body[0].spans) first.spans.push_back(std::move(s));
            lines.push_back(std::move(first));
        } else {
            std::string whole;
            for (auto& s : body[i].spans) whole += s.content;
            lines.push_back(Line{{Span("  "), Span(std::move(whole), fg(p.text))}});
        }
    }
    frame.render_widget(term::Paragraph{.lines = std::move(lines),
                                        .block = block,
                                        .style = Style{.bg = p.background},
                                        .wrap = term::Wrap{.trim = true}},
                        area);
    if (text_mode && !inner.is_empty()) {
        // Prompt width in columns: "> " is 2, and "[T]" with its trailing blank adds 4, giving 6.
        const std::size_t prompt = thinking ? 6 : 2;
        // Clamped to the last text column, because a row filled to the edge reports its cursor one
        // column past it.
        const std::size_t col = std::min<std::size_t>(layout->cursor_column, text_width > 0 ? text_width - 1 : 0);
        // The cursor row is taken relative to the scroll and kept inside the box. It is 0 when the
        // cursor line lies above the scroll.
        const std::size_t row = std::min(h - 1, layout->cursor_line > scroll ? layout->cursor_line - scroll : 0);
        // The column sum is capped so that it fits the 16-bit coordinate.
        frame.set_cursor_position({static_cast<std::uint16_t>(std::min<std::size_t>(inner.x + prompt + col, 0xFFFF)),
                                   static_cast<std::uint16_t>(inner.y + row)});
    }
}

}  // namespace zovane::cli::tui::render
