#pragma once
// Actions behind the pickers, modals and editing keys of the command set: the palette's filter
// and confirmation, provider, model, theme, connect, task, checkpoint, settings and optimisation
// steps. They belong to the command modules; the key map calls them through here.
#include "tui/state.hpp"

namespace zovane::cli::tui {

void filter_level1_commands(App& app);
void filter_sub_commands(App& app);
void confirm_level1_selection(App& app);
void confirm_sub_selection(App& app);
// Enter in the modes whose action belongs to a command module: 6, 7, 8, 13, 15, 18, 19, 23
// (3, 4 and 5 go through send_message).
void confirm_command_mode(App& app);
// Ctrl+A, Ctrl+Z, r and d in the provider picker, Tab in the settings list.
void start_input_optimization(App& app);
void undo_last_input_optimization(App& app);
void start_provider_rename(App& app);
void remove_selected_provider(App& app);
void toggle_config_scope(App& app);

}  // namespace zovane::cli::tui
