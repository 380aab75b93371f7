// A full-screen program killed by a signal, or ending through exit(), leaves the terminal as it
// found it: checked on a pseudo-terminal.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <string>

#include <poll.h>
#include <pty.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include "terminal/input.hpp"
#include "terminal/session.hpp"
#include "error.hpp"
#include <sys/ioctl.h>

namespace zovane::platform::terminal {
namespace {

// Reads the pty until `marker` appears (or the child is gone); everything read is returned.
std::string read_until(int master, std::string_view marker) {
    std::string got;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (got.find(marker) == std::string::npos && std::chrono::steady_clock::now() < deadline) {
        pollfd p{master, POLLIN, 0};
        if (::poll(&p, 1, 200) <= 0) continue;
        char buf[4096];
        const ssize_t n = ::read(master, buf, sizeof buf);
        if (n <= 0) break;  // EIO: the child closed its side
        got.append(buf, static_cast<std::size_t>(n));
    }
    return got;
}

bool same(const termios& a, const termios& b) {
    return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag && a.c_lflag == b.c_lflag &&
           std::equal(std::begin(a.c_cc), std::end(a.c_cc), std::begin(b.c_cc));
}

enum class Ending { Signal, Exit };

struct ChildRun {
    termios before{}, during{}, after{};
    std::string output;
    int status = 0;
};

// A child on a pty enters raw mode, the alternate screen and bracketed paste, says READY, and is
// then ended by `sig` or calls exit() itself when told to.
ChildRun run_child(Ending ending, int sig) {
    ChildRun run;
    int go[2];
    EXPECT_EQ(::pipe(go), 0);
    int master = -1;
    const pid_t pid = ::forkpty(&master, nullptr, nullptr, nullptr);
    if (pid == 0) {
        ::close(go[1]);
        rlimit no_core{0, 0};
        ::setrlimit(RLIMIT_CORE, &no_core);
        char c;
        if (::read(go[0], &c, 1) != 1) ::_exit(90);
        Session session;
        session.enter_raw_mode();
        session.enter_alternate_screen();
        session.enable_bracketed_paste();
        session.hide_cursor();
        write_all(STDOUT_FILENO, "READY");
        if (ending == Ending::Exit) {
            char d;
            (void)::read(go[0], &d, 1);
            std::exit(3);  // no destructor runs: the exit hook restores
        }
        for (;;) ::pause();
    }
    ::close(go[0]);
    EXPECT_GT(pid, 0);
    EXPECT_EQ(::tcgetattr(master, &run.before), 0);
    EXPECT_EQ(::write(go[1], "g", 1), 1);
    run.output = read_until(master, "READY");
    EXPECT_EQ(::tcgetattr(master, &run.during), 0);
    if (ending == Ending::Signal)
        ::kill(pid, sig);
    else
        EXPECT_EQ(::write(go[1], "x", 1), 1);
    run.output += read_until(master, "\x1b[?25h");
    EXPECT_EQ(::waitpid(pid, &run.status, 0), pid);
    EXPECT_EQ(::tcgetattr(master, &run.after), 0);
    ::close(go[1]);
    ::close(master);
    return run;
}

TEST(Session, TheTerminalIsRestoredAfterASignalOrExit) {
    struct Row {
        const char* name;
        Ending ending;
        int sig;
    };
    const Row table[] = {
        {"SIGTERM", Ending::Signal, SIGTERM},
        {"SIGINT", Ending::Signal, SIGINT},
        {"SIGHUP", Ending::Signal, SIGHUP},
        {"SIGQUIT", Ending::Signal, SIGQUIT},
        {"exit()", Ending::Exit, 0},
    };
    for (const Row& row : table) {
        SCOPED_TRACE(row.name);
        const ChildRun run = run_child(row.ending, row.sig);
        EXPECT_EQ(run.during.c_lflag & ICANON, 0u) << "raw mode was on";
        EXPECT_TRUE(same(run.before, run.after)) << "attributes restored";
        const auto ready = run.output.find("READY");
        ASSERT_NE(ready, std::string::npos) << run.output;
        EXPECT_NE(run.output.find("\x1b[?1049h"), std::string::npos);
        const std::string after = run.output.substr(ready);
        EXPECT_NE(after.find("\x1b[?1049l"), std::string::npos) << "alternate screen left";
        EXPECT_NE(after.find("\x1b[?2004l"), std::string::npos) << "bracketed paste off";
        EXPECT_NE(after.find("\x1b[?25h"), std::string::npos) << "cursor shown";
        if (row.ending == Ending::Signal) {
            // The signal was raised again: the child died of it, as it would have without us.
            EXPECT_TRUE(WIFSIGNALED(run.status));
            if (WIFSIGNALED(run.status)) {
                EXPECT_EQ(WTERMSIG(run.status), row.sig);
            }
        } else {
            EXPECT_TRUE(WIFEXITED(run.status));
            if (WIFEXITED(run.status)) {
                EXPECT_EQ(WEXITSTATUS(run.status), 3);
            }
        }
    }
}

TEST(Session, RestoreIsIdempotentAndAResizeBecomesAnEvent) {
    int master = -1, slave = -1;
    winsize ws{};
    ws.ws_col = 80;
    ws.ws_row = 24;
    ASSERT_EQ(::openpty(&master, &slave, nullptr, nullptr, &ws), 0);
    termios before{};
    ASSERT_EQ(::tcgetattr(slave, &before), 0);
    {
        Session session(slave, slave);
        EXPECT_THROW(Session(slave, slave), Error);  // one at a time
        session.enter_raw_mode();
        session.enter_alternate_screen();
        EXPECT_EQ(session.size(), (Size{80, 24}));

        ws.ws_col = 100;
        ws.ws_row = 30;
        ASSERT_EQ(::ioctl(master, TIOCSWINSZ, &ws), 0);  // the kernel sends SIGWINCH to the fg group only
        ::raise(SIGWINCH);
        EventReader reader(session);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!reader.poll(std::chrono::milliseconds(100)) && std::chrono::steady_clock::now() < deadline) {
        }
        ASSERT_TRUE(reader.poll(std::chrono::milliseconds(0)));
        EXPECT_EQ(describe(reader.read()), "Resize(100x30)");

        session.restore();
        session.restore();
        EXPECT_FALSE(session.raw_mode());
        EXPECT_FALSE(session.alternate_screen());
    }
    termios after{};
    ASSERT_EQ(::tcgetattr(slave, &after), 0);
    EXPECT_TRUE(same(before, after));
    const std::string out = read_until(master, "\x1b[?25h");
    EXPECT_EQ(out, "\x1b[?1049h\x1b[?1049l\x1b[?25h");  // left once
    ::close(slave);
    ::close(master);
}

}  // namespace
}  // namespace zovane::platform::terminal
