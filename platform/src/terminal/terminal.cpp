/*
 * Turns the difference between two cell buffers into terminal output. begin_frame sizes both
 * buffers to the backend, blanks the back one and hands out a Frame over it; end_frame walks the
 * back buffer row by row and, for each cell that differs from the front buffer, emits a cursor
 * move, an SGR change and the symbol bytes. It also settles whether the cursor is shown, sends
 * everything in one backend write and swaps the buffers, so the front one holds what the screen
 * shows. The helpers keep the output short by choosing between relative and absolute moves and
 * between incremental and reset-based colour changes.
 */
#include "terminal/terminal.hpp"

#include <cstring>

#include "terminal/session.hpp"

namespace zovane::platform::terminal {

Size FdBackend::size() { return terminal_size(fd_); }

void FdBackend::write(std::string_view bytes) { write_all(fd_, bytes); }

namespace {

// Fills digits from the right. Ten places hold any 32-bit unsigned value, and the do-while writes
// "0" for zero.
void append_number(std::string& out, unsigned v) {
    char digits[10];
    int n = 10;
    do {
        digits[--n] = static_cast<char>('0' + v % 10);
        v /= 10;
    } while (v != 0);
    out.append(digits + n, static_cast<std::size_t>(10 - n));
}

// The colours and modifiers the terminal writes with.
struct Pen {
    // Resolved colours with no optional parts; a default Pen is the terminal's own colours with no
    // modifiers.
    Color fg;
    Color bg;
    Modifier modifier = Modifier::None;
    bool operator==(const Pen&) const = default;
};

// For example, Color::rgb(255, 0, 16) as foreground appends "38;2;255;0;16", and a default
// background appends "49".
void append_color(std::string& out, const Color& c, bool foreground) {
    switch (c.kind) {
    case Color::Kind::Default: out += foreground ? "39" : "49"; break;
    case Color::Kind::Black: out += foreground ? "30" : "40"; break;
    case Color::Kind::Rgb:
        out += foreground ? "38;2;" : "48;2;";
        append_number(out, c.r);
        out += ';';
        append_number(out, c.g);
        out += ';';
        append_number(out, c.b);
        break;
    }
}

void append_param(std::string& out, std::string_view p) {
    if (!out.empty()) out += ';';
    out += p;
}

struct ModifierCode {
    Modifier modifier;
    const char* on;
    const char* off;
};
// Bold and dim share the off code 22, which delta_params treats as a special case.
constexpr ModifierCode modifier_codes[] = {
    {Modifier::Bold, "1", "22"},     {Modifier::Dim, "2", "22"},       {Modifier::Italic, "3", "23"},
    {Modifier::Underlined, "4", "24"}, {Modifier::Reversed, "7", "27"},
};

// The parameters that take the terminal from `from` to `to` without a reset.
std::string delta_params(const Pen& from, const Pen& to) {
    std::string p;
    // `keep` tracks what remains on after the off codes. 22 also clears a dim that stays wanted,
    // so going from Bold|Dim to Dim gives "22;2".
    Modifier keep = from.modifier;
    const Modifier removed = from.modifier & ~to.modifier;
    // 22 ends bold and dim together.
    if (has(removed, Modifier::Bold) || has(removed, Modifier::Dim)) {
        append_param(p, "22");
        keep = keep & ~(Modifier::Bold | Modifier::Dim);
    }
    for (const auto& code : modifier_codes) {
        if (code.modifier == Modifier::Bold || code.modifier == Modifier::Dim) continue;
        if (has(removed, code.modifier)) {
            append_param(p, code.off);
            keep = keep & ~code.modifier;
        }
    }
    for (const auto& code : modifier_codes)
        if (has(to.modifier, code.modifier) && !has(keep, code.modifier)) append_param(p, code.on);
    if (!(from.fg == to.fg)) {
        if (!p.empty()) p += ';';
        append_color(p, to.fg, true);
    }
    if (!(from.bg == to.bg)) {
        if (!p.empty()) p += ';';
        append_color(p, to.bg, false);
    }
    return p;
}

// The parameters after a reset.
std::string reset_params(const Pen& to) {
    // "0" clears everything, so every wanted modifier and every non-default colour is sent again.
    std::string p = "0";
    for (const auto& code : modifier_codes)
        if (has(to.modifier, code.modifier)) append_param(p, code.on);
    if (to.fg.kind != Color::Kind::Default) {
        p += ';';
        append_color(p, to.fg, true);
    }
    if (to.bg.kind != Color::Kind::Default) {
        p += ';';
        append_color(p, to.bg, false);
    }
    return p;
}

// Of the two, the shorter is used, and ties go to the delta. From Bold|Italic|Underlined to a
// default pen, the delta "22;23;24" loses to the reset "0".
void change_pen(std::string& out, Pen& pen, const Pen& to) {
    if (pen == to) return;
    const std::string delta = delta_params(pen, to);
    const std::string reset = reset_params(to);
    out += "\x1b[";
    out += delta.size() <= reset.size() ? delta : reset;
    out += 'm';
    pen = to;
}

// The shortest of the moves that put the cursor at `to`.
void move_cursor(std::string& out, const std::optional<Position>& from, Position to) {
    // The absolute move leaves out the column when it is 0, since the column then defaults to 1.
    // From (10, 3) to (12, 3) the absolute "\x1b[4;13H" is 7 bytes and the relative "\x1b[2C" is
    // 4, so the relative move is used.
    if (from && *from == to) return;
    std::string best = "\x1b[";
    append_number(best, to.y + 1u);
    if (to.x != 0) {
        best += ';';
        append_number(best, to.x + 1u);
    }
    best += 'H';
    if (from && from->y == to.y) {
        std::string rel = "\x1b[";
        const int dx = int{to.x} - int{from->x};
        if (dx == 0) return;
        const unsigned n = static_cast<unsigned>(dx > 0 ? dx : -dx);
        // A count of 1 is the default and is left out.
        if (n != 1) append_number(rel, n);
        rel += dx > 0 ? 'C' : 'D';
        if (rel.size() < best.size()) best = std::move(rel);
    } else if (from && from->x == to.x) {
        std::string rel = "\x1b[";
        const int dy = int{to.y} - int{from->y};
        const unsigned n = static_cast<unsigned>(dy > 0 ? dy : -dy);
        if (n != 1) append_number(rel, n);
        rel += dy > 0 ? 'B' : 'A';
        if (rel.size() < best.size()) best = std::move(rel);
    }
    out += best;
}

}  // namespace

Terminal::Terminal() : Terminal(std::make_unique<FdBackend>(STDOUT_FILENO)) {}

Terminal::Terminal(std::unique_ptr<Backend> backend) : backend_(std::move(backend)) {}

// A size change resizes both buffers and forces a full redraw; otherwise only the back buffer is
// blanked.
Frame& Terminal::begin_frame() {
    const Size s = backend_->size();
    const Rect area{0, 0, s.width, s.height};
    if (area != front_.area()) {
        front_.resize(area);
        back_.resize(area);
        full_redraw_ = true;
    } else {
        back_.reset();
    }
    frame_.emplace(back_);
    return *frame_;
}

CompletedFrame Terminal::end_frame() {
    out_.clear();
    Pen pen;  // every frame leaves the terminal at the default colours
    if (full_redraw_) {
        // The front buffer is blanked to match the cleared screen, so every non-blank cell of the
        // back buffer differs and gets drawn. The cursor's place becomes unknown.
        out_ += "\x1b[0m\x1b[2J";
        front_.reset();
        cursor_at_.reset();
    }
    const Rect area = back_.area();
    bool hidden_for_drawing = false;
    for (std::uint16_t y = area.y; y < area.bottom(); ++y) {
        // Rows whose bytes are the same hold the same cells: skipped without looking at each.
        if (area.width > 0 &&
            std::memcmp(&back_.at(area.x, y), &front_.at(area.x, y), sizeof(Cell) * area.width) == 0)
            continue;
        for (std::uint16_t x = area.x; x < area.right(); ++x) {
            const Cell& next = back_.at(x, y);
            // A continuation cell is covered by the wide symbol to its left, which was written
            // already.
            if (next.is_continuation() || next == front_.at(x, y)) continue;
            // The cursor is hidden at most once per frame, and only when it is visible.
            if (cursor_visible_ && !hidden_for_drawing) {
                out_ += hide_cursor_sequence;
                hidden_for_drawing = true;
            }
            move_cursor(out_, cursor_at_, {x, y});
            const Pen want{next.fg, next.bg, next.modifier};
            if (!(pen == want)) change_pen(out_, pen, want);
            if (next.symbol_size == 1)
                out_.push_back(next.symbol_bytes[0]);
            else
                out_.append(next.symbol_bytes, next.symbol_size);
            // For example, a width-2 symbol at column 5 leaves the cursor at column 7.
            const unsigned after = x + unsigned{next.width};
            // At the last column the terminal holds the cursor there with a wrap pending: its place
            // is not one we can count on.
            if (after >= area.right())
                cursor_at_.reset();
            else
                cursor_at_ = Position{static_cast<std::uint16_t>(after), y};
        }
    }
    // Ends the frame at the default pen, which the next frame's `pen` assumes.
    if (!(pen == Pen{})) out_ += "\x1b[0m";
    const std::optional<Position>& wanted = frame_->cursor_position();
    if (wanted && area.contains(*wanted)) {
        move_cursor(out_, cursor_at_, *wanted);
        cursor_at_ = *wanted;
        // The show sequence is needed when the cursor was hidden before the frame or for drawing.
        if (!cursor_visible_ || hidden_for_drawing) out_ += show_cursor_sequence;
        cursor_visible_ = true;
    } else if (cursor_visible_ && !hidden_for_drawing) {
        out_ += hide_cursor_sequence;
        cursor_visible_ = false;
    } else if (hidden_for_drawing) {
        // The cursor was hidden for drawing and there is no place to show it, so it stays hidden.
        cursor_visible_ = false;
    }
    if (!out_.empty()) {
        try {
            backend_->write(out_);
        } catch (...) {
            full_redraw_ = true;  // the screen now shows some of this frame: start afresh
            frame_.reset();
            throw;
        }
    }
    // After the swap the front buffer holds what the screen shows. The old front buffer becomes
    // the back one and is blanked or resized in the next begin_frame.
    std::swap(front_, back_);
    full_redraw_ = false;
    frame_.reset();
    return {front_.area(), out_.size()};
}

}  // namespace zovane::platform::terminal
