#include "tui/tui_entry.hpp"

#include <fmt/format.h>

#include <cstdio>
#include <exception>
#include <system_error>

#include <fcntl.h>
#include <unistd.h>

#include "error.hpp"
#include "process.hpp"
#include "terminal/input.hpp"
#include "terminal/session.hpp"
#include "terminal/terminal.hpp"
#include "text.hpp"
#include "tui/bootstrap.hpp"
#include "tui/event_loop.hpp"
#include "tui/session_stats.hpp"
#include "tui/task_runtime.hpp"

namespace zovane::cli::tui {

namespace term = platform::terminal;
namespace proc = platform::process;

namespace {

proc::Options terminal_options(bool capture) {
    proc::Options o;
    o.input = proc::Input::inherited();
    o.out.inherit = !capture;
    o.err.inherit = !capture;
    o.out.max_bytes = 4096;
    o.err.max_bytes = 4096;
    // stty changes the terminal of our own group; it must not be put in a group of its own.
    o.own_process_group = false;
    o.timeout = std::chrono::seconds(5);
    return o;
}

std::optional<std::string> saved_line_settings() {
    try {
        const auto r = proc::run({.program = "stty", .args = {"-g"}}, terminal_options(true));
        if (!r.success()) return std::nullopt;
        const std::string text(platform::text::trim(platform::text::lossy_utf8(r.out)));
        if (text.empty()) return std::nullopt;
        return text;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

void run_stty(std::vector<std::string> args) {
    try {
        proc::run({.program = "stty", .args = std::move(args)}, terminal_options(false));
    } catch (const std::exception&) {
    }
}

// While the UI owns the screen, everything written to standard error (the program's log
// included) goes to tui.log instead of through the frames.
class StderrToLog {
public:
    StderrToLog() {
        const std::filesystem::path path = bootstrap::user_zovane_dir() / "logs" / "tui.log";
        std::error_code ec;
        std::filesystem::create_directories(path.parent_path(), ec);
        const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
        if (fd < 0) {
            // Nowhere to log: stray output must still not tear the frames.
            const int null_fd = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
            if (null_fd < 0) return;
            redirect(null_fd);
            return;
        }
        redirect(fd);
    }
    ~StderrToLog() { restore(); }
    void restore() {
        if (saved_ < 0) return;
        std::fflush(stderr);
        ::dup2(saved_, STDERR_FILENO);
        ::close(saved_);
        saved_ = -1;
    }

private:
    void redirect(int fd) {
        std::fflush(stderr);
        saved_ = ::fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 3);
        if (saved_ >= 0) ::dup2(fd, STDERR_FILENO);
        ::close(fd);
    }
    int saved_ = -1;
};

}  // namespace

TerminalFlowControlGuard::~TerminalFlowControlGuard() {
    if (saved_) run_stty({*saved_});
}

void run_tui() {
    TerminalFlowControlGuard guard(saved_line_settings());
    term::Session session;
    session.enter_raw_mode();
    // After raw mode, so that the settings the session puts back on a signal are those from
    // before this change too.
    run_stty({"-ixon", "-ixoff"});
    session.enter_alternate_screen();
    session.enable_bracketed_paste();
    std::exception_ptr loop_error;
    std::optional<App> app;
    {
        StderrToLog log_redirect;
        try {
            term::Terminal terminal;
            term::EventReader reader(session);
            app.emplace(bootstrap::new_app());
            run_app(terminal, reader, *app);
        } catch (...) {
            loop_error = std::current_exception();
        }
        // A task still running would go on changing the workspace unseen.
        if (app) kill_running_child(*app);
        try {
            session.restore();
        } catch (...) {
            log_redirect.restore();
            throw;
        }
    }
    if (app) fmt::print("{}\n", shutdown_summary(*app));
    std::fflush(stdout);
    if (loop_error) std::rethrow_exception(loop_error);
}

}  // namespace zovane::cli::tui
