/*
 * Builds the full-screen frame. ui splits the terminal into header, transcript, input and footer
 * bands, sizes the input band from the cached input layout, draws each band, and then draws the
 * mode's overlay over the input band. The other functions turn transcript messages into styled,
 * wrapped lines. content_lines splits a message into lines, render_message_lines picks a style by
 * role and leading tag, and the thinking and tool blocks go through the two wrapping helpers,
 * which both rest on wrap_text. context_ratio drives the footer's gauge of context use.
 */
#include "tui/render/main_layout.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

#include "terminal/layout.hpp"
#include "terminal/widgets/paragraph.hpp"
#include "terminal/width.hpp"
#include "text.hpp"
#include "tui/app_helpers.hpp"
#include "tui/formatting.hpp"
#include "tui/message_ops.hpp"
#include "tui/render/input_panel.hpp"
#include "tui/render/messages_panel.hpp"
#include "tui/render/pickers.hpp"
#include "tui/session_stats.hpp"

namespace zovane::cli::tui::render {

namespace term = platform::terminal;
namespace text = platform::text;
using term::Constraint;

namespace {

// Splits on line feeds and drops one trailing carriage return per line. A final line feed adds no
// empty line, and empty content gives no lines at all.
std::vector<std::string_view> content_lines(std::string_view content) {
    std::vector<std::string_view> out;
    while (!content.empty()) {
        const auto nl = content.find('\n');
        std::string_view line = content.substr(0, nl);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        out.push_back(line);
        if (nl == std::string_view::npos) break;
        content.remove_prefix(nl + 1);
    }
    return out;
}

// Strips only spaces; tabs and other blanks stay.
std::string_view strip_leading_blanks(std::string_view s) {
    while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
    return s;
}

// Yolo falls out of the switch, so it, and any other value, gets the yolo colour.
Color mode_color(const ThemePalette& p, ExecutionMode m) {
    switch (m) {
        case ExecutionMode::Plan: return p.mode_plan;
        case ExecutionMode::Build: return p.mode_build;
        case ExecutionMode::Yolo: break;
    }
    return p.mode_yolo;
}

}  // namespace

// Greedy, one character at a time. A character opens a new piece only if the current piece is
// non-empty and the character would pass width, so a character wider than width, or any character
// when width is 0, still gets a piece. Zero-width characters never cause a break. Example:
// "abcdef" at width 4 gives "abcd" and "ef".
std::vector<std::string> wrap_text(std::string_view s, std::size_t width) {
    std::vector<std::string> pieces;
    // Empty input gives one empty piece, so a blank body still yields one line.
    if (s.empty()) return {std::string()};
    std::string current;
    std::size_t used = 0;
    std::size_t pos = 0;
    while (pos < s.size()) {
        const std::size_t start = pos;
        const char32_t c = text::next_char(s, pos);
        const std::size_t cw = static_cast<std::size_t>(term::char_columns(c));
        if (!current.empty() && used + cw > width) {
            pieces.push_back(std::move(current));
            current.clear();
            used = 0;
        }
        current.append(s.substr(start, pos - start));
        used += cw;
    }
    pieces.push_back(std::move(current));
    return pieces;
}

void push_wrapped_text_lines(std::vector<Line>& out, std::string_view first_prefix, std::string_view continuation_prefix,
                             std::string_view body, Style prefix_style, Style text_style, std::size_t width) {
    // The width left after the first prefix is used for every row. Continuation rows line up only
    // when their prefix is no wider than the first one. When the prefix fills the width, pieces
    // are one column wide rather than zero.
    const std::size_t p = term::display_width(first_prefix);
    const std::size_t available = width > p ? width - p : 1;
    auto pieces = wrap_text(body, available);
    for (std::size_t i = 0; i < pieces.size(); ++i)
        out.push_back(Line{{Span(i == 0 ? first_prefix : continuation_prefix, prefix_style),
                            Span(std::move(pieces[i]), text_style)}});
}

// Keeps the spans of one logical line together and wraps across span boundaries. Each span is cut
// into pieces sized by the room left when that span starts. A piece that does not fit the current
// row starts a new one. Example: width 10, 7 columns used, an 8-column span: pieces of 3, 3 and 2
// columns. The first ends the row, the second starts a new row and the third joins it.
void push_wrapped_line_spans(std::vector<Line>& out, const std::vector<Span>& spans, std::size_t width) {
    Line current;
    std::size_t used = 0;
    for (const Span& span : spans) {
        auto pieces = wrap_text(span.content, width > used ? width - used : 1);
        for (std::string& piece : pieces) {
            const std::size_t w = term::display_width(piece);
            if (!current.spans.empty() && used + w > width) {
                out.push_back(std::move(current));
                current = Line{};
                used = 0;
            }
            current.spans.emplace_back(std::move(piece), span.style);
            used += w;
        }
    }
    if (!current.spans.empty()) out.push_back(std::move(current));
}

// The header row ("思考", plus "[已折叠]" when collapsed) gets the bullet only when it is the message's
// first shown line. The body, with the "[思考]" tag and leading spaces removed, follows under a bar,
// and is left out when collapsed or empty.
std::vector<Line> render_thinking_block(std::string_view line, const ThemePalette& p, bool first, bool collapsed,
                                        std::uint16_t width) {
    std::vector<Line> out;
    std::string_view body = line;
    if (body.starts_with("[思考]")) body.remove_prefix(std::string_view("[思考]").size());
    body = strip_leading_blanks(body);
    push_wrapped_line_spans(out, {Span(first ? "● " : "  ", fg(p.accent)),
                                  Span(collapsed ? "思考 [已折叠]" : "思考", bold(p.accent))},
                            width);
    if (!collapsed && !body.empty())
        push_wrapped_text_lines(out, "   │ ", "   │ ", body, dimmed(p.border), dimmed(p.text), width);
    return out;
}

std::vector<Line> render_tool_block(std::string_view line, const ThemePalette& p, bool first, std::uint16_t width) {
    std::vector<Line> out;
    std::string_view rest = line;
    if (rest.starts_with("[工具]")) rest.remove_prefix(std::string_view("[工具]").size());
    rest = strip_leading_blanks(rest);
    std::string name;
    std::optional<std::string> args;
    if (const auto open = rest.find('('); open != std::string_view::npos) {
        // Arguments are taken only when the text ends with ')'. For example, "[工具]
        // read_file(a.txt)" gives name "read_file" and args "a.txt", with size - open - 2 dropping
        // both parentheses. Without the closing parenthesis, the whole rest becomes the name.
        if (rest.ends_with(")")) {
            name = std::string(text::trim(rest.substr(0, open)));
            args = std::string(text::trim(rest.substr(open + 1, rest.size() - open - 2)));
        } else {
            name = std::string(rest);
        }
    } else if (const auto blank = rest.find(' '); blank != std::string_view::npos) {
        name = std::string(rest.substr(0, blank));
        args = std::string(rest.substr(blank + 1));
    } else {
        name = std::string(rest);
    }
    std::vector<Span> spans{Span(first ? "● " : "  ", fg(p.info))};
    if (args) {
        spans.emplace_back(name + "(", bold(p.info));
        spans.emplace_back(*args, fg(p.text));
        spans.emplace_back(")", bold(p.info));
    } else {
        spans.emplace_back(name, bold(p.info));
    }
    push_wrapped_line_spans(out, spans, width);
    // Every tool line gets this same fixed status row beneath it, whatever the tool's state.
    push_wrapped_text_lines(out, "   ", "   ", "└─ ...running (ctrl+b to background execution)", Style{},
                            dimmed(p.muted), width);
    return out;
}

std::vector<RenderedMessageLine> render_message_lines(const std::vector<Message>& messages, const ThemePalette& p,
                                                      std::uint16_t width) {
    // Width 0 is raised to 1, so wrap_text and the helpers never get a zero width.
    const std::size_t w = std::max<std::uint16_t>(width, 1);
    std::vector<Line> out;
    for (const Message& m : messages) {
        bool first = true;
        for (std::string_view line : content_lines(m.content)) {
            // Blank lines are skipped entirely, so they neither render nor clear `first`.
            if (text::trim(line).empty()) continue;
            const std::size_t before = out.size();
            switch (m.role) {
                case MessageRole::User:
                    push_wrapped_text_lines(out, "> ", "  ", line, bold(p.user_marker), fg(p.text), w);
                    break;
                case MessageRole::Assistant:
                    if (line.starts_with("[思考]")) {
                        // The message's collapsed flag applies to every thinking line in it.
                        auto b = render_thinking_block(line, p, first, m.collapsed, static_cast<std::uint16_t>(w));
                        out.insert(out.end(), b.begin(), b.end());
                    } else if (line.starts_with("[工具]")) {
                        auto b = render_tool_block(line, p, first, static_cast<std::uint16_t>(w));
                        out.insert(out.end(), b.begin(), b.end());
                    } else if (first) {
                        push_wrapped_text_lines(out, "● ", "  ", line, bold(p.assistant_marker), fg(p.text), w);
                    } else {
                        push_wrapped_text_lines(out, "   ", "   ", line, Style{}, fg(p.text), w);
                    }
                    break;
                case MessageRole::System: {
                    // System lines with a tool or thinking tag render as blocks, but never with a
                    // bullet, and thinking here is never collapsed.
                    if (line.size() >= 8 && line.starts_with("[工具]")) {
                        auto b = render_tool_block(line, p, false, static_cast<std::uint16_t>(w));
                        out.insert(out.end(), b.begin(), b.end());
                        break;
                    }
                    if (line.size() >= 8 && line.starts_with("[思考]")) {
                        auto b = render_thinking_block(line, p, false, false, static_cast<std::uint16_t>(w));
                        out.insert(out.end(), b.begin(), b.end());
                        break;
                    }
                    // Other system lines default to the muted colour. The first matching status
                    // tag picks the colour and is cut from the text. A line that is only a tag
                    // draws nothing once spaces are stripped.
                    Color c = p.muted;
                    std::string_view shown = line;
                    for (auto [tag, colour] : {std::pair{std::string_view("[等待用户回答]"), p.highlight},
                                               std::pair{std::string_view("[队列]"), p.info},
                                               std::pair{std::string_view("[成功]"), p.mode_build},
                                               std::pair{std::string_view("[错误]"), p.warning}}) {
                        if (line.size() >= 8 && line.starts_with(tag)) {
                            c = colour;
                            shown = line.substr(tag.size());
                            break;
                        }
                    }
                    shown = strip_leading_blanks(shown);
                    if (!shown.empty()) push_wrapped_text_lines(out, "● ", "  ", shown, fg(c), fg(c), w);
                    break;
                }
            }
            // `first` is cleared only once a line actually produced rows, so the bullet goes to
            // the first visible line.
            if (out.size() > before) first = false;
        }
        // A blank row follows every message, even one whose lines were all blank.
        out.emplace_back();
    }
    return out;
}

// The default window of 128000 tokens holds when there is no provider, no stored spec, no rule for
// the model, no limit, or a limit of 0. Example: 32000 estimated tokens against the default gives
// 0.25.
float context_ratio(const App& app) {
    const float tokens = static_cast<float>(current_context_token_estimate(app));
    float window = 128000.0f;
    if (app.current_provider) {
        try {
            if (const auto spec = app.config_store.provider(app.current_provider->name)) {
                const auto rule = spec->models.find(app.current_provider->config.model);
                if (rule != spec->models.end() && rule->second.limit && rule->second.limit->context != 0)
                    window = static_cast<float>(rule->second.limit->context);
            }
        } catch (const std::exception&) {
        }
    }
    // Capped at 1.0 so the footer never shows more than 100% or indexes past its icons.
    return std::min(1.0f, tokens / window);
}

void render_header(Frame& frame, const App& app, Rect area) {
    const ThemePalette& p = app.theme;
    Line line{{Span(fmt::format("ZoVane v{}", ZOVANE_VERSION), bold(p.text)), Span(" | ", fg(p.dim)),
               Span(fmt::format("主模型 {}", truncate_middle(current_model_name(app), 32)), fg(p.info)),
               Span(" | ", fg(p.dim)), Span("Ctrl+Q: quit", fg(p.dim)), Span(" | ", fg(p.dim)),
               Span(fmt::format("模式 {}", mode_name(app.execution_mode)), bold(mode_color(p, app.execution_mode)))}};
    // Below 80 columns, the thinking state and the workspace path are left off the header.
    if (area.width >= 80) {
        line.spans.emplace_back(" | ", fg(p.dim));
        if (current_thinking_enabled(app)) line.spans.emplace_back("think:on", bold(p.accent));
        else line.spans.emplace_back("think:off", fg(p.dim));
        line.spans.emplace_back(" | ", fg(p.dim));
        line.spans.emplace_back(shorten_path(app.workspace), fg(p.muted));
    }
    frame.render_widget(term::Paragraph{.lines = {std::move(line)}}, area);
}

void render_footer(Frame& frame, const App& app, Rect area) {
    const ThemePalette& p = app.theme;
    Line line;
    if (app.run.busy) {
        long secs = 0;
        // Elapsed time is clamped at 0, and shows 0s when no start time is recorded.
        if (app.run_started_at)
            secs = std::max<long>(0, std::chrono::duration_cast<std::chrono::seconds>(Clock::now() - *app.run_started_at).count());
        line.spans.emplace_back(fmt::format("{} Running {}s", spinner_char(app.spinner_frame), secs), bold(p.accent));
        line.spans.emplace_back(" | ", fg(p.dim));
    }
    // Nine icons, indexed by round(ratio * 8). Example: ratio 0.3 shows 30% with icon index 2.
    static constexpr std::string_view icons[] = {"○", "◔", "◑", "◕", "◉", "◕", "◑", "◔", "○"};
    const float ratio = context_ratio(app);
    const long pct = std::lround(ratio * 100.0f);
    const long icon = std::min<long>(8, std::lround(ratio * 8.0f));
    line.spans.emplace_back(fmt::format("{} ctx {:>3}% ~{} tok", icons[icon], pct, current_context_token_estimate(app)),
                            fg(p.info));
    // The queue length shows only while idle; during a run the running counter takes its place at
    // the front.
    if (!app.run.busy && !app.run.queue.empty()) {
        line.spans.emplace_back(" | ", fg(p.dim));
        line.spans.emplace_back(fmt::format("queue {}", app.run.queue.size()), fg(p.warning));
    }
    if (app.todo_plan) {
        std::size_t running = 0, pending = 0, done = 0;
        // Any status other than Running or Pending counts as done.
        for (const TodoItem& i : app.todo_plan->items) {
            if (i.status == TodoStatus::Running) ++running;
            else if (i.status == TodoStatus::Pending) ++pending;
            else ++done;
        }
        line.spans.emplace_back(" | ", fg(p.dim));
        line.spans.emplace_back(fmt::format("todo {}/{}/{}", running, pending, done), fg(p.accent));
    }
    line.spans.emplace_back(" | ", fg(p.dim));
    if (current_thinking_enabled(app)) line.spans.emplace_back("Ctrl+T: think:on", fg(p.accent));
    else line.spans.emplace_back("Ctrl+T: think:off", fg(p.dim));
    for (std::string_view s : {" | ", "Alt+M: mode", " | ", "Ctrl+Q: quit"}) line.spans.emplace_back(s, fg(p.dim));
    frame.render_widget(term::Paragraph{.lines = {std::move(line)}}, area);
}

void ui(Frame& frame, App& app) {
    const Rect full = frame.area();
    const std::uint16_t h = full.height;
    // The input band's maximum height: at least 3 and at most 6 rows, following terminal height
    // minus 4. A 30-row terminal gives 6, and a 6-row one gives 3.
    const std::uint16_t cap = std::min<std::uint16_t>(6, std::max<std::uint16_t>(3, h >= 4 ? h - 4 : 0));
    // This first split only finds the input band's width, which does not depend on its height.
    // That width is needed to lay out the input before the real height is known.
    const auto probe = term::Layout::vertical({Constraint::length(2), Constraint::min(10), Constraint::length(cap),
                                               Constraint::length(1)})
                           .split(full);
    // Two columns go to the box's left and right borders.
    const std::uint16_t text_width = std::max<std::uint16_t>(1, probe[2].width >= 2 ? probe[2].width - 2 : 0);
    const bool text_mode = mode::is_text_mode(app.ui_mode);
    std::uint16_t input_height = 3;
    if (text_mode && !app.input.empty()) {
        const std::size_t n = cached_input_layout(app, text_width).lines.size();
        // Typed rows plus two border rows, capped. Two rows give height 4, and ten rows with cap 6
        // give 6. Empty input or a non-text mode keeps 3.
        input_height = static_cast<std::uint16_t>(std::min<std::size_t>(cap, std::max<std::size_t>(1, n) + 2));
    }
    const auto bands = term::Layout::vertical({Constraint::length(2), Constraint::min(10),
                                               Constraint::length(input_height), Constraint::length(1)})
                           .split(full);
    render_header(frame, app, bands[0]);
    render_messages_panel(frame, app, bands[1]);
    render_input_panel(frame, app, bands[2], text_width, text_mode);
    render_footer(frame, app, bands[3]);
    // The overlay is drawn last, so it covers the input band.
    render_overlay(frame, app, bands[2]);
}

}  // namespace zovane::cli::tui::render
