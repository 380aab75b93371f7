#include "support/run_binary.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string_view>

#include "error.hpp"

extern char** environ;

namespace zovane::test {

namespace {

using platform::Error;

[[noreturn]] void fail(std::string_view what, int err) { throw Error::format("{}: {}", what, std::strerror(err)); }

struct Pipe {
    int fd[2] = {-1, -1};
    Pipe() {
        if (::pipe2(fd, O_CLOEXEC) != 0) fail("pipe", errno);
    }
    ~Pipe() {
        close_read();
        close_write();
    }
    Pipe(const Pipe&) = delete;
    Pipe& operator=(const Pipe&) = delete;
    void close_read() {
        if (fd[0] >= 0) ::close(fd[0]);
        fd[0] = -1;
    }
    void close_write() {
        if (fd[1] >= 0) ::close(fd[1]);
        fd[1] = -1;
    }
};

std::vector<std::string> environment(const RunOptions& o) {
    std::map<std::string, std::string> vars;
    if (!o.clear_env) {
        for (char** e = environ; *e; ++e) {
            std::string_view entry(*e);
            const auto eq = entry.find('=');
            if (eq == std::string_view::npos) continue;
            vars.emplace(std::string(entry.substr(0, eq)), std::string(entry.substr(eq + 1)));
        }
    }
    for (const auto& [name, value] : o.env) {
        if (value) {
            vars[name] = *value;
        } else {
            vars.erase(name);
        }
    }
    std::vector<std::string> out;
    for (const auto& [name, value] : vars) out.push_back(name + "=" + value);
    return out;
}

std::vector<char*> c_strings(std::vector<std::string>& v) {
    std::vector<char*> out;
    for (auto& s : v) out.push_back(s.data());
    out.push_back(nullptr);
    return out;
}

}  // namespace

RunResult run_process(const std::filesystem::path& program, const RunOptions& o) {
    // Writing to a child that has gone must fail with EPIPE, not end this process; the child
    // gets the default action back below.
    static const bool sigpipe_ignored = ::signal(SIGPIPE, SIG_IGN) != SIG_ERR;
    (void)sigpipe_ignored;

    Pipe in, out, err;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (o.stdin_text) {
        posix_spawn_file_actions_adddup2(&actions, in.fd[0], 0);
    } else {
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    }
    posix_spawn_file_actions_adddup2(&actions, out.fd[1], 1);
    posix_spawn_file_actions_adddup2(&actions, err.fd[1], 2);
    const std::string cwd = o.cwd ? o.cwd->string() : std::string();
    if (o.cwd) posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());

    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    posix_spawnattr_setsigdefault(&attr, &defaults);
    posix_spawnattr_setpgroup(&attr, 0);  // its own group, so a time-out kills its children too
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETPGROUP);

    std::vector<std::string> argv_s{program.string()};
    argv_s.insert(argv_s.end(), o.args.begin(), o.args.end());
    auto env_s = environment(o);
    auto argv = c_strings(argv_s);
    auto envp = c_strings(env_s);

    pid_t pid = -1;
    const int spawned = ::posix_spawn(&pid, argv_s.front().c_str(), &actions, &attr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    if (spawned != 0) fail(argv_s.front(), spawned);

    in.close_read();
    out.close_write();
    err.close_write();
    const std::string_view input = o.stdin_text ? std::string_view(*o.stdin_text) : std::string_view();
    std::size_t written = 0;
    if (input.empty()) in.close_write();
    if (in.fd[1] >= 0) ::fcntl(in.fd[1], F_SETFL, ::fcntl(in.fd[1], F_GETFL) | O_NONBLOCK);

    RunResult result;
    const auto deadline = std::chrono::steady_clock::now() + o.timeout;
    char buf[65536];
    while (out.fd[0] >= 0 || err.fd[0] >= 0) {
        pollfd fds[3];
        nfds_t n = 0;
        if (out.fd[0] >= 0) fds[n++] = {out.fd[0], POLLIN, 0};
        if (err.fd[0] >= 0) fds[n++] = {err.fd[0], POLLIN, 0};
        if (in.fd[1] >= 0) fds[n++] = {in.fd[1], POLLOUT, 0};
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            ::kill(-pid, SIGKILL);
            result.timed_out = true;
            break;
        }
        const int ready = ::poll(fds, n, static_cast<int>(left.count()));
        if (ready < 0 && errno == EINTR) continue;
        if (ready < 0) fail("poll", errno);
        for (nfds_t i = 0; i < n; ++i) {
            if (fds[i].revents == 0) continue;
            if (fds[i].fd == in.fd[1]) {
                const ssize_t k = ::write(in.fd[1], input.data() + written, input.size() - written);
                if (k > 0) written += static_cast<std::size_t>(k);
                // The child closed its end: the rest of the input has no reader.
                if (k < 0 && errno != EAGAIN && errno != EINTR) written = input.size();
                if (written == input.size()) in.close_write();
                continue;
            }
            Pipe& from = fds[i].fd == out.fd[0] ? out : err;
            const ssize_t k = ::read(fds[i].fd, buf, sizeof buf);
            if (k > 0) {
                (&from == &out ? result.out : result.err).append(buf, static_cast<std::size_t>(k));
            } else if (k == 0 || (errno != EAGAIN && errno != EINTR)) {
                from.close_read();
            }
        }
    }
    in.close_write();

    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) fail("waitpid", errno);
    }
    if (WIFEXITED(status)) result.exit_code = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) result.term_signal = WTERMSIG(status);
    return result;
}

std::filesystem::path zovane_binary() { return ZOVANE_BINARY; }

RunResult run_zovane(const RunOptions& options) { return run_process(zovane_binary(), options); }

RunResult run_zovane(std::vector<std::string> args) {
    RunOptions o;
    o.args = std::move(args);
    return run_zovane(o);
}

}  // namespace zovane::test
