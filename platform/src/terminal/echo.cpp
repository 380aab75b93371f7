/*
 * Switches off echo of typed characters on a terminal at standard input and keeps the old
 * settings. saved_ is set only after tcsetattr succeeds, so the destructor restores only what it
 * changed.
 */
#include "terminal/echo.hpp"

#include <termios.h>
#include <unistd.h>

namespace zovane::platform::terminal {

bool stdin_is_terminal() { return ::isatty(STDIN_FILENO) == 1; }

ScopedNoEcho::ScopedNoEcho() {
    if (!stdin_is_terminal()) return;
    auto saved = std::make_unique<termios>();
    if (::tcgetattr(STDIN_FILENO, saved.get()) != 0) return;
    termios quiet = *saved;
    quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    quiet.c_lflag |= ECHONL;
    if (::tcsetattr(STDIN_FILENO, TCSANOW, &quiet) == 0) saved_ = std::move(saved);
}

ScopedNoEcho::~ScopedNoEcho() {
    if (saved_) ::tcsetattr(STDIN_FILENO, TCSANOW, saved_.get());
}

}  // namespace zovane::platform::terminal
