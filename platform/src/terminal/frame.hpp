#pragma once
// One frame being drawn: the whole screen's area, the buffer the widgets render into, and where
// the terminal cursor is to stand afterwards.
#include <optional>
#include <utility>

#include "terminal/buffer.hpp"
#include "terminal/rect.hpp"

namespace zovane::platform::terminal {

// Anything that draws itself into an area of a buffer.
template <class W>
concept Widget = requires(const W& w, Rect area, Buffer& buf) { w.render(area, buf); };
// A widget that also reads or updates a state kept by its caller (a list's scroll offset).
template <class W, class S>
concept StatefulWidget = requires(const W& w, Rect area, Buffer& buf, S& state) { w.render(area, buf, state); };

class Frame {
public:
    explicit Frame(Buffer& buffer) : buffer_(buffer) {}

    // The whole screen.
    Rect area() const { return buffer_.area(); }
    Buffer& buffer() { return buffer_; }

    template <Widget W>
    void render_widget(const W& widget, Rect area) {
        widget.render(area.intersection(buffer_.area()), buffer_);
    }
    template <class W, class S>
        requires StatefulWidget<W, S>
    void render_stateful_widget(const W& widget, Rect area, S& state) {
        widget.render(area.intersection(buffer_.area()), buffer_, state);
    }

    // Shows the terminal cursor at `p` after this frame; without a call it stays hidden.
    void set_cursor_position(Position p) { cursor_ = p; }
    const std::optional<Position>& cursor_position() const { return cursor_; }

private:
    Buffer& buffer_;
    std::optional<Position> cursor_;
};

}  // namespace zovane::platform::terminal
