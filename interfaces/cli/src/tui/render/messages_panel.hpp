#pragma once
// The transcript band: welcome text, wrapped transcript lines, the "Thinking" line, the panel of
// a pending question or approval, and a scrollbar.
#include "terminal/frame.hpp"
#include "tui/state.hpp"

namespace zovane::cli::tui::render {

void render_messages_panel(platform::terminal::Frame& frame, App& app, Rect area);
std::vector<platform::terminal::Line> interaction_panel_lines(const App& app);

}  // namespace zovane::cli::tui::render
