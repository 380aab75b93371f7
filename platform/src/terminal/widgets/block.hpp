#pragma once
// A box: optional borders on any side, plain or rounded corners, a title on the top row, and a
// style for its whole area. Widgets drawn inside it use `inner`.
#include <cstdint>

#include "terminal/buffer.hpp"
#include "terminal/rect.hpp"
#include "terminal/span.hpp"
#include "terminal/style.hpp"

namespace zovane::platform::terminal {

enum class Borders : std::uint8_t {
    None = 0,
    Top = 1 << 0,
    Right = 1 << 1,
    Bottom = 1 << 2,
    Left = 1 << 3,
    All = 0x0F,
};
constexpr Borders operator|(Borders a, Borders b) {
    return static_cast<Borders>(static_cast<std::uint8_t>(a) | static_cast<std::uint8_t>(b));
}
constexpr bool has(Borders set, Borders b) {
    return (static_cast<std::uint8_t>(set) & static_cast<std::uint8_t>(b)) != 0;
}

// Plain: ┌ ┐ └ ┘ │ ─; rounded: ╭ ╮ ╰ ╯ │ ─.
enum class BorderType : std::uint8_t { Plain, Rounded };

struct Block {
    Borders borders = Borders::None;
    BorderType border_type = BorderType::Plain;
    // Patched over `style` for the border cells.
    Style border_style;
    // Applied to every cell of the area first (the background of a panel).
    Style style;
    // Drawn on the top row from the first column inside the left border (or the area's first
    // column without one), clipped before the top-right corner: a title longer than that shows
    // only its beginning, and the corners stay. Empty: no title.
    Line title;
    // Patched over the border style for the title.
    Style title_style;

    // The area inside the borders; the top row is also taken by a title without a top border.
    Rect inner(Rect area) const;
    void render(Rect area, Buffer& buf) const;
};

}  // namespace zovane::platform::terminal
