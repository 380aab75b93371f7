#pragma once
// The whole screen: four bands (header, transcript, input, footer) and the overlay of the mode;
// and the builders that turn transcript entries into wrapped, styled lines.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "terminal/frame.hpp"
#include "terminal/span.hpp"
#include "tui/state.hpp"

namespace zovane::cli::tui::render {

using platform::terminal::Frame;
using platform::terminal::Line;
using platform::terminal::Span;
using platform::terminal::Style;

// The draw callback: the only drawing code of the UI.
void ui(Frame& frame, App& app);
void render_header(Frame& frame, const App& app, Rect area);
void render_footer(Frame& frame, const App& app, Rect area);
// Estimated share of the model's context window in use, 0.0 to 1.0.
float context_ratio(const App& app);

// ---- transcript lines ----

std::vector<RenderedMessageLine> render_message_lines(const std::vector<Message>& messages,
                                                      const ThemePalette& palette, std::uint16_t width);
std::vector<Line> render_thinking_block(std::string_view line, const ThemePalette& palette, bool first,
                                        bool collapsed, std::uint16_t width);
std::vector<Line> render_tool_block(std::string_view line, const ThemePalette& palette, bool first,
                                    std::uint16_t width);
// Breaks between any two characters so that no piece is wider than `width` columns (a piece holds
// at least one character).
std::vector<std::string> wrap_text(std::string_view text, std::size_t width);
void push_wrapped_text_lines(std::vector<Line>& out, std::string_view first_prefix,
                             std::string_view continuation_prefix, std::string_view text, Style prefix_style,
                             Style text_style, std::size_t width);
void push_wrapped_line_spans(std::vector<Line>& out, const std::vector<Span>& spans, std::size_t width);

// Styles of the palette.
inline Style fg(Color c) { return Style{.fg = c}; }
inline Style bold(Color c) { return Style{.fg = c, .add_modifier = platform::terminal::Modifier::Bold}; }
inline Style dimmed(Color c) { return Style{.fg = c, .add_modifier = platform::terminal::Modifier::Dim}; }

}  // namespace zovane::cli::tui::render
