#pragma once
// A grid of cells: what one frame shows.
//
// A cell holds one character, or a character followed by the zero-width characters (combining
// marks) that joined it, with its colours and modifiers. A wide character takes two cells: its
// own, of width 2, and a continuation cell of width 0 after it. The buffer keeps that pairing
// intact: overwriting either half of a wide character blanks the other half.
//
// Writing text (`set_string`, `set_span`, `set_line`):
// - every write is clipped to the rectangle it is given and to the buffer;
// - a wide character that does not fit before the right edge of the clip leaves a blank in the
//   column it would have started in, and the write ends there;
// - a zero-width character joins the cell written just before it; at the start of a write it joins
//   the cell left of the write position when that lies inside the clip, otherwise it is dropped;
//   marks beyond the room of a cell (`Cell::capacity` bytes) are dropped;
// - a control character is drawn as one blank cell;
// - the written cells take the text's style patched over their current style (see `Style`).
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "terminal/rect.hpp"
#include "terminal/span.hpp"
#include "terminal/style.hpp"

namespace zovane::platform::terminal {

// 24 bytes: a frame is reset, filled and compared cell by cell, so its size is the cost of a frame.
struct alignas(8) Cell {
    static constexpr std::size_t capacity = 13;

    char symbol_bytes[capacity] = {' '};
    std::uint8_t symbol_size = 1;
    // 1 or 2 for a cell that holds a character, 0 for the second half of a wide character.
    std::uint8_t width = 1;
    Color fg;
    Color bg;
    Modifier modifier = Modifier::None;

    // The UTF-8 text the cell shows; empty for a continuation cell.
    std::string_view symbol() const { return {symbol_bytes, symbol_size}; }
    bool is_continuation() const { return width == 0; }

    // Replaces the text (cut to `capacity` bytes at a character boundary) and its width.
    void set_symbol(std::string_view s, std::uint8_t w);
    // A blank in the default colours, no modifiers.
    void reset() { *this = Cell{}; }
    void set_style(const Style& s) {
        if (s.fg) fg = *s.fg;
        if (s.bg) bg = *s.bg;
        modifier = (modifier & ~s.sub_modifier) | s.add_modifier;
    }
    Style style() const { return {.fg = fg, .bg = bg, .add_modifier = modifier, .sub_modifier = ~modifier}; }

    friend bool operator==(const Cell& a, const Cell& b) {
        if (a.symbol_size != b.symbol_size || a.width != b.width || !(a.fg == b.fg) || !(a.bg == b.bg) ||
            a.modifier != b.modifier)
            return false;
        if (a.symbol_size == 1) return a.symbol_bytes[0] == b.symbol_bytes[0];
        return std::memcmp(a.symbol_bytes, b.symbol_bytes, a.symbol_size) == 0;
    }
};

class Buffer {
public:
    Buffer() = default;
    // A buffer of blank cells covering `area`.
    explicit Buffer(Rect area);

    Rect area() const { return area_; }
    // The cell at absolute column x, row y, which must lie inside `area()`.
    Cell& at(std::uint16_t x, std::uint16_t y) { return cells_[index(x, y)]; }
    const Cell& at(std::uint16_t x, std::uint16_t y) const { return cells_[index(x, y)]; }
    const std::vector<Cell>& cells() const { return cells_; }

    // Every cell blank again.
    void reset();
    // A blank buffer covering `area`.
    void resize(Rect area);

    // Writes `text` from column x, row y (see the rules above) and returns the column after the
    // last cell written (x itself when nothing was).
    std::uint16_t set_string(std::uint16_t x, std::uint16_t y, std::string_view text, const Style& style,
                             const Rect& clip);
    std::uint16_t set_string(std::uint16_t x, std::uint16_t y, std::string_view text, const Style& style) {
        return set_string(x, y, text, style, area_);
    }
    std::uint16_t set_span(std::uint16_t x, std::uint16_t y, const Span& span, const Rect& clip) {
        return set_string(x, y, span.content, span.style, clip);
    }
    // The spans one after another, each in the line's style patched by its own.
    std::uint16_t set_line(std::uint16_t x, std::uint16_t y, const Line& line, const Rect& clip);

    // Applies `style` to every cell of `area` (clipped to the buffer) without touching the text.
    void set_style(const Rect& area, const Style& style);
    // Every cell of `area` (clipped) blank in the default colours.
    void clear(const Rect& area);
    // Puts `symbol` (one character of width 1 or 2) at one cell, keeping wide pairs intact; the
    // borders of blocks and the scrollbar are drawn with it.
    void set_symbol(std::uint16_t x, std::uint16_t y, std::string_view symbol, const Style& style);

    // The text of row y inside `area()`, continuation cells left out; for tests and diagnostics.
    std::string row_text(std::uint16_t y) const;

private:
    std::size_t index(std::uint16_t x, std::uint16_t y) const {
        return std::size_t{static_cast<std::uint16_t>(y - area_.y)} * area_.width +
               static_cast<std::uint16_t>(x - area_.x);
    }
    // Prepares cell (x, y) to be overwritten by a character of width w: blanks the halves of any
    // wide character that the write would break.
    void unpair(std::uint16_t x, std::uint16_t y, int w) {
        Cell* row = &cells_[index(area_.x, y)];
        const int i = x - area_.x;
        // The new character covers [x, x + w): a wide character reaching into that range from
        // either side would be left with one half.
        if (row[i].width == 0 && i > 0) row[i - 1].set_symbol(" ", 1);
        const int last = i + (w > 1 ? w : 1) - 1;
        if (last + 1 < area_.width && row[last].width == 2) row[last + 1].set_symbol(" ", 1);
    }

    Rect area_;
    std::vector<Cell> cells_;
};

}  // namespace zovane::platform::terminal
