/*
 * Draws a bordered box into a Buffer and gives callers the area left inside it. render paints the
 * block style over the area, draws the chosen sides with plain or rounded symbols, puts corners
 * where two sides meet, and writes the title in the top row between the side borders. inner
 * returns the rectangle that remains, and it keeps the top row for a title even when there is no
 * top border.
 */
#include "terminal/widgets/block.hpp"

namespace zovane::platform::terminal {

namespace {

struct Symbols {
    const char* horizontal;
    const char* vertical;
    const char* top_left;
    const char* top_right;
    const char* bottom_left;
    const char* bottom_right;
};
constexpr Symbols plain{"─", "│", "┌", "┐", "└", "┘"};
constexpr Symbols rounded{"─", "│", "╭", "╮", "╰", "╯"};

}  // namespace

// With all borders, {0, 0, 10, 5} becomes {1, 1, 8, 3}. shrink stops at 0, so an area one column
// wide with both side borders ends up zero wide.
Rect Block::inner(Rect area) const {
    Rect r = area;
    auto shrink = [](std::uint16_t& v, std::uint16_t by) { v = v > by ? static_cast<std::uint16_t>(v - by) : 0; };
    // x moves only when there is width to take from, so it never passes the area's right edge.
    if (has(borders, Borders::Left) && r.width > 0) {
        ++r.x;
        shrink(r.width, 1);
    }
    if (has(borders, Borders::Right)) shrink(r.width, 1);
    if ((has(borders, Borders::Top) || !title.spans.empty()) && r.height > 0) {
        ++r.y;
        shrink(r.height, 1);
    }
    if (has(borders, Borders::Bottom)) shrink(r.height, 1);
    return r;
}

void Block::render(Rect area, Buffer& buf) const {
    // Clipping to the buffer and returning when empty keeps the `right() - 1` and `bottom() - 1`
    // below from going under the area.
    area = area.intersection(buf.area());
    if (area.is_empty()) return;
    buf.set_style(area, style);
    const Symbols& s = border_type == BorderType::Rounded ? rounded : plain;
    const Style bs = style.patch(border_style);
    const std::uint16_t l = area.x;
    const std::uint16_t r = static_cast<std::uint16_t>(area.right() - 1);
    const std::uint16_t t = area.y;
    const std::uint16_t b = static_cast<std::uint16_t>(area.bottom() - 1);
    const bool top = has(borders, Borders::Top);
    const bool bottom = has(borders, Borders::Bottom);
    const bool left = has(borders, Borders::Left);
    const bool right = has(borders, Borders::Right);
    // The sides are drawn first and the corners overwrite their ends afterwards.
    if (top || bottom)
        for (std::uint16_t x = l; x <= r; ++x) {
            if (top) buf.set_symbol(x, t, s.horizontal, bs);
            if (bottom) buf.set_symbol(x, b, s.horizontal, bs);
        }
    if (left || right)
        for (std::uint16_t y = t; y <= b; ++y) {
            if (left) buf.set_symbol(l, y, s.vertical, bs);
            if (right) buf.set_symbol(r, y, s.vertical, bs);
        }
    if (top && left) buf.set_symbol(l, t, s.top_left, bs);
    if (top && right) buf.set_symbol(r, t, s.top_right, bs);
    if (bottom && left) buf.set_symbol(l, b, s.bottom_left, bs);
    if (bottom && right) buf.set_symbol(r, b, s.bottom_right, bs);

    if (title.spans.empty()) return;
    // The title lies between the side borders: for columns 0 to 9 with both sides, that is from 1
    // to 9, eight columns.
    const std::uint16_t from = left ? static_cast<std::uint16_t>(l + 1) : l;
    const std::uint16_t to = right ? r : static_cast<std::uint16_t>(r + 1);
    if (to <= from) return;
    Line shown = title;
    // The layers, from the bottom: the block style, the border style, title_style, then the line's
    // own style.
    shown.style = bs.patch(title_style).patch(title.style);
    // The title is clipped to this one-row rectangle.
    buf.set_line(from, t, shown, Rect{from, t, static_cast<std::uint16_t>(to - from), 1});
}

}  // namespace zovane::platform::terminal
