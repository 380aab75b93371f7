#pragma once
// Enter in the input modes 0 to 5: what the typed text is and where it goes.
#include "tui/state.hpp"

namespace zovane::cli::tui {

void send_message(App& app);

}  // namespace zovane::cli::tui
