#pragma once
// The only place the UI thread waits: draw when something changed, wait for input with a short
// time-out, handle it, and apply the workers' results.
#include "terminal/input.hpp"
#include "terminal/terminal.hpp"
#include "tui/state.hpp"

namespace zovane::cli::tui {

// Handles one event; true when the screen must be redrawn.
bool handle_event(App& app, platform::terminal::Event event);
// Until `quit_requested`; errors of drawing and reading are thrown.
void run_app(platform::terminal::Terminal& terminal, platform::terminal::EventReader& reader, App& app);

}  // namespace zovane::cli::tui
