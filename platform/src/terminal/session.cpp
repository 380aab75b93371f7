/*
 * Holds the state of the one live terminal session in a file-wide record that both the Session
 * methods and the signal handlers read. Each enter method sets its flag in that record and applies
 * its change; each leave method undoes the change and then clears the flag. restore_from_signal
 * does the same work from a handler or at exit, using only tcsetattr, write and atomic exchanges,
 * and each exchange clears a flag at the moment it is acted on. The constructor claims the record,
 * makes the resize self-pipe and installs the handlers; the destructor restores, puts back the
 * earlier handlers, closes the pipe and releases the record.
 */
#include "terminal/session.hpp"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <string>

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>

#include "error.hpp"

namespace zovane::platform::terminal {

namespace {

// The handler on each of these signals restores the terminal first, then lets the signal take its
// earlier course.
constexpr int restoring_signals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGABRT, SIGSEGV, SIGBUS, SIGFPE, SIGILL};

// What the live session switched on, readable from signal handlers: only lock-free atomics and
// plain data written before the flags that guard it.
struct Active {
    // Set while a Session exists. The constructor's exchange makes a second session fail, and
    // restore_at_exit does nothing once this is false.
    std::atomic<bool> alive{false};
    int input_fd = -1;
    int output_fd = -1;
    // The attributes from before raw mode. They are written before `raw` is set, so a handler that
    // sees `raw` true finds them filled in.
    termios saved{};
    std::atomic<bool> raw{false};
    std::atomic<bool> alternate{false};
    std::atomic<bool> paste{false};
    std::atomic<bool> cursor_hidden{false};
    // The self-pipe ends, or -1 when there is no session; on_winch checks `pipe_write` before
    // writing.
    int pipe_read = -1;
    int pipe_write = -1;
    // Indexed by signal number. `installed` marks which entries the destructor must put back.
    struct sigaction previous[NSIG]{};
    bool installed[NSIG]{};
    // The SIGWINCH disposition from before the constructor, put back by the destructor.
    struct sigaction previous_winch{};
};
Active active;
// Lock-free atomic operations may be used from signal handlers, and the handlers here read and
// exchange these flags.
static_assert(std::atomic<bool>::is_always_lock_free);

// Unlike write_all it never throws and never polls. On EAGAIN, any other error or a zero-byte
// write it gives up, which keeps it usable inside a handler.
void raw_write(int fd, std::string_view bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        done += static_cast<std::size_t>(n);
    }
}

// Async-signal-safe: tcsetattr, write and atomics only.
// The cursor is shown again whenever the alternate screen is left: frames drawn there hide it.
void restore_from_signal() {
    // The attributes go back first, because they matter even when no escape sequence can be
    // written.
    if (active.raw.exchange(false)) ::tcsetattr(active.input_fd, TCSANOW, &active.saved);
    bool show = active.cursor_hidden.exchange(false);
    if (active.alternate.exchange(false)) {
        raw_write(active.output_fd, leave_alternate_screen_sequence);
        show = true;
    }
    if (active.paste.exchange(false)) raw_write(active.output_fd, disable_bracketed_paste_sequence);
    if (show) raw_write(active.output_fd, show_cursor_sequence);
}

// A signal that arrives during the restore is held back, because the constructor puts every
// restoring signal in sa_mask.
extern "C" void on_restoring_signal(int sig) {
    // errno is kept so the interrupted code sees the value it had before the signal.
    const int saved_errno = errno;
    restore_from_signal();
    // The signal is blocked while this runs: raised again, it arrives with its old disposition
    // once the handler returns.
    ::sigaction(sig, &active.previous[sig], nullptr);
    ::raise(sig);
    errno = saved_errno;
}

// A single pending byte is enough to report a resize. Because the pipe is non-blocking, a full
// pipe drops the byte instead of stalling the handler.
extern "C" void on_winch(int) {
    const int saved_errno = errno;
    if (active.pipe_write >= 0) {
        const char byte = 'w';
        [[maybe_unused]] const ssize_t n = ::write(active.pipe_write, &byte, 1);
    }
    errno = saved_errno;
}

// Registered only once per process. After the last destructor `alive` is false, so exit changes
// nothing.
extern "C" void restore_at_exit() {
    if (active.alive.load()) restore_from_signal();
}

// Reads errno, so it must run before any other call can change errno.
Error os_error(std::string_view what) {
    return Error::format("{}: {}", what, std::strerror(errno));
}

// Rethrows the Error with `what` added as context.
void write_or_throw(int fd, std::string_view bytes, std::string_view what) {
    try {
        write_all(fd, bytes);
    } catch (Error& e) {
        throw std::move(e).context(std::string(what));
    }
}

}  // namespace

// The width comes from ws_col and the height from ws_row.
Size terminal_size(int fd) {
    winsize ws{};
    if (::ioctl(fd, TIOCGWINSZ, &ws) != 0) throw os_error("failed to read the terminal size");
    return {ws.ws_col, ws.ws_row};
}

// The descriptor may be non-blocking: on EAGAIN it waits with no timeout until it is writable,
// then goes on.
void write_all(int fd, std::string_view bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n >= 0) {
            done += static_cast<std::size_t>(n);
            continue;
        }
        if (errno == EINTR) continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK) {
            pollfd p{fd, POLLOUT, 0};
            ::poll(&p, 1, -1);
            continue;
        }
        throw os_error("failed to write to the terminal");
    }
}

// `alive` is claimed first, so two sessions cannot both get past this line. A failure to make the
// pipe releases it again.
Session::Session(int input_fd, int output_fd) : input_fd_(input_fd), output_fd_(output_fd) {
    if (active.alive.exchange(true)) throw Error("a terminal session is already active");
    int fds[2];
    if (::pipe2(fds, O_NONBLOCK | O_CLOEXEC) != 0) {
        active.alive = false;
        throw os_error("failed to create the resize pipe");
    }
    // The descriptors are stored before any handler is installed, because the handlers read them.
    active.input_fd = input_fd;
    active.output_fd = output_fd;
    active.pipe_read = fds[0];
    active.pipe_write = fds[1];

    // A static flag, so a later session does not register restore_at_exit a second time.
    static bool exit_hook = false;
    if (!exit_hook) {
        std::atexit(restore_at_exit);
        exit_hook = true;
    }

    // Every restoring signal is blocked while the handler runs, so two restores never interleave.
    struct sigaction sa{};
    sa.sa_handler = on_restoring_signal;
    sigemptyset(&sa.sa_mask);
    for (int sig : restoring_signals) sigaddset(&sa.sa_mask, sig);
    for (int sig : restoring_signals) {
        struct sigaction old{};
        ::sigaction(sig, nullptr, &old);
        // A signal the program was started ignoring stays ignored.
        if (!(old.sa_flags & SA_SIGINFO) && old.sa_handler == SIG_IGN) continue;
        active.previous[sig] = old;
        active.installed[sig] = ::sigaction(sig, &sa, nullptr) == 0;
    }
    // SA_RESTART lets calls that a resize interrupts resume instead of failing with EINTR.
    struct sigaction winch{};
    winch.sa_handler = on_winch;
    winch.sa_flags = SA_RESTART;
    sigemptyset(&winch.sa_mask);
    ::sigaction(SIGWINCH, &winch, &active.previous_winch);
}

Session::~Session() {
    try {
        restore();
    } catch (...) {
        restore_from_signal();  // whatever could not be left in order, left now
    }
    // `installed` is cleared so the next session starts without stale entries.
    for (int sig : restoring_signals) {
        if (active.installed[sig]) ::sigaction(sig, &active.previous[sig], nullptr);
        active.installed[sig] = false;
    }
    ::sigaction(SIGWINCH, &active.previous_winch, nullptr);
    // The fields go to -1 before the close, so a SIGWINCH that arrives meanwhile finds no pipe to
    // write to.
    const int r = active.pipe_read;
    const int w = active.pipe_write;
    active.pipe_write = -1;
    active.pipe_read = -1;
    ::close(r);
    ::close(w);
    active.alive = false;
}

// Calling it again while raw mode is on does nothing and keeps the first saved attributes.
void Session::enter_raw_mode() {
    if (active.raw) return;
    termios saved{};
    if (::tcgetattr(input_fd_, &saved) != 0) throw os_error("failed to enable raw mode");
    termios raw = saved;
    raw.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON | IXOFF);
    raw.c_oflag &= ~static_cast<tcflag_t>(OPOST);
    raw.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
    raw.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB);
    raw.c_cflag |= CS8;
    // read blocks until at least one byte is there, with no timer.
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    // The attributes are saved before the switch and `raw` is set after it, so a handler never
    // restores attributes that were not yet saved.
    active.saved = saved;
    if (::tcsetattr(input_fd_, TCSANOW, &raw) != 0) throw os_error("failed to enable raw mode");
    active.raw = true;
}

void Session::leave_raw_mode() {
    if (!active.raw) return;
    if (::tcsetattr(input_fd_, TCSANOW, &active.saved) != 0) throw os_error("failed to disable raw mode");
    active.raw = false;
}

void Session::enter_alternate_screen() {
    if (active.alternate) return;
    // Marked first: a signal arriving during the write still leaves the screen.
    active.alternate = true;
    write_or_throw(output_fd_, enter_alternate_screen_sequence, "failed to enter the alternate screen");
}

// The flag is cleared only after the write succeeds, so after a failure the destructor's fallback
// still sees it.
void Session::leave_alternate_screen() {
    if (!active.alternate) return;
    write_or_throw(output_fd_, leave_alternate_screen_sequence, "failed to leave the alternate screen");
    active.alternate = false;
}

// Marked before the write, as with the alternate screen.
void Session::enable_bracketed_paste() {
    if (active.paste) return;
    active.paste = true;
    write_or_throw(output_fd_, enable_bracketed_paste_sequence, "failed to enable bracketed paste");
}

void Session::disable_bracketed_paste() {
    if (!active.paste) return;
    write_or_throw(output_fd_, disable_bracketed_paste_sequence, "failed to disable bracketed paste");
    active.paste = false;
}

// Writes even when the cursor is already shown: there is no flag check.
void Session::show_cursor() {
    write_or_throw(output_fd_, show_cursor_sequence, "failed to show the cursor");
    active.cursor_hidden = false;
}

// Marked first, so a signal during the write still shows the cursor again.
void Session::hide_cursor() {
    active.cursor_hidden = true;
    write_or_throw(output_fd_, hide_cursor_sequence, "failed to hide the cursor");
}

void Session::set_cursor_position(Position p) {
    // The escape sequence is 1-based row;column, so Position{4, 2} becomes "\x1b[3;5H".
    const std::string move = "\x1b[" + std::to_string(p.y + 1) + ";" + std::to_string(p.x + 1) + "H";
    write_or_throw(output_fd_, move, "failed to move the cursor");
}

// `was_alternate` is read before leave_alternate_screen clears the flag.
void Session::restore() {
    leave_raw_mode();
    const bool was_alternate = active.alternate;
    leave_alternate_screen();
    disable_bracketed_paste();
    if (was_alternate) active.cursor_hidden = true;
    if (active.cursor_hidden) show_cursor();
}

bool Session::raw_mode() const { return active.raw; }
bool Session::alternate_screen() const { return active.alternate; }
bool Session::bracketed_paste() const { return active.paste; }
int Session::resize_fd() const { return active.pipe_read; }

}  // namespace zovane::platform::terminal
