#pragma once
// The bordered input box above the footer: the typed text wrapped and scrolled to the cursor in
// the text modes, a key hint in the picker modes, a placeholder when empty.
#include <cstdint>
#include <string_view>

#include "terminal/frame.hpp"
#include "tui/state.hpp"

namespace zovane::cli::tui::render {

// Wraps at `width` columns (at least 1) and at line feeds; the cursor stands after the text.
InputLayout layout_input_lines(std::string_view text, std::uint16_t width);
void render_input_panel(platform::terminal::Frame& frame, App& app, Rect area, std::uint16_t text_width,
                        bool text_mode);

}  // namespace zovane::cli::tui::render
