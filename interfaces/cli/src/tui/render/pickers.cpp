/*
 * Draws the pop-up lists and modal dialogs that cover the transcript while a picker mode is
 * active. render_overlay switches on app.ui_mode. It either formats plain strings for
 * render_dropdown_list or calls a dedicated drawer for the connect, mode, command, settings and
 * optimization-preview views. Dropdowns sit just above the input band and scroll through
 * window_start so the selected row stays visible. The settings and preview views are centred
 * modals framed by render_modal_block. Nothing here changes App; it only reads the lists and
 * selection indices.
 */
#include "tui/render/pickers.hpp"

#include <fmt/format.h>

#include <algorithm>

#include "terminal/widgets/block.hpp"
#include "terminal/widgets/clear.hpp"
#include "terminal/widgets/paragraph.hpp"
#include "terminal/width.hpp"
#include "cmd/config/mod.hpp"
#include "terminal/layout.hpp"
#include "text.hpp"
#include "tui/render/main_layout.hpp"

namespace zovane::cli::tui::render {

namespace term = platform::terminal;

namespace {

// rows + 2 high ending just above the band, or from row 1 when that does not fit.
Rect dropdown_box(Rect band, std::size_t rows) {
    // Example: band.y = 20 and 5 rows give a 7-row box at y = 13, whose last row is 19, right
    // above the band. The strict < keeps y at 1 or more.
    if (rows + 2 < band.y)
        return {band.x, static_cast<std::uint16_t>(band.y - rows - 2), band.width, static_cast<std::uint16_t>(rows + 2)};
    // With band.y = 6 and 5 rows the box cannot fit above the band, so it starts at row 1 and is
    // one row shorter than the usual rows + 2.
    return {band.x, 1, band.width, static_cast<std::uint16_t>(rows + 1)};
}

// Clears the box first so transcript text under it does not show through, then draws the lines
// inside a border that has no bottom edge.
void draw_box(Frame& frame, const App& app, Rect box, std::vector<Line> lines) {
    frame.render_widget(term::Clear{}, box);
    const term::Block block{.borders = term::Borders::Top | term::Borders::Left | term::Borders::Right,
                            .border_style = fg(app.theme.border),
                            .style = Style{.bg = app.theme.background}};
    frame.render_widget(term::Paragraph{.lines = std::move(lines), .block = block}, box);
}

// Every row gets a two-cell prefix, "> " when highlighted or two spaces otherwise, so highlighted
// and plain rows keep their text aligned.
Line row_line(const App& app, bool highlighted, const std::string& text) {
    const ThemePalette& p = app.theme;
    if (highlighted) return Line("> " + text, Style{.fg = p.selection_fg, .bg = p.selection_bg});
    return Line("  " + text, fg(p.text));
}

// A missing action counts as "show". The "run" hint applies only to skill lists, so an MCP list
// with action "run" gets the generic select hint.
std::string action_hint(const std::optional<std::string>& action, bool skills) {
    const std::string a = action.value_or("show");
    if (a == "show") return "Enter: 查看详情 | Esc: 取消";
    if (skills && a == "run") return "Enter: 运行 | Esc: 取消";
    if (a == "remove") return "Enter: 删除 | Esc: 取消";
    return "Enter: 选择 | Esc: 取消";
}

// The optional is compared directly with the literals, so an empty optional or any other action
// gives the generic hint.
std::string checkpoint_hint(const std::optional<std::string>& action) {
    if (action == "delete") return "Enter: 删除 | Esc: 取消";
    if (action == "restore") return "Enter: 恢复 | Esc: 取消";
    return "Enter: 选择 | Esc: 取消";
}

// Shows at most 8 presets and keeps the selection near the middle of the window (back = rows / 2).
// The box is rows + 2 high and sits directly above the band, clamped to row 0 when the band is too
// high for that. The confirm hint goes on box.bottom(), clipped to the frame area.
void render_connect_selector(Frame& frame, const App& app, Rect band) {
    const std::size_t count = app.connect_presets.size();
    const std::size_t rows = std::min<std::size_t>(count, 8);
    const std::size_t start = window_start(count, rows, app.connect_selected, rows / 2);
    std::vector<Line> lines;
    for (std::size_t i = start; i < start + rows; ++i) {
        const ConnectPreset& c = app.connect_presets[i];
        lines.push_back(row_line(app, i == app.connect_selected,
                                 fmt::format("{} - {} ({})", c.name, c.base_url, c.needs_key ? "需要 API Key" : "本地")));
    }
    const std::uint16_t height = static_cast<std::uint16_t>(rows + 2);
    const Rect box{band.x, static_cast<std::uint16_t>(band.y > height ? band.y - height : 0), band.width, height};
    draw_box(frame, app, box, std::move(lines));
    frame.buffer().set_string(box.x, box.bottom(), "Enter: 确认连接 | Esc: 取消", dimmed(app.theme.dim),
                              Rect{box.x, box.bottom(), box.width, 1}.intersection(frame.area()));
}

void render_mode_selector(Frame& frame, const App& app, Rect band) {
    const ThemePalette& p = app.theme;
    const std::size_t count = app.execution_mode_names.size();
    // The box is capped at 6 list rows plus 2 border rows, but this list has no scroll window and
    // a line is built for every mode name.
    const std::uint16_t height = static_cast<std::uint16_t>(std::min<std::size_t>(count, 6) + 2);
    const Rect box{band.x, static_cast<std::uint16_t>(band.y > height ? band.y - height : 0), band.width, height};
    std::vector<Line> lines;
    for (std::size_t i = 0; i < count; ++i) {
        const std::string& name = app.execution_mode_names[i];
        const bool current = i == mode_index(app.execution_mode);
        const std::string_view desc = name == "plan"    ? "Plan - 规划模式"
                                      : name == "build" ? "Build - 构建模式"
                                      : name == "yolo"  ? "Yolo - 自动执行模式"
                                                        : "";
        const std::string row =
            fmt::format("{}{}{} - {}", i == app.execution_mode_selected ? "> " : "  ", name, current ? " [当前]" : "", desc);
        // The selected row's colours take precedence over the bold accent of the current mode. The
        // current mode also carries its tag in the text, so it stays recognizable when selected.
        Style st = i == app.execution_mode_selected ? Style{.fg = p.selection_fg, .bg = p.selection_bg}
                   : current                        ? bold(p.accent)
                                                    : fg(p.text);
        lines.push_back(Line(row, st));
    }
    draw_box(frame, app, box, std::move(lines));
}

void render_command_selector(Frame& frame, const App& app, Rect band) {
    const ThemePalette& p = app.theme;
    // One drawer serves both the top-level palette and the subcommand list; the sub list shows up
    // to 6 rows, the palette up to 8.
    const bool subs = app.ui_mode == mode::sub_palette;
    std::vector<std::pair<std::string, std::string>> rows_all;
    if (subs)
        for (const auto& s : app.subcommand_rows) rows_all.emplace_back(s.name, s.description);
    else
        for (const auto& c : app.filtered_commands) rows_all.emplace_back(c.name, c.description);
    const std::size_t count = rows_all.size();
    if (count == 0) return;
    const std::size_t selected = subs ? app.subcommand_selected : app.palette_selected;
    const std::size_t rows = std::min<std::size_t>(count, subs ? 6 : 8);
    // Scrolling applies only when the items exceed the rows (7 or more subcommands, 9 or more
    // commands), and the selection is then kept 3 or 4 rows from the top. Example: 20 commands
    // with selection 15 give window_start(20, 8, 15, 4) = 11, so rows 11 to 18 are shown.
    const std::size_t start = count >= (subs ? 7u : 9u) ? window_start(count, rows, selected, subs ? 3 : 4) : 0;
    // The name column is at least 20 wide and grows to the longest name in the visible window,
    // measured in bytes by size(). Descriptions start two spaces after that column. Example: with
    // "help" and a 15-byte name visible, the column stays 20 and "help" gets 20 - 4 + 2 = 18
    // spaces.
    std::size_t column = 20;
    for (std::size_t i = start; i < start + rows; ++i) column = std::max(column, rows_all[i].first.size());
    std::vector<Line> lines;
    for (std::size_t i = start; i < start + rows; ++i) {
        const bool hi = i == selected;
        const auto& [name, desc] = rows_all[i];
        const Style base = hi ? Style{.fg = p.selection_fg, .bg = p.selection_bg} : fg(p.text);
        Style name_style = base;
        name_style.add_modifier = term::Modifier::Bold;
        Style desc_style = hi ? Style{.fg = p.selection_fg, .bg = p.selection_bg, .add_modifier = term::Modifier::Dim}
                              : fg(p.dim);
        lines.push_back(Line{{Span(hi ? "> " : "  ", base), Span(name, name_style),
                              Span(std::string(column - name.size() + 2, ' '), base), Span(desc, desc_style)}});
    }
    draw_box(frame, app, dropdown_box(band, rows), std::move(lines));
}

Style selected_style(const ThemePalette& p) { return Style{.fg = p.selection_fg, .bg = p.selection_bg}; }

void render_config_selector(Frame& frame, const App& app) {
    const ThemePalette& p = app.theme;
    const Rect inner = render_modal_block(frame.buffer(), term::centered_rect(frame.area(), 78, 68),
                                          fmt::format("配置管理 [{}级]", app.config_scope_project ? "项目" : "用户"), p.accent);
    // Once the selection passes index 5, it is kept at the sixth visible entry, and up to 10
    // entries are shown. For example, selection 8 shows entries 3 to 12. Each entry takes two
    // lines: the summary and its indented description.
    const std::size_t start = app.config_selected > 5 ? app.config_selected - 5 : 0;
    const std::size_t end = std::min(app.config_entries.size(), start + 10);
    std::vector<Line> lines;
    for (std::size_t i = start; i < end; ++i) {
        const ConfigEntry& e = app.config_entries[i];
        lines.push_back(Line(fmt::format("[{}] {:<16} 生效:{:<12} 当前:{:<12} {}", e.group, e.name, e.current, e.scope_value, e.key),
                             i == app.config_selected ? selected_style(p) : fg(p.text)));
        lines.push_back(Line(fmt::format("    {}", e.description), fg(p.dim)));
    }
    frame.render_widget(term::Paragraph{.lines = std::move(lines)}, inner);
}

void render_config_enum_selector(Frame& frame, const App& app) {
    const ThemePalette& p = app.theme;
    std::string title = "选择配置值";
    // The title names the item's label only when cmd::config::config_item knows the key being
    // edited; otherwise the generic title stays.
    if (app.config_editing_key)
        if (const auto item = cmd::config::config_item(*app.config_editing_key)) title = fmt::format("选择: {}", item->label);
    const Rect inner = render_modal_block(frame.buffer(), term::centered_rect(frame.area(), 56, 38), title, p.accent);
    std::vector<Line> lines;
    for (std::size_t i = 0; i < app.config_options.size(); ++i)
        lines.push_back(Line(fmt::format("{} ({})", app.config_options[i].second, app.config_options[i].first),
                             i == app.config_option_selected ? selected_style(p) : fg(p.text)));
    frame.render_widget(term::Paragraph{.lines = std::move(lines)}, inner);
}

std::vector<Line> split_into_lines(std::string_view s, Style style) {
    std::vector<Line> out;
    for (std::string_view l : platform::text::split_lines(s)) out.push_back(Line(l, style));
    return out;
}

void render_input_optimization_preview(Frame& frame, const App& app) {
    if (!app.pending_input_optimization) return;
    const ThemePalette& p = app.theme;
    const PendingInputOptimizationPreview& pre = *app.pending_input_optimization;
    const Rect inner = render_modal_block(frame.buffer(), term::centered_rect(frame.area(), 78, 62),
                                          fmt::format("输入优化预览 [{}]", pre.model_name), p.accent);
    // Five bands: a one-row label, 44% for the original text, another label, 44% for the
    // suggestion, and a one-row key hint.
    const auto rows = term::Layout::vertical({term::Constraint::length(1), term::Constraint::percentage(44),
                                              term::Constraint::length(1), term::Constraint::percentage(44),
                                              term::Constraint::length(1)})
                          .split(inner);
    // The length shown is char_count of the body, so it counts characters rather than bytes.
    auto label = [&](std::string_view name, std::string_view body) {
        return Line{{Span(name, fg(p.dim)), Span("  "),
                     Span(fmt::format("长度 {}", platform::text::char_count(body)), fg(p.warning))}};
    };
    frame.render_widget(term::Paragraph{.lines = {label("原始输入", pre.original)}}, rows[0]);
    frame.render_widget(term::Paragraph{.lines = split_into_lines(pre.original, fg(p.user_marker))}, rows[1]);
    frame.render_widget(term::Paragraph{.lines = {label("优化建议", pre.optimized)}}, rows[2]);
    frame.render_widget(term::Paragraph{.lines = split_into_lines(pre.optimized, fg(p.assistant_marker))}, rows[3]);
    frame.render_widget(term::Paragraph{.lines = {Line{{Span("Enter", fg(p.accent)), Span(" 应用优化  ", fg(p.dim)),
                                                        Span("Esc", fg(p.accent)), Span(" 取消", fg(p.dim))}}}},
                        rows[4]);
}

}  // namespace

// Clearing, then painting a black-background block, then drawing the bordered titled block over it
// gives the modal an opaque body. The returned inner area excludes the border.
Rect render_modal_block(term::Buffer& buf, Rect area, const std::string& title, Color border) {
    term::Clear{}.render(area, buf);
    term::Block{.style = Style{.bg = Color::black()}}.render(area, buf);
    const term::Block block{.borders = term::Borders::All, .border_style = fg(border), .title = Line(title)};
    block.render(area, buf);
    return block.inner(area);
}

// Returns 0 when everything fits. Otherwise it keeps the selection `back` rows below the top,
// clamped so the window never runs past the last item. Example: count 20, rows 8, back 4; selected
// 19 gives min(12, 15) = 12, and selected 2 gives 0.
std::size_t window_start(std::size_t count, std::size_t rows, std::size_t selected, std::size_t back) {
    if (count <= rows) return 0;
    return std::min(count - rows, selected > back ? selected - back : 0);
}

void render_dropdown_list(Frame& frame, const App& app, Rect band, const std::vector<std::string>& items,
                          std::size_t selected, std::string_view hint) {
    const std::size_t count = items.size();
    const std::size_t rows = std::min<std::size_t>(count, 8);
    // Uses the same 8-row cap and centred selection as the connect selector; lists of 8 or fewer
    // always start at 0.
    const std::size_t start = count >= 9 ? window_start(count, rows, selected, rows / 2) : 0;
    std::vector<Line> lines;
    for (std::size_t i = start; i < start + rows; ++i) lines.push_back(row_line(app, i == selected, items[i]));
    const Rect box = dropdown_box(band, rows);
    draw_box(frame, app, box, std::move(lines));
    // The hint row is clipped to the frame and skipped when nothing of it remains inside.
    const Rect hint_row = Rect{box.x, box.bottom(), box.width, 1}.intersection(frame.area());
    if (!hint_row.is_empty()) frame.buffer().set_string(hint_row.x, hint_row.y, hint, dimmed(app.theme.dim), hint_row);
}

void render_overlay(Frame& frame, const App& app, Rect band) {
    // One scratch list is reused by the cases that need their items formatted; the provider, theme
    // and checkpoint names are passed as they are.
    std::vector<std::string> items;
    switch (app.ui_mode) {
        case mode::provider_picker:
            render_dropdown_list(frame, app, band, app.provider_names, app.provider_selected,
                                 "Enter: 切换 | r: 重命名 | d: 删除 | Esc: 取消");
            return;
        case mode::model_picker:
            for (const auto& m : app.model_options) items.push_back(m.label);
            render_dropdown_list(frame, app, band, items, app.model_selected, "Enter: 应用模型 | Esc: 取消");
            return;
        case mode::theme_picker:
            render_dropdown_list(frame, app, band, app.theme_names, app.theme_selected, "Enter: 应用主题 | Esc: 取消");
            return;
        case mode::connect_picker: render_connect_selector(frame, app, band); return;
        case mode::palette: case mode::sub_palette: render_command_selector(frame, app, band); return;
        case mode::skill_picker:
            for (const auto& s : app.skill_items) items.push_back(fmt::format("{} - {}", s.name, s.label));
            render_dropdown_list(frame, app, band, items, app.skill_selected, action_hint(app.pending_skill_action, true));
            return;
        case mode::mcp_picker:
            for (const auto& m : app.mcp_items)
                items.push_back(fmt::format("{} {} {}", m.name, m.enabled ? "[on]" : "[off]", m.label));
            render_dropdown_list(frame, app, band, items, app.mcp_selected, action_hint(app.pending_mcp_action, false));
            return;
        case mode::task_selector:
            for (const auto& t : app.task_options)
                items.push_back(fmt::format("#{} {:<11} {:<6} {}", t.id, label(t.status), label(t.priority), t.description));
            render_dropdown_list(frame, app, band, items, app.task_selected, "Enter: 执行操作 | Esc: 取消");
            return;
        case mode::checkpoint_picker:
            render_dropdown_list(frame, app, band, app.checkpoint_options, app.checkpoint_selected,
                                 checkpoint_hint(app.pending_checkpoint_action));
            return;
        case mode::execution_mode_selector: render_mode_selector(frame, app, band); return;
        case mode::session_picker:
            for (const auto& s : app.session_items) items.push_back(fmt::format("{} [{}] {}", s.updated_at, s.id, s.title));
            render_dropdown_list(frame, app, band, items, app.session_selected, "Enter: 切换会话 | Esc: 取消");
            return;
        case mode::settings_list: render_config_selector(frame, app); return;
        case mode::setting_choice: render_config_enum_selector(frame, app); return;
        case mode::optimization_preview: render_input_optimization_preview(frame, app); return;
        default: return;
    }
}

}  // namespace zovane::cli::tui::render
