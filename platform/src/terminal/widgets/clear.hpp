#pragma once
// Blanks an area (default colours, no modifiers), so that an overlay drawn next hides what was
// under it.
#include "terminal/buffer.hpp"
#include "terminal/rect.hpp"

namespace zovane::platform::terminal {

struct Clear {
    void render(Rect area, Buffer& buf) const { buf.clear(area); }
};

}  // namespace zovane::platform::terminal
