#pragma once
// /config: the settings command's text with arguments, else the settings modal (list, choice
// picker, number input) over one scope of config.json.
#include <string_view>

#include "cmd/config/mod.hpp"
#include "tui/state.hpp"

namespace zovane::cli::tui {

void config_command(App& app, std::string_view line);
// Rebuilds the modal's rows for the shown scope; read failures are thrown.
void reload_config_items(App& app);
// What the scope column shows: "true"/"false", the number, the text, or "未设置".
std::string config_scope_value_text(const cmd::config::ConfigOverrides& scope, std::string_view key);
// Enter in the settings list, in the choice picker and in the number input.
void confirm_config_entry(App& app);
void confirm_config_choice(App& app);
void finish_config_number_input(App& app);

}  // namespace zovane::cli::tui
