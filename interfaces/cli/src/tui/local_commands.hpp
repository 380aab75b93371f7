#pragma once
// The slash lines the UI answers itself.
#include <string>

#include "tui/state.hpp"

namespace zovane::cli::tui {

// True when it took the line.
bool handle_local_command(App& app, const std::string& input);

}  // namespace zovane::cli::tui
