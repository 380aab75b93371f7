#pragma once
// Providers and models from the UI: /login (name and URL, then the key), /connect (presets),
// the provider picker (switch, rename, remove), the model picker, /provider-rename,
// /provider-remove and /profile. Everything that may touch the network runs on a worker.
#include <string_view>
#include <vector>

#include "tui/state.hpp"

namespace zovane::cli::tui {

void start_login(App& app);
void finish_login_name_input(App& app);  // Enter in mode 1
void finish_login_key_input(App& app);   // Enter in mode 2
void open_provider_picker(App& app);
void confirm_provider_picker(App& app);  // Enter in mode 3
void finish_provider_rename(App& app);   // Enter in mode 4
void open_model_picker(App& app);
void confirm_model_picker(App& app);     // Enter in mode 5
void rename_provider_command(App& app, std::string_view line);
void remove_provider_command(App& app, std::string_view line);
void connect_provider_command(App& app, std::string_view line);
void confirm_connect_picker(App& app);   // Enter in mode 7
void finish_connect_key_input(App& app); // Enter in mode 8
// Stores a provider through the login worker; a key the provider needs but lacks is refused
// before any connection.
void save_connect_provider(App& app, const std::string& name, const std::string& base_url, const std::string& api_key);
void spawn_switch_provider_task(App& app, const std::string& name);
void profile_command(App& app, std::string_view line);

// Enter in the provider modes 1 to 5 (login name and URL, login key, provider picker, rename,
// model picker).
void submit_provider_mode_input(App& app);

// The numbered presets of "/connect <n> [key]", 1 to 5.
std::vector<ConnectPreset> numbered_connect_presets();

}  // namespace zovane::cli::tui

