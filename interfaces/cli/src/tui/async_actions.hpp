#pragma once
// Applying what the worker threads sent, on the UI thread, in arrival order.
#include "tui/state.hpp"

namespace zovane::cli::tui {

void apply_async_result(App& app, AsyncResult result);
// Takes every waiting result; true when at least one was taken.
bool drain_results(App& app);

}  // namespace zovane::cli::tui
