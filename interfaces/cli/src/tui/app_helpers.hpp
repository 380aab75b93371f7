#pragma once
// Helpers many UI actions share: the UI log, the context estimate, history browsing, the input
// scroll, execution-mode cycling and thinking folds.
#include <cstddef>
#include <string_view>

#include "tui/state.hpp"

namespace zovane::cli::tui {

// One line "{time} [{kind}] {text on one line}" appended to `app.log_path`; failures ignored.
void log_event(const App& app, std::string_view kind, std::string_view text);
// A raw block "{time} [{kind}]\n{trimmed text}\n---\n" appended to the user tui.log.
void append_raw_log(std::string_view kind, std::string_view text);

// Rough token count of what the next task carries as context.
std::size_t current_context_token_estimate(const App& app);

void cycle_execution_mode(App& app);
void navigate_history_up(App& app);
void navigate_history_down(App& app);
void scroll_input_down(App& app);
bool input_on_last_visible_line(App& app);
// Inner width and height of the input panel as last drawn (each at least 1).
std::uint16_t input_text_width(const App& app);
std::uint16_t input_panel_height(const App& app);

// Folds (expand false) or unfolds one entry; true when it changed.
bool apply_thinking_fold_action(App& app, std::size_t index, bool expand);
void fold_all_thinking_details(App& app, bool expand);
void toggle_all_thinking_folds(App& app);

}  // namespace zovane::cli::tui
