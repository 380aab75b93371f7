#pragma once
// Adding, choosing, renaming and removing providers and choosing the default model.
#include <string>

#include "tui/state.hpp"

namespace zovane::cli::tui {

void start_login(App& app);            // "/login"
void open_provider_picker(App& app);   // "/providers"
void open_model_picker(App& app);      // "/models", and after a login or connect
void rename_provider_command(App& app, const std::string& input);  // "/provider-rename ..."
void remove_provider_command(App& app, const std::string& input);  // "/provider-remove ..."
// Enter in the login name and base URL, login key, provider picker, provider rename and model
// picker modes (1 to 5).
void submit_provider_mode_input(App& app);

}  // namespace zovane::cli::tui
