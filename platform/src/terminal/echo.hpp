#pragma once
// The little the line-mode front ends need of the terminal: whether standard input is one, and
// reading a secret without showing it.
#include <memory>

struct termios;

namespace zovane::platform::terminal {

bool stdin_is_terminal();

// While alive, characters typed on the terminal at standard input are not echoed (line editing
// stays on, and the line feed of Enter is still shown). Does nothing when standard input is not
// a terminal. Restores the previous settings when it ends.
class ScopedNoEcho {
public:
    ScopedNoEcho();
    ~ScopedNoEcho();
    ScopedNoEcho(const ScopedNoEcho&) = delete;
    ScopedNoEcho& operator=(const ScopedNoEcho&) = delete;

    // True when echo was actually switched off.
    bool active() const { return saved_ != nullptr; }

private:
    std::unique_ptr<::termios> saved_;
};

}  // namespace zovane::platform::terminal
