#pragma once
// The shutdown summary, the display name of the model in use and the per-model thinking switch.
#include <string>

#include "tui/state.hpp"

namespace zovane::cli::tui {

std::string shutdown_summary(const App& app);
// "{provider}:{model}", or "内置执行" without a current provider.
std::string current_model_name(const App& app);
// The model rule's thinking flag in the project config.json, read afresh; false on any failure.
bool current_thinking_enabled(const App& app);
// Ctrl+T.
void toggle_thinking_feature(App& app);

}  // namespace zovane::cli::tui
