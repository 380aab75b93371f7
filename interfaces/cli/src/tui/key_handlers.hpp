#pragma once
// The key map of the UI: every key press or repeat the event loop reads comes here.
#include "terminal/event.hpp"
#include "tui/state.hpp"

namespace zovane::cli::tui {

void handle_key(App& app, const platform::terminal::KeyEvent& key);
void handle_enter_key(App& app);
void handle_esc_key(App& app);
// Leaves the current mode for the normal one, emptying the input and the mode's lists.
void cancel_current_mode(App& app);
// A bracketed paste: appended to the input except in the list pickers.
void handle_paste(App& app, std::string text);

}  // namespace zovane::cli::tui
