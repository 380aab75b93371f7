/*
 * Turns each line into rows of pieces and wraps them when asked; each piece is a view into a
 * span's text with the line style patched by the span style. Render then draws the rows from
 * `scroll` down to the area's bottom. row_count runs the same layout, so a caller sizing its
 * scrolling counts exactly the rows render would draw. Pieces point into the Paragraph's spans and
 * live only during one call.
 */
#include "terminal/widgets/paragraph.hpp"

#include "terminal/width.hpp"
#include "text.hpp"

namespace zovane::platform::terminal {

namespace {

struct Piece {
    std::string_view text;
    Style style;
};
using Row = std::vector<Piece>;

// The rows of `line` at `width` columns, measured as the buffer draws them.
void wrap_line(const Line& line, std::uint16_t width, bool trim, std::vector<Row>& rows) {
    Row row;
    std::size_t used = 0;
    bool continuation = false;
    for (const Span& span : line.spans) {
        const Style style = line.style.patch(span.style);
        const std::string_view s = span.content;
        std::size_t piece_start = 0;
        std::size_t i = 0;
        auto close_piece = [&](std::size_t end) {
            if (end > piece_start) row.push_back({s.substr(piece_start, end - piece_start), style});
        };
        while (i < s.size()) {
            const auto step = text::decode_utf8(s, i);
            const auto w = static_cast<std::size_t>(char_width(step.c));
            // A row breaks only before a character with width, and only when the row already holds
            // something. So a character wider than the area gets a row of its own instead of
            // looping, and a zero-width character stays with the cell before it.
            if (w > 0 && used > 0 && used + w > width) {
                close_piece(i);
                rows.push_back(std::move(row));
                row.clear();
                used = 0;
                continuation = true;
                piece_start = i;
            }
            // Example: width 2, "ab cd": the space breaks the row after "ab" and starts the
            // continuation row, where it is dropped, giving "ab" and "cd".
            if (trim && continuation && used == 0 && step.c == U' ') {
                i += step.length;
                piece_start = i;
                continue;
            }
            used += w;
            i += step.length;
        }
        close_piece(s.size());
    }
    // Pushed even when empty, so an empty line still takes one row.
    rows.push_back(std::move(row));
}

std::vector<Row> layout_rows(const Paragraph& p, std::uint16_t width) {
    std::vector<Row> rows;
    rows.reserve(p.lines.size());
    for (const Line& line : p.lines) {
        if (p.wrap && width > 0) {
            wrap_line(line, width, p.wrap->trim, rows);
            continue;
        }
        Row row;
        for (const Span& span : line.spans) row.push_back({span.content, line.style.patch(span.style)});
        rows.push_back(std::move(row));
    }
    return rows;
}

}  // namespace

std::size_t Paragraph::row_count(std::uint16_t width) const { return layout_rows(*this, width).size(); }

void Paragraph::render(Rect area, Buffer& buf) const {
    area = area.intersection(buf.area());
    if (block) {
        block->render(area, buf);
        area = block->inner(area);
    }
    if (area.is_empty()) return;
    buf.set_style(area, style);
    const auto rows = layout_rows(*this, area.width);
    std::uint16_t y = area.y;
    for (std::size_t r = scroll; r < rows.size() && y < area.bottom(); ++r, ++y) {
        std::uint16_t x = area.x;
        for (const Piece& piece : rows[r]) {
            x = buf.set_string(x, y, piece.text, piece.style, area);
            if (x >= area.right()) break;
        }
    }
}

}  // namespace zovane::platform::terminal
