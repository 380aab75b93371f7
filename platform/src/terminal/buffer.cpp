/*
 * Fills and updates a grid of cells that share a fixed 24-byte layout. set_string does most of the
 * work: it walks the UTF-8 text and takes a fast path for printable ASCII. For other characters it
 * decodes and measures the width with char_width, skips columns left of the clip, and stops at the
 * right edge. Zero-width characters join the last cell written. Before each overwrite, unpair
 * blanks the other half of any wide character the write would split. set_line chains set_string
 * calls, passing each returned column on to the next span.
 */
#include "terminal/buffer.hpp"

#include <algorithm>
#include <cstring>
#include <type_traits>

#include "terminal/width.hpp"
#include "text.hpp"

namespace zovane::platform::terminal {

static_assert(sizeof(Cell) == 24);

// A cut backs up over UTF-8 continuation bytes (10xxxxxx): for 14 bytes with a 3-byte character at
// 11..13, bytes 13 and 12 are continuations, so the cut lands at 11.
void Cell::set_symbol(std::string_view s, std::uint8_t w) {
    if (s.size() > capacity) {
        std::size_t cut = capacity;
        while (cut > 0 && (static_cast<unsigned char>(s[cut]) & 0xC0) == 0x80) --cut;
        s = s.substr(0, cut);
    }
    if (!s.empty()) std::memcpy(symbol_bytes, s.data(), s.size());
    symbol_size = static_cast<std::uint8_t>(s.size());
    width = w;
}

Buffer::Buffer(Rect area) : area_(area), cells_(area.area()) {}

// Every frame starts here: copying blanks in doubling blocks runs at memcpy speed, several times
// faster than storing cell after cell.
static_assert(std::is_trivially_copyable_v<Cell>);
void Buffer::reset() {
    const std::size_t n = cells_.size();
    if (n == 0) return;
    // Each copy doubles the filled prefix. With n = 10 the copies are 1, 2 and 4 cells, then
    // min(8, 2) = 2, so the loop ends after four copies.
    cells_[0] = Cell{};
    for (std::size_t filled = 1; filled < n; filled *= 2)
        std::memcpy(&cells_[filled], &cells_[0], std::min(filled, n - filled) * sizeof(Cell));
}

void Buffer::resize(Rect area) {
    area_ = area;
    cells_.assign(area.area(), Cell{});
}

namespace {

// Appends a zero-width character to the cell when there is room.
void join(Cell& cell, std::string_view bytes) {
    // A mark that does not fit is dropped whole, never cut.
    if (cell.symbol_size + bytes.size() > Cell::capacity) return;
    std::memcpy(cell.symbol_bytes + cell.symbol_size, bytes.data(), bytes.size());
    cell.symbol_size = static_cast<std::uint8_t>(cell.symbol_size + bytes.size());
}

// The C0 range, DEL and the C1 range.
bool is_control(char32_t c) { return c < 0x20 || (c >= 0x7F && c < 0xA0); }

}  // namespace

std::uint16_t Buffer::set_string(std::uint16_t x, std::uint16_t y, std::string_view s, const Style& style,
                                 const Rect& clip) {
    const Rect c = clip.intersection(area_);
    // Nothing to write: the row is outside the clip, or x starts at or past its right edge.
    if (c.is_empty() || y < c.y || y >= c.bottom() || x >= c.right()) return x;
    int col = x;
    Cell* last = nullptr;  // the cell written last, where zero-width characters join
    for (std::size_t i = 0; i < s.size();) {
        const auto b0 = static_cast<unsigned char>(s[i]);
        // Requiring col >= c.x sends ASCII left of the clip through the general path, which only
        // counts its columns.
        if (b0 >= 0x20 && b0 < 0x7F && col >= c.x) {  // printable ASCII: the common case
            const auto cx = static_cast<std::uint16_t>(col);
            unpair(cx, y, 1);
            Cell& cell = at(cx, y);
            cell.symbol_bytes[0] = static_cast<char>(b0);
            cell.symbol_size = 1;
            cell.width = 1;
            cell.set_style(style);
            last = &cell;
            ++i;
            // At the right edge, non-ASCII zero-width marks that follow still join this cell; the
            // first ASCII byte or character with width ends the write.
            if (++col >= c.right()) {
                while (i < s.size() && static_cast<unsigned char>(s[i]) >= 0x80) {
                    const auto step = text::decode_utf8(s, i);
                    if (char_width(step.c) != 0 || !step.ok) break;
                    join(cell, s.substr(i, step.length));
                    i += step.length;
                }
                break;
            }
            continue;
        }
        char32_t ch;
        std::size_t len;
        if (b0 < 0x80) {
            ch = b0;
            len = 1;
        } else {
            const auto step = text::decode_utf8(s, i);
            ch = step.c;
            // For an ill-formed sequence, `i` has already moved past it, so the `i += len` below
            // adds 0 and the replacement bytes are drawn instead.
            len = step.ok ? step.length : 0;  // ill-formed: shown as U+FFFD
            if (!step.ok) i += step.length;
        }
        const std::string_view bytes = len ? s.substr(i, len) : std::string_view("\xEF\xBF\xBD");
        i += len;
        const int w = char_width(ch);
        if (w == 0) {
            // When nothing has been written yet, the mark joins the cell left of the start,
            // stepping back once more from a continuation cell to its wide head.
            if (!last && col > c.x && col <= c.right()) {
                Cell* prev = &at(static_cast<std::uint16_t>(col - 1), y);
                if (prev->is_continuation() && col - 2 >= c.x) prev = &at(static_cast<std::uint16_t>(col - 2), y);
                if (!prev->is_continuation()) last = prev;
            }
            if (last) join(*last, bytes);
            continue;
        }
        if (col < c.x) {  // left of the clip: the columns pass unseen
            col += w;
            // Only the columns of the wide character that fall inside the clip get the blank, so
            // its right half never appears alone.
            if (col > c.x) {  // a wide character cut by the left edge leaves a blank
                unpair(c.x, y, 1);
                Cell& cell = at(c.x, y);
                cell.set_symbol(" ", 1);
                cell.set_style(style);
            }
            last = nullptr;
            continue;
        }
        if (col + w > c.right()) {
            if (col < c.right()) {  // no room for the wide character: a blank where it would start
                unpair(static_cast<std::uint16_t>(col), y, 1);
                Cell& cell = at(static_cast<std::uint16_t>(col), y);
                cell.set_symbol(" ", 1);
                cell.set_style(style);
                ++col;
            }
            break;
        }
        const auto cx = static_cast<std::uint16_t>(col);
        unpair(cx, y, w);
        Cell& cell = at(cx, y);
        if (is_control(ch))
            cell.set_symbol(" ", 1);
        else
            cell.set_symbol(bytes, static_cast<std::uint8_t>(w));
        cell.set_style(style);
        // The continuation cell takes the head's colours and modifiers so both halves look alike;
        // its empty symbol with width 0 marks it.
        if (w == 2) {
            Cell& tail = at(static_cast<std::uint16_t>(cx + 1), y);
            tail.set_symbol({}, 0);
            tail.fg = cell.fg;
            tail.bg = cell.bg;
            tail.modifier = cell.modifier;
        }
        last = &cell;
        col += w;
        if (col >= c.right()) {
            // Marks after the last character still join it.
            while (i < s.size()) {
                const auto step = text::decode_utf8(s, i);
                if (char_width(step.c) != 0 || !step.ok) break;
                join(cell, s.substr(i, step.length));
                i += step.length;
            }
            break;
        }
    }
    return static_cast<std::uint16_t>(std::max(col, static_cast<int>(x)));
}

// Stops as soon as a span reaches the clip's right edge, so later spans are never measured.
std::uint16_t Buffer::set_line(std::uint16_t x, std::uint16_t y, const Line& line, const Rect& clip) {
    std::uint16_t col = x;
    for (const Span& span : line.spans) {
        col = set_string(col, y, span.content, line.style.patch(span.style), clip);
        if (col >= clip.right()) break;
    }
    return col;
}

void Buffer::set_style(const Rect& area, const Style& style) {
    // A default style changes no cell, so the loop is skipped.
    if (style == Style{}) return;
    const Rect r = area.intersection(area_);
    for (std::uint16_t y = r.y; y < r.bottom(); ++y)
        for (std::uint16_t x = r.x; x < r.right(); ++x) at(x, y).set_style(style);
}

// Unpairing at both edges blanks the outside halves of wide characters that straddle the area
// before the cells inside are reset.
void Buffer::clear(const Rect& area) {
    const Rect r = area.intersection(area_);
    if (r.is_empty()) return;
    for (std::uint16_t y = r.y; y < r.bottom(); ++y) {
        unpair(r.x, y, 1);
        unpair(static_cast<std::uint16_t>(r.right() - 1), y, 1);
        for (std::uint16_t x = r.x; x < r.right(); ++x) at(x, y).reset();
    }
}

void Buffer::set_symbol(std::uint16_t x, std::uint16_t y, std::string_view symbol, const Style& style) {
    if (!area_.contains({x, y})) return;
    // A clip two columns wide gives a width-2 symbol room; the earlier check keeps a position
    // outside the buffer from writing anything.
    set_string(x, y, symbol, style, Rect{x, y, 2, 1});
}

std::string Buffer::row_text(std::uint16_t y) const {
    std::string out;
    if (y < area_.y || y >= area_.bottom()) return out;
    // Continuation cells add their empty symbol, so a wide character appears once.
    for (std::uint16_t x = area_.x; x < area_.right(); ++x) out += at(x, y).symbol();
    return out;
}

}  // namespace zovane::platform::terminal
