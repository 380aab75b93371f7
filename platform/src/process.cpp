/*
 * Runs a child program with posix_spawn and collects its output. The command is checked for NUL
 * bytes, its environment is built and its program is looked up on the child's PATH, then pipes and
 * file actions wire descriptors 0 to 2 before the spawn. One poll loop then writes the input text,
 * reads both outputs into Capture objects (standard output also through a LineSplitter), and
 * watches a pidfd or a periodic waitpid for the exit, an eventfd for a stop request, and the
 * deadline. A ChildGuard owns the child from the spawn until it is reaped, so any exception on the
 * way kills and reaps it.
 */
#include "process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/eventfd.h>
#include <sys/syscall.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "text.hpp"

// POSIX defines this variable but no header is required to declare it; child_environment reads it
// for the inherited variables.
extern char** environ;

namespace zovane::platform::process {

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// How long output is still read after the child has ended, for a grandchild that holds the pipes.
constexpr milliseconds exit_grace{200};
// Without a pidfd, how often the child is asked whether it has ended.
constexpr milliseconds exit_check_interval{10};
// Reads of what is left in a pipe when the grace period ends; bounded against a writer that
// never pauses.
constexpr int final_reads = 16;

Error system_error(int err) { return Error(std::strerror(err)); }

// Move-only owner of one descriptor; a moved-from Fd holds -1, so only one owner ever closes it.
class Fd {
public:
    Fd() = default;
    explicit Fd(int fd) : fd_(fd) {}
    ~Fd() { reset(); }
    Fd(Fd&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
    Fd& operator=(Fd&& other) noexcept {
        if (this != &other) {
            reset();
            fd_ = other.fd_;
            other.fd_ = -1;
        }
        return *this;
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;

    int get() const noexcept { return fd_; }
    bool open() const noexcept { return fd_ >= 0; }
    void reset() noexcept {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }

private:
    int fd_ = -1;
};

// Moved above 2: when this process has closed one of its standard streams, a pipe end there
// would be overwritten by the dup2 of another of the child's streams.
Fd above_standard(Fd fd) {
    if (fd.get() >= 3) return fd;
    // The original low descriptor is closed when `fd` leaves this function, so only the duplicate
    // at 3 or above remains open.
    const int moved = ::fcntl(fd.get(), F_DUPFD_CLOEXEC, 3);
    if (moved < 0) throw system_error(errno);
    return Fd(moved);
}

struct Pipe {
    Fd read;
    Fd write;
};

Pipe make_pipe() {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) throw system_error(errno);
    Fd r(fds[0]);
    Fd w(fds[1]);
    // Both ends keep O_CLOEXEC, so only the file actions' dup2 onto 0, 1 and 2 hands them to the
    // child.
    return {above_standard(std::move(r)), above_standard(std::move(w))};
}

void set_nonblocking(const Fd& fd) {
    if (!fd.open()) return;
    const int flags = ::fcntl(fd.get(), F_GETFL);
    if (flags < 0 || ::fcntl(fd.get(), F_SETFL, flags | O_NONBLOCK) < 0) throw system_error(errno);
}

// A write that fails with EPIPE instead of raising SIGPIPE. The signal is blocked for this thread
// only, and one it raised is taken back before the old mask returns, so neither other threads
// nor the process-wide disposition see any change.
ssize_t write_without_sigpipe(int fd, const char* data, std::size_t size) {
    sigset_t pipe_only;
    sigemptyset(&pipe_only);
    sigaddset(&pipe_only, SIGPIPE);
    sigset_t pending;
    sigpending(&pending);
    // A SIGPIPE that was already pending belongs to someone else, so it must not be consumed
    // below.
    const bool already_pending = sigismember(&pending, SIGPIPE) == 1;
    sigset_t old;
    pthread_sigmask(SIG_BLOCK, &pipe_only, &old);
    const ssize_t written = ::write(fd, data, size);
    const int err = errno;
    if (written < 0 && err == EPIPE && !already_pending) {
        const timespec no_wait{};
        // A zero timeout takes the SIGPIPE this write raised without waiting; EINTR is retried so
        // it is not left pending when the old mask returns.
        while (sigtimedwait(&pipe_only, nullptr, &no_wait) < 0 && errno == EINTR) {
        }
    }
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
    errno = err;
    return written;
}

std::vector<std::string> child_environment(const Command& c) {
    // Every override is validated before anything is built, so a bad name throws before this
    // process's environment is read.
    for (const auto& [name, value] : c.env) {
        if (name.empty() || name.find('=') != std::string::npos || name.find('\0') != std::string::npos)
            throw Error::format("invalid environment variable name \"{}\"", name);
        if (value && value->find('\0') != std::string::npos)
            throw Error::format("environment variable {} holds a NUL byte", name);
    }
    std::vector<std::string> vars;
    if (!c.clear_env) {
        for (char** e = environ; *e; ++e) {
            const std::string_view entry(*e);
            const auto name = entry.substr(0, entry.find('='));
            // An inherited entry is dropped when c.env names it, whether to set it or to remove
            // it, so each name appears at most once.
            if (c.env.find(std::string(name)) == c.env.end()) vars.emplace_back(entry);
        }
    }
    for (const auto& [name, value] : c.env) {
        if (value) vars.push_back(name + "=" + *value);
    }
    return vars;
}

std::string default_path() {
    // The returned size counts the terminating NUL; 0 means the system has no value, and a fixed
    // list is used.
    const std::size_t n = ::confstr(_CS_PATH, nullptr, 0);
    if (n == 0) return "/bin:/usr/bin";
    std::string path(n, '\0');
    ::confstr(_CS_PATH, path.data(), n);
    // Drops the NUL that confstr wrote into the string's own characters.
    path.resize(n - 1);
    return path;
}

std::string path_of(const std::vector<std::string>& env) {
    for (const auto& entry : env) {
        // The child's own PATH is used, so an override or removal in Command::env changes where
        // the program is found; a removed PATH falls back to the system default.
        if (entry.starts_with("PATH=")) return entry.substr(5);
    }
    return default_path();
}

struct Lookup {
    std::string path;
    int error = 0;
};

// As execvp looks: each folder of the list in turn (an empty one is the working directory), the
// first regular file that may be executed; EACCES when only files that may not were found.
// Relative candidates are tested from `base`, where the child will start.
Lookup look_up(std::string_view name, std::string_view path_list, const std::optional<stdfs::path>& base) {
    if (name.empty()) return {{}, ENOENT};
    if (name.find('/') != std::string_view::npos) return {std::string(name), 0};
    int error = ENOENT;
    std::size_t start = 0;
    while (true) {
        const std::size_t end = path_list.find(':', start);
        const std::string_view dir =
            path_list.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
        // With "/usr/bin::/bin" the middle empty entry yields "./name".
        std::string candidate = dir.empty() ? "./" + std::string(name) : std::string(dir) + "/" + std::string(name);
        const std::string tested =
            candidate.front() != '/' && base ? (*base / candidate).string() : candidate;
        struct stat st {};
        if (::stat(tested.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
            // The candidate, not the tested path, is returned: the child resolves a relative path
            // itself after changing to its working directory.
            if (::access(tested.c_str(), X_OK) == 0) return {std::move(candidate), 0};
            error = EACCES;
        }
        if (end == std::string_view::npos) break;
        start = end + 1;
    }
    return {{}, error};
}

bool executable_file(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

// The pointers point into `v`'s strings, so `v` must outlive the result and stay unchanged; the
// trailing null ends the array as exec expects.
std::vector<char*> c_strings(std::vector<std::string>& v) {
    std::vector<char*> out;
    out.reserve(v.size() + 1);
    for (auto& s : v) out.push_back(s.data());
    out.push_back(nullptr);
    return out;
}

struct FileActions {
    posix_spawn_file_actions_t actions;
    FileActions() {
        if (const int rc = posix_spawn_file_actions_init(&actions)) throw system_error(rc);
    }
    ~FileActions() { posix_spawn_file_actions_destroy(&actions); }
    FileActions(const FileActions&) = delete;
    FileActions& operator=(const FileActions&) = delete;
};

struct SpawnAttributes {
    posix_spawnattr_t attr;
    SpawnAttributes() {
        if (const int rc = posix_spawnattr_init(&attr)) throw system_error(rc);
    }
    ~SpawnAttributes() { posix_spawnattr_destroy(&attr); }
    SpawnAttributes(const SpawnAttributes&) = delete;
    SpawnAttributes& operator=(const SpawnAttributes&) = delete;
};

void check(int rc) {
    if (rc != 0) throw system_error(rc);
}

// Kills and reaps a child that is still ours when the run leaves early (an exception).
struct ChildGuard {
    pid_t pid;
    bool own_group;
    bool done = false;
    // Runs only while `done` is false; each path that reaps the child, or can no longer wait for
    // it, sets `done` first.
    ~ChildGuard() {
        if (done) return;
        if (own_group) ::kill(-pid, SIGKILL);
        ::kill(pid, SIGKILL);
        while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
        }
    }
};

// One output pipe's bytes, kept up to its cap. With whole_chars a few bytes past the cap are kept
// to tell whether the last character there is complete.
class Capture {
public:
    explicit Capture(const OutputOptions& o) : max_(o.max_bytes), whole_chars_(o.whole_chars) {
        // Three spare bytes cover the rest of a UTF-8 character of up to four bytes; with a cap of
        // 10 and whole_chars, 13 bytes are kept. The size check avoids overflowing keep_; without
        // a cap keep_ stays SIZE_MAX and everything is kept.
        if (max_) keep_ = whole_chars_ && *max_ <= SIZE_MAX - 3 ? *max_ + 3 : *max_;
    }
    void add(std::string_view bytes) {
        // Counts every byte, kept or not, so total() and the cut test below see the whole output.
        total_ += bytes.size();
        if (data_.size() < keep_) data_.append(bytes.substr(0, keep_ - data_.size()));
    }
    std::uint64_t total() const { return total_; }
    // The kept text into `into`; true when it was cut.
    bool finish(std::string& into) {
        const bool cut = max_ && total_ > *max_;
        // With a cap of 10 and 20 bytes read, the 13 kept bytes are cut to 10, or to the last
        // whole character within them.
        if (cut) data_ = whole_chars_ ? std::string(text::cut_bytes(data_, *max_)) : data_.substr(0, *max_);
        into = std::move(data_);
        return cut;
    }

private:
    std::optional<std::size_t> max_;
    bool whole_chars_;
    std::size_t keep_ = SIZE_MAX;
    std::size_t total_ = 0;
    std::string data_;
};

// Splits a stream of chunks into lines; a line that spans chunks waits in pending_. Chunks
// "ab\ncd" then "e\n" give "ab", then "cde".
class LineSplitter {
public:
    explicit LineSplitter(const LineCallback& on_line) : on_line_(on_line) {}
    void feed(std::string_view chunk) {
        std::size_t from = 0;
        for (auto nl = chunk.find('\n'); nl != std::string_view::npos; nl = chunk.find('\n', from)) {
            if (pending_.empty()) {
                // Nothing pending: the line is passed as a view into the chunk without being
                // copied.
                on_line_(chunk.substr(from, nl - from));
            } else {
                pending_.append(chunk.substr(from, nl - from));
                on_line_(pending_);
                pending_.clear();
            }
            from = nl + 1;
        }
        pending_.append(chunk.substr(from));
    }
    void finish() {
        if (!pending_.empty()) on_line_(pending_);
        pending_.clear();
    }

private:
    // Held by reference, so the callback must outlive the splitter; run_child's caller keeps it
    // alive for the whole run.
    const LineCallback& on_line_;
    std::string pending_;
};

int poll_wait_ms(Clock::time_point now, Clock::time_point until) {
    // Rounding up keeps the loop from waking just before the deadline and spinning; 1.2 ms left
    // gives 2 ms. Past deadlines clamp to 0.
    const auto ms = std::chrono::ceil<milliseconds>(until - now).count();
    return static_cast<int>(std::clamp<decltype(ms)>(ms, 0, INT_MAX));
}

Result run_child(const Command& c, const Options& o, const LineCallback* on_line) {
    if (on_line && o.out.inherit) throw Error("standard output cannot be inherited when it is read line by line");
    // Builds a StartError from an errno value with "failed to start" as its outer context and an
    // optional detail beneath it.
    const auto start_error = [&](int err, std::string detail = {}) {
        StartError e(err, std::strerror(err));
        if (!detail.empty()) e.context(std::move(detail));
        e.context(fmt::format("failed to start {}", c.program));
        return e;
    };
    const auto no_nul = [&](std::string_view s, std::string_view what) {
        if (s.find('\0') == std::string_view::npos) return;
        StartError e(EINVAL, fmt::format("{} holds a NUL byte", what));
        e.context(fmt::format("failed to start {}", c.program));
        throw e;
    };
    no_nul(c.program, "the program name");
    for (const auto& a : c.args) no_nul(a, "an argument");
    if (c.cwd) no_nul(c.cwd->native(), "the working directory");

    auto env = child_environment(c);
    // Runs before any pipe exists, so a missing program throws with nothing to clean up.
    const Lookup found = look_up(c.program, path_of(env), c.cwd);
    if (found.error) throw start_error(found.error);
    if (c.cwd) {
        // Checked here so that a missing folder is not reported as a missing program.
        struct stat st {};
        // A stat failure gives its errno; an existing entry that is not a directory gives ENOTDIR.
        const int err = ::stat(c.cwd->c_str(), &st) != 0 ? errno : !S_ISDIR(st.st_mode) ? ENOTDIR : 0;
        if (err) throw start_error(err, fmt::format("working directory {}", c.cwd->string()));
    }

    Pipe in;
    Pipe out;
    Pipe err;
    // Inherit creates no pipe and adds no file action, so descriptor 0 stays this process's own.
    if (o.input.kind == InputKind::Text) in = make_pipe();
    if (!o.out.inherit) out = make_pipe();
    if (!o.err.inherit) err = make_pipe();

    FileActions fa;
    if (o.input.kind == InputKind::Null) {
        check(posix_spawn_file_actions_addopen(&fa.actions, 0, "/dev/null", O_RDONLY, 0));
    } else if (o.input.kind == InputKind::Text) {
        check(posix_spawn_file_actions_adddup2(&fa.actions, in.read.get(), 0));
    }
    if (out.write.open()) check(posix_spawn_file_actions_adddup2(&fa.actions, out.write.get(), 1));
    if (err.write.open()) check(posix_spawn_file_actions_adddup2(&fa.actions, err.write.get(), 2));
    // The change of directory happens before exec, so a relative program path from look_up is
    // resolved from the child's working directory.
    if (c.cwd) check(posix_spawn_file_actions_addchdir_np(&fa.actions, c.cwd->c_str()));
    // Whatever else this process has open, also without close-on-exec, stays here.
    check(posix_spawn_file_actions_addclosefrom_np(&fa.actions, 3));

    SpawnAttributes sa;
    sigset_t none;
    sigemptyset(&none);
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    // The child starts with an empty mask and SIGPIPE at its default, whatever the spawning thread
    // has set.
    check(posix_spawnattr_setsigmask(&sa.attr, &none));
    check(posix_spawnattr_setsigdefault(&sa.attr, &defaults));
    short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
    if (o.own_process_group) {
        check(posix_spawnattr_setpgroup(&sa.attr, 0));
        flags |= POSIX_SPAWN_SETPGROUP;
    }
    check(posix_spawnattr_setflags(&sa.attr, flags));

    std::vector<std::string> argv_s{c.program};
    argv_s.insert(argv_s.end(), c.args.begin(), c.args.end());
    auto argv = c_strings(argv_s);
    auto envp = c_strings(env);

    pid_t pid = -1;
    if (const int rc = ::posix_spawn(&pid, found.path.c_str(), &fa.actions, &sa.attr, argv.data(), envp.data()))
        throw start_error(rc);
    // Armed right after the spawn, so any throw below, including one from on_start or on_line,
    // kills and reaps the child.
    ChildGuard guard{pid, o.own_process_group};

    // Our copies of the child's ends are closed; while we held a writer to out or err, reading
    // would never reach end of file, and the child would never see the end of its input.
    in.read.reset();
    out.write.reset();
    err.write.reset();
    set_nonblocking(in.write);
    set_nonblocking(out.read);
    set_nonblocking(err.read);
    const std::string_view input = o.input.text;
    std::size_t written = 0;
    // Empty input is closed at once, so the child sees end of file immediately and POLLOUT is
    // never waited for.
    if (input.empty()) in.write.reset();

    // Without a pidfd (an old kernel) the child is asked every few milliseconds instead. Called
    // directly: glibc 2.36's <sys/pidfd.h> declares pidfd_open without C linkage.
    Fd pidfd(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)));

    Fd wake;
    const auto notify = [&wake]() noexcept {
        const std::uint64_t one = 1;
        if (::write(wake.get(), &one, sizeof one) < 0) {
        }
    };
    // Declared after `wake`, so it is destroyed first: the callback is unregistered before the
    // eventfd it writes to is closed.
    std::optional<std::stop_callback<decltype(notify)>> on_stop;
    if (o.stop.stop_possible()) {
        wake = Fd(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
        if (!wake.open()) throw system_error(errno);
        // If a stop was already requested, notify runs here at once, and the first poll sees the
        // eventfd readable.
        on_stop.emplace(o.stop, notify);
    }

    if (o.on_start) o.on_start(static_cast<int>(pid));

    Capture out_capture(o.out);
    Capture err_capture(o.err);
    std::optional<LineSplitter> lines;
    if (on_line) lines.emplace(*on_line);

    int status = 0;
    bool exited = false;
    const auto try_reap = [&] {
        pid_t w;
        do {
            // WNOHANG returns 0 while the child runs, leaving `exited` false.
            w = ::waitpid(pid, &status, WNOHANG);
        } while (w < 0 && errno == EINTR);
        if (w == pid) {
            exited = true;
            guard.done = true;
        } else if (w < 0) {
            guard.done = true;  // someone else reaped it; there is nothing left to wait for
            throw system_error(errno);
        }
    };
    const auto kill_child = [&] {
        if (o.own_process_group) ::kill(-pid, SIGKILL);
        if (::kill(pid, SIGKILL) != 0 && errno != ESRCH) {
            const int e = errno;
            guard.done = true;  // a child we may not kill cannot be waited for either
            throw system_error(e).context(fmt::format("failed to kill {}", c.program));
        }
    };

    char buf[65536];
    // Returns true only when bytes arrived. End of file or a hard error closes the descriptor;
    // EAGAIN and EINTR leave it open. An exception from on_line leaves through here.
    const auto read_some = [&](Fd& fd, Capture& capture, bool is_out) {
        const ssize_t k = ::read(fd.get(), buf, sizeof buf);
        if (k > 0) {
            const std::string_view chunk(buf, static_cast<std::size_t>(k));
            capture.add(chunk);
            if (is_out && lines) lines->feed(chunk);
            return true;
        }
        if (k < 0 && (errno == EAGAIN || errno == EINTR)) return false;
        fd.reset();
        return false;
    };

    Result result;
    const auto start = Clock::now();
    std::optional<Clock::time_point> deadline;
    if (o.timeout) deadline = start + *o.timeout;
    std::optional<Clock::time_point> drain_until;
    bool stop_requested = false;

    while (true) {
        const auto now = Clock::now();
        if (!exited && (stop_requested || (deadline && now >= *deadline))) {
            // A child that ended right at the deadline or stop is reported as exited, not killed.
            try_reap();
            if (!exited) {
                kill_child();
                (stop_requested ? result.stopped : result.timed_out) = true;
                // Leaves without further draining; the blocking waitpid after the loop reaps the
                // killed child.
                break;
            }
        }
        if (exited) {
            in.write.reset();
            // Set once at the first pass after the exit, so the grace runs from then.
            if (!drain_until) drain_until = now + exit_grace;
            // Both outputs reached end of file: nothing is left to read.
            if (!out.read.open() && !err.read.open()) break;
            if (now >= *drain_until) {
                for (int i = 0; i < final_reads && out.read.open() && read_some(out.read, out_capture, true); ++i) {
                }
                for (int i = 0; i < final_reads && err.read.open() && read_some(err.read, err_capture, false); ++i) {
                }
                break;
            }
        }

        // At most five entries: out, err, input, pidfd and wake.
        pollfd fds[5];
        nfds_t n = 0;
        const auto add = [&](const Fd& fd, short events) {
            if (!fd.open()) return -1;
            fds[n] = {fd.get(), events, 0};
            return static_cast<int>(n++);
        };
        const int out_i = add(out.read, POLLIN);
        const int err_i = add(err.read, POLLIN);
        int in_i = -1, pid_i = -1, wake_i = -1;
        // -1 waits with no bound; a deadline or the reap interval bounds it. A deadline 250 ms
        // away with no pidfd gives min(250, 10) = 10.
        int wait_ms = -1;
        const auto bound = [&](Clock::time_point until) {
            const int ms = poll_wait_ms(now, until);
            wait_ms = wait_ms < 0 ? ms : std::min(wait_ms, ms);
        };
        if (!exited) {
            // After the exit only the outputs are polled: the input is closed and the child needs
            // no more watching.
            in_i = add(in.write, POLLOUT);
            pid_i = add(pidfd, POLLIN);
            wake_i = add(wake, POLLIN);
            if (deadline) bound(*deadline);
            if (!pidfd.open()) bound(now + exit_check_interval);
        } else {
            bound(*drain_until);
        }

        if (::poll(fds, n, wait_ms) < 0) {
            if (errno == EINTR) continue;
            throw system_error(errno);
        }
        // Without a pidfd nothing signals the exit, so each wakeup checks it.
        if (!exited && !pidfd.open()) try_reap();
        if (pid_i >= 0 && fds[pid_i].revents != 0) try_reap();
        if (wake_i >= 0 && fds[wake_i].revents != 0) stop_requested = true;
        if (in_i >= 0 && fds[in_i].revents != 0 && in.write.open()) {
            // A partial write only advances `written`; the rest is offered on the next POLLOUT.
            const ssize_t k = write_without_sigpipe(in.write.get(), input.data() + written, input.size() - written);
            if (k > 0) written += static_cast<std::size_t>(k);
            // The child closed its end: the rest has no reader.
            if ((k < 0 && errno != EAGAIN && errno != EINTR) || written == input.size()) in.write.reset();
        }
        if (out_i >= 0 && fds[out_i].revents != 0) read_some(out.read, out_capture, true);
        if (err_i >= 0 && fds[err_i].revents != 0) read_some(err.read, err_capture, false);
    }

    // Reached only after a kill; a blocking wait reaps it, and `done` keeps the guard from killing
    // again.
    if (!exited) {
        while (::waitpid(pid, &status, 0) < 0) {
            if (errno != EINTR) {
                guard.done = true;
                throw system_error(errno);
            }
        }
        guard.done = true;
    }
    if (WIFEXITED(status)) result.exit_code = WEXITSTATUS(status);
    // After a time-out or stop this holds SIGKILL.
    if (WIFSIGNALED(status)) result.term_signal = WTERMSIG(status);
    result.out_cut = out_capture.finish(result.out);
    result.err_cut = err_capture.finish(result.err);
    result.out_total = out_capture.total();
    result.err_total = err_capture.total();
    // Any last line without a newline is handed to the callback only once the child is reaped.
    if (lines) lines->finish();
    return result;
}

}  // namespace

Result run(const Command& command, const Options& options) { return run_child(command, options, nullptr); }

Result run_lines(const Command& command, const LineCallback& on_line, const Options& options) {
    return run_child(command, options, &on_line);
}

std::optional<stdfs::path> find_program(std::string_view name) {
    const char* path = std::getenv("PATH");
    return find_program(name, path ? std::string(path) : default_path());
}

std::optional<stdfs::path> find_program(std::string_view name, std::string_view path_list) {
    const Lookup found = look_up(name, path_list, std::nullopt);
    // look_up returns a name holding "/" untested, so "./tool" is returned only when it is an
    // executable regular file.
    if (found.error || !executable_file(found.path)) return std::nullopt;
    return stdfs::path(found.path);
}

}  // namespace zovane::platform::process
