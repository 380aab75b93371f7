#pragma once
// A list of one-row items with one highlighted (selected) row, scrolled by an offset that the
// caller keeps in a ListState.
//
// Rendering moves the offset as little as needed to show the selected row: up to it when it lies
// above, so that it is the last row when it lies below; the offset is also limited so that no
// blank rows are left at the bottom while items are hidden above. The selected row is drawn in
// `highlight_style` across the whole width, after `highlight_symbol`; the other rows get as many
// blanks as the symbol is wide, so the items stay aligned.
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "terminal/buffer.hpp"
#include "terminal/rect.hpp"
#include "terminal/span.hpp"
#include "terminal/style.hpp"
#include "terminal/widgets/block.hpp"

namespace zovane::platform::terminal {

struct ListState {
    std::optional<std::size_t> selected;
    std::size_t offset = 0;
};

struct List {
    std::vector<Line> items;
    std::optional<Block> block;
    Style style;
    Style highlight_style;
    std::string highlight_symbol;

    void render(Rect area, Buffer& buf, ListState& state) const;
    // Without a selection, from the first item.
    void render(Rect area, Buffer& buf) const;
};

}  // namespace zovane::platform::terminal
