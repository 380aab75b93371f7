#pragma once
// Drawing frames on a terminal.
//
// `Terminal::draw` hands a fresh (blank) back buffer to the callback, compares what it drew with
// the front buffer (what the screen shows) and writes only the cells that changed: cursor moves
// where the next changed cell is not where the cursor already stands, the fewest SGR changes
// between cells, all the bytes of a frame in one write. After the frame the colours are back at
// the terminal's defaults. The cursor is hidden while drawing and shown at the frame's cursor
// position when the callback set one. The first frame, and every frame after the size changed or
// `clear` was called, clears the screen and draws everything.
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include <unistd.h>

#include "terminal/buffer.hpp"
#include "terminal/frame.hpp"
#include "terminal/rect.hpp"

namespace zovane::platform::terminal {

// Where the frames go and how big the screen is.
class Backend {
public:
    virtual ~Backend() = default;
    virtual Size size() = 0;
    // All of `bytes`, as one write where the operating system allows; throws platform::Error.
    virtual void write(std::string_view bytes) = 0;
};

// A terminal on a file descriptor: size from TIOCGWINSZ, bytes through write(2).
class FdBackend : public Backend {
public:
    explicit FdBackend(int fd = STDOUT_FILENO) : fd_(fd) {}
    Size size() override;
    void write(std::string_view bytes) override;

private:
    int fd_;
};

struct CompletedFrame {
    Rect area;
    // Bytes written for this frame.
    std::size_t bytes = 0;
};

class Terminal {
public:
    // Over standard output.
    Terminal();
    explicit Terminal(std::unique_ptr<Backend> backend);

    // Draws one frame with `render(Frame&)`. Errors of the backend are thrown as platform::Error.
    template <class F>
    CompletedFrame draw(F&& render) {
        Frame& frame = begin_frame();
        std::forward<F>(render)(frame);
        return end_frame();
    }

    // The next frame clears the screen and draws every cell.
    void clear() { full_redraw_ = true; }
    // The size of the last frame.
    Size size() const { return front_.area().size(); }
    Backend& backend() { return *backend_; }
    // The bytes of the last frame, kept until the next one (tests and benchmarks look at them).
    std::string_view last_output() const { return out_; }

private:
    Frame& begin_frame();
    CompletedFrame end_frame();

    std::unique_ptr<Backend> backend_;
    Buffer front_;
    Buffer back_;
    std::optional<Frame> frame_;
    std::string out_;
    bool full_redraw_ = true;
    bool cursor_visible_ = true;  // unknown at start: assume shown so the first frame hides it
    std::optional<Position> cursor_at_;  // where the terminal's cursor stands, when known
};

}  // namespace zovane::platform::terminal
