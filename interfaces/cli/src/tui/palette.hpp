#pragma once
// The command palette: narrowing the slash-command table as the user types, and completing the
// input line from the highlighted row. Nothing runs from here; Enter in the normal input does.
#include <string_view>

#include "tui/state.hpp"

namespace zovane::cli::tui {

// Whether the characters of `pattern` occur in `text` in order (a greedy subsequence test on
// Unicode scalar values; no case folding).
bool fuzzy_match(std::string_view pattern, std::string_view text);

}  // namespace zovane::cli::tui
