#pragma once
// Lists anchored above the input band, drawn over the transcript for the picker modes.
#include <string>
#include <vector>

#include "terminal/frame.hpp"
#include "tui/state.hpp"

namespace zovane::cli::tui::render {

// The overlay of the current mode, if it has one.
void render_overlay(platform::terminal::Frame& frame, const App& app, Rect input_band);
void render_dropdown_list(platform::terminal::Frame& frame, const App& app, Rect band,
                          const std::vector<std::string>& items, std::size_t selected, std::string_view hint);
// Blanks `area`, paints it the terminal's black, draws a titled border; returns the inside.
Rect render_modal_block(platform::terminal::Buffer& buf, Rect area, const std::string& title, Color border);
// First shown row of a window of `rows` over `count` items around `selected`.
std::size_t window_start(std::size_t count, std::size_t rows, std::size_t selected, std::size_t back);

}  // namespace zovane::cli::tui::render
