#pragma once
// The terminal session of a full-screen program: raw mode, the alternate screen, bracketed paste
// and the cursor, entered through one object and always left again.
//
// Whatever a session switched on is switched off again by `restore` (idempotent), by the
// destructor, at `exit`, and when the process gets SIGINT, SIGTERM, SIGHUP, SIGQUIT or a fatal
// signal (SIGABRT, SIGSEGV, SIGBUS, SIGFPE, SIGILL): the handler puts the saved terminal
// attributes back and writes the leave sequences with async-signal-safe calls only, then gives
// the signal its previous disposition and raises it again. So no exit leaves the user's shell in
// raw mode or on the alternate screen.
//
// SIGWINCH is turned into a readable byte on a self-pipe (`resize_fd`), which `EventReader`
// turns into a ResizeEvent. One session may exist at a time.
#include <string_view>

#include <unistd.h>

#include "terminal/rect.hpp"

namespace zovane::platform::terminal {

// The escape sequences the session writes.
inline constexpr std::string_view enter_alternate_screen_sequence = "\x1b[?1049h";
inline constexpr std::string_view leave_alternate_screen_sequence = "\x1b[?1049l";
inline constexpr std::string_view enable_bracketed_paste_sequence = "\x1b[?2004h";
inline constexpr std::string_view disable_bracketed_paste_sequence = "\x1b[?2004l";
inline constexpr std::string_view show_cursor_sequence = "\x1b[?25h";
inline constexpr std::string_view hide_cursor_sequence = "\x1b[?25l";

// The size of the terminal behind `fd` (TIOCGWINSZ); throws platform::Error when it has none.
Size terminal_size(int fd);

// Writes all of `bytes` to `fd`, retrying short writes and EINTR; throws platform::Error.
void write_all(int fd, std::string_view bytes);

class Session {
public:
    // Installs the signal handlers and the resize pipe; changes nothing on the terminal yet.
    // Throws platform::Error when another session is alive or the pipe cannot be made.
    explicit Session(int input_fd = STDIN_FILENO, int output_fd = STDOUT_FILENO);
    // `restore` with its errors swallowed, then the handlers of before are put back.
    ~Session();
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    // Raw mode: no echo, no line editing, no signals from keys, no output processing, no flow
    // control, 8-bit bytes, reads return as soon as one byte is there. Throws platform::Error.
    void enter_raw_mode();
    void leave_raw_mode();
    void enter_alternate_screen();
    void leave_alternate_screen();
    void enable_bracketed_paste();
    void disable_bracketed_paste();
    void show_cursor();
    void hide_cursor();
    // Moves the terminal cursor to column x, row y (0-based).
    void set_cursor_position(Position p);

    // Leaves raw mode, the alternate screen and bracketed paste, each only when on, and shows the
    // cursor when it was hidden or the alternate screen was left (frames drawn there hide it);
    // stops at the first failure, throwing it. Calling it again does only what is still left.
    void restore();

    bool raw_mode() const;
    bool alternate_screen() const;
    bool bracketed_paste() const;

    Size size() const { return terminal_size(output_fd_); }
    int input_fd() const { return input_fd_; }
    int output_fd() const { return output_fd_; }
    // Readable after the terminal changed size; `EventReader` drains it.
    int resize_fd() const;

private:
    int input_fd_;
    int output_fd_;
};

}  // namespace zovane::platform::terminal
