#pragma once
// Setting the system clipboard: through `wl-copy` or `xclip` when one is on the PATH and its
// display is set, otherwise through the terminal itself (OSC 52, which tmux and most terminal
// emulators pass on). Reading the clipboard is not offered: mouse reporting stays off.
#include <string_view>

namespace zovane::cli::tui::clipboard {

// Throws platform::Error with the reason when no way is available or the helper failed.
void set_text(std::string_view text);

}  // namespace zovane::cli::tui::clipboard
