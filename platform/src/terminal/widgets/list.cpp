/*
 * Draws the items into the buffer after clipping to it, drawing the optional block, shrinking to
 * the block's inner area and filling the list style. Before any row is drawn, the caller's
 * ListState is corrected and the new offset is written back, so the next render starts from it.
 */
#include "terminal/widgets/list.hpp"

#include <algorithm>

#include "terminal/width.hpp"

namespace zovane::platform::terminal {

void List::render(Rect area, Buffer& buf, ListState& state) const {
    area = area.intersection(buf.area());
    if (block) {
        block->render(area, buf);
        area = block->inner(area);
    }
    if (area.is_empty()) return;
    buf.set_style(area, style);
    if (items.empty()) {
        state.offset = 0;
        return;
    }
    const std::size_t height = area.height;
    // A selection past the end moves to the last item: 5 items with 9 selected becomes 4.
    if (state.selected && *state.selected >= items.size()) state.selected = items.size() - 1;
    std::size_t offset = std::min(state.offset, items.size() - 1);
    if (state.selected) {
        if (*state.selected < offset) offset = *state.selected;
        // Example: height 3, offset 2, selected 7: 7 >= 5, so the offset becomes 5 and rows 5 to 7
        // show.
        if (*state.selected >= offset + height) offset = *state.selected + 1 - height;
    }
    // No blank rows at the bottom while items are hidden above.
    if (items.size() >= height) offset = std::min(offset, items.size() - height);
    else offset = 0;
    state.offset = offset;

    const std::string blanks(display_width(highlight_symbol), ' ');
    for (std::size_t row = 0; row < height && offset + row < items.size(); ++row) {
        const std::size_t index = offset + row;
        const auto y = static_cast<std::uint16_t>(area.y + row);
        const bool highlighted = state.selected && *state.selected == index;
        const Rect line_area{area.x, y, area.width, 1};
        if (highlighted) buf.set_style(line_area, highlight_style);
        std::uint16_t x = area.x;
        if (!highlight_symbol.empty())
            x = buf.set_string(x, y, highlighted ? std::string_view(highlight_symbol) : std::string_view(blanks),
                               {}, line_area);
        buf.set_line(x, y, items[index], line_area);
        // Set again after the item is drawn, so it lies over whatever styles drawing the item gave
        // those cells.
        if (highlighted) buf.set_style(line_area, highlight_style);
    }
}

void List::render(Rect area, Buffer& buf) const {
    ListState state;
    render(area, buf, state);
}

}  // namespace zovane::platform::terminal
