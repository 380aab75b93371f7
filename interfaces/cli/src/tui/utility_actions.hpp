#pragma once
// The thin slash commands: views forwarded to the command modules, the tool list, the usage
// table, the hooks overview, /add-dir, /insight, themes and the help text.
#include <cstddef>
#include <string>
#include <string_view>

#include "tui/state.hpp"

namespace zovane::cli::tui {

// The views that only read local files answer at once on the UI thread.
void ide_command(App& app, std::string_view line);
void vim_command(App& app, std::string_view line);
void diff_command(App& app, std::string_view line);
void wiki_command(App& app, std::string_view line);
void memory_command(App& app, std::string_view line);
void prompt_command(App& app, std::string_view line);
void outstyle_command(App& app, std::string_view line);
void keybindings_command(App& app);
// These two probe MCP servers over the network: they run on a worker, with the spinner.
void status_command(App& app);
void doctor_command(App& app);

void tools_command(App& app);
void show_usage_stats(App& app);
void hooks_command(App& app);
void add_dir_command(App& app, std::string_view line);
void insight_command(App& app);

void theme_command(App& app, std::string_view line);
void apply_theme_by_name(App& app, std::string_view name);
void confirm_theme_selection(App& app);

// At most `max` characters: longer texts keep max-1 characters and "~" (no mark when max < 2).
std::string truncate_label(std::string_view text, std::size_t max);

std::string help_text();
std::string tools_text();
std::string usage_stats_text(const App& app);
std::string hooks_text();

}  // namespace zovane::cli::tui
