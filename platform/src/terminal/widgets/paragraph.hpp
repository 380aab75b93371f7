#pragma once
// Lines of styled text in an area, optionally in a block, optionally wrapped, scrolled by rows.
//
// Without wrapping every line is one row and is cut at the right edge. With wrapping a line that
// is wider than the area continues on the next rows: rows break between characters, never inside
// one, as soon as the next character would not fit (a character wider than the whole area still
// gets a row of its own). With `trim` the blanks (U+0020) that would begin a continuation row are
// dropped, so a break at a space does not indent the next row; the first row of every line keeps
// its leading blanks, and blanks inside a row are always kept.
// `scroll` skips that many rows (after wrapping) from the top.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "terminal/buffer.hpp"
#include "terminal/rect.hpp"
#include "terminal/span.hpp"
#include "terminal/style.hpp"
#include "terminal/widgets/block.hpp"

namespace zovane::platform::terminal {

struct Wrap {
    bool trim = true;
};

struct Paragraph {
    std::vector<Line> lines;
    std::optional<Block> block;
    // Applied to the whole text area first (after the block), under every line.
    Style style;
    std::optional<Wrap> wrap;
    std::uint16_t scroll = 0;

    // Rows the lines take at `width` columns (one per line without wrapping).
    std::size_t row_count(std::uint16_t width) const;
    void render(Rect area, Buffer& buf) const;
};

}  // namespace zovane::platform::terminal
