#pragma once
// The execution mode: /mode, Alt+M and the mode selector.
#include <string>
#include <string_view>

#include "tui/state.hpp"

namespace zovane::cli::tui {

// "build", "plan", anything else yolo; stored as the user's default.
void apply_execution_mode(App& app, std::string_view name);
// /mode [plan|build|yolo]
void mode_command(App& app, std::string_view command);

}  // namespace zovane::cli::tui
