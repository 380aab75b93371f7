// The process runner: exit status, standard streams, environment, start failures, caps,
// time-outs and stops that kill the whole group, and line-by-line reading.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>
#include <latch>
#include <stdexcept>
#include <thread>
#include <vector>

#include "process.hpp"

namespace process = zovane::platform::process;
namespace stdfs = std::filesystem;
using process::Command;
using process::Input;
using process::Options;
using process::Result;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

Command sh(std::string script) { return Command{.program = "/bin/sh", .args = {"-c", std::move(script)}}; }

// A bound that only a hung runner reaches: a failing test then reports instead of hanging.
Options guarded(Options o = {}) {
    if (!o.timeout) o.timeout = 60s;
    return o;
}

Result run_sh(std::string script, Options o = {}) { return process::run(sh(std::move(script)), guarded(std::move(o))); }

class TempDir {
public:
    TempDir() {
        std::string tmpl = (stdfs::temp_directory_path() / "zovane-process-XXXXXX").string();
        if (!::mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
        path_ = tmpl;
    }
    ~TempDir() { stdfs::remove_all(path_); }
    const stdfs::path& path() const { return path_; }
    // A file with `content` and the given mode.
    stdfs::path file(const std::string& name, const std::string& content, unsigned mode) const {
        const auto p = path_ / name;
        std::ofstream(p, std::ios::binary) << content;
        ::chmod(p.c_str(), mode);
        return p;
    }

private:
    stdfs::path path_;
};

TEST(Process, ExitCodes) {
    for (int code : {0, 1, 3, 42, 255}) {
        const auto r = run_sh("exit " + std::to_string(code));
        EXPECT_EQ(r.exit_code, code);
        EXPECT_EQ(r.term_signal, std::nullopt) << code;
        EXPECT_EQ(r.success(), code == 0) << code;
        EXPECT_FALSE(r.timed_out) << code;
    }
}

TEST(Process, ChildEndedBySignal) {
    for (int sig : {SIGTERM, SIGKILL, SIGUSR1}) {
        const auto r = run_sh("echo before; kill -" + std::to_string(sig) + " $$; echo after");
        EXPECT_EQ(r.exit_code, std::nullopt) << sig;
        EXPECT_EQ(r.term_signal, sig);
        EXPECT_FALSE(r.timed_out) << sig;
        EXPECT_FALSE(r.success()) << sig;
        EXPECT_EQ(r.out, "before\n") << sig;
    }
}

TEST(Process, OutputAndErrorApart) {
    const auto r = run_sh("printf out1; printf err1 >&2; printf out2; printf err2 >&2; exit 3");
    EXPECT_EQ(r.out, "out1out2");
    EXPECT_EQ(r.err, "err1err2");
    EXPECT_EQ(r.exit_code, 3);
    EXPECT_FALSE(r.out_cut);
    EXPECT_FALSE(r.err_cut);
}

TEST(Process, StandardInput) {
    Options piped;
    piped.input = Input::piped("line one\nline two");
    EXPECT_EQ(run_sh("cat", piped).out, "line one\nline two");

    // The default is the null device: reading ends at once.
    EXPECT_EQ(run_sh("readlink /proc/self/fd/0; cat; echo end").out, "/dev/null\nend\n");

    Options inherited;
    inherited.input = Input::inherited();
    const auto ours = stdfs::read_symlink("/proc/self/fd/0").string();
    EXPECT_EQ(run_sh("readlink /proc/self/fd/0", inherited).out, ours + "\n");

    Options empty;
    empty.input = Input::piped("");
    EXPECT_EQ(run_sh("cat; echo end", empty).out, "end\n");
}

// SIGPIPE at the disposition a test needs, restored afterwards.
class SigpipeAs {
public:
    explicit SigpipeAs(void (*handler)(int)) {
        struct sigaction sa {};
        sa.sa_handler = handler;
        ::sigaction(SIGPIPE, &sa, &old_);
    }
    ~SigpipeAs() { ::sigaction(SIGPIPE, &old_, nullptr); }

private:
    struct sigaction old_ {};
};

TEST(Process, InputTheChildDoesNotReadNeitherBlocksNorRaisesSigpipe) {
    const SigpipeAs fatal(SIG_DFL);
    Options o;
    o.input = Input::piped(std::string(4 << 20, 'x'));
    // The child closes its input after the first bytes: writing the rest meets a pipe without a
    // reader, which ends this process by SIGPIPE unless the runner keeps the signal away.
    auto r = run_sh("head -c 10 >/dev/null; exec 0<&-; sleep 0.1; echo done", o);
    EXPECT_EQ(r.out, "done\n");
    EXPECT_EQ(r.exit_code, 0);
    r = run_sh("exit 0", o);
    EXPECT_EQ(r.exit_code, 0);

    // Nothing changed for the process: the disposition stays, no signal is left pending.
    struct sigaction now {};
    ::sigaction(SIGPIPE, nullptr, &now);
    EXPECT_EQ(now.sa_handler, SIG_DFL);
    sigset_t pending;
    sigpending(&pending);
    EXPECT_EQ(sigismember(&pending, SIGPIPE), 0);
}

TEST(Process, ChildGetsSigpipeAtItsDefault) {
    const SigpipeAs ignored(SIG_IGN);
    const auto r = run_sh("sed -n 's/^SigIgn:[[:space:]]*//p' /proc/self/status");
    ASSERT_EQ(r.exit_code, 0);
    const auto ignored_mask = std::stoull(r.out, nullptr, 16);
    EXPECT_EQ(ignored_mask & (1ull << (SIGPIPE - 1)), 0u) << r.out;
}

TEST(Process, EnvironmentChanges) {
    ::setenv("ZOVANE_PROCESS_TEST_DROP", "1", 1);
    ::setenv("ZOVANE_PROCESS_TEST_KEEP", "kept", 1);
    Command c = sh("echo \"$ZOVANE_PROCESS_TEST_SET|${ZOVANE_PROCESS_TEST_DROP-unset}|$ZOVANE_PROCESS_TEST_KEEP\"");
    c.env = {{"ZOVANE_PROCESS_TEST_SET", "a b=c"}, {"ZOVANE_PROCESS_TEST_DROP", std::nullopt}};
    EXPECT_EQ(process::run(c, guarded()).out, "a b=c|unset|kept\n");
    ::unsetenv("ZOVANE_PROCESS_TEST_DROP");
    ::unsetenv("ZOVANE_PROCESS_TEST_KEEP");

    Command bare{.program = "/usr/bin/env", .clear_env = true, .env = {{"ONLY", "1"}}};
    EXPECT_EQ(process::run(bare, guarded()).out, "ONLY=1\n");

    Command bad{.program = "/usr/bin/env", .env = {{"A=B", "1"}}};
    EXPECT_THROW(process::run(bad, guarded()), zovane::platform::Error);
}

TEST(Process, WorkingDirectory) {
    TempDir dir;
    Command c = sh("pwd -P");
    c.cwd = dir.path();
    EXPECT_EQ(process::run(c, guarded()).out, stdfs::canonical(dir.path()).string() + "\n");
    // Without one the child starts where we are.
    EXPECT_EQ(run_sh("pwd -P").out, stdfs::canonical(stdfs::current_path()).string() + "\n");

    // A relative program path is taken from the child's working directory.
    dir.file("probe", "#!/bin/sh\necho probe ran\n", 0755);
    Command relative{.program = "./probe", .cwd = dir.path()};
    EXPECT_EQ(process::run(relative, guarded()).out, "probe ran\n");
}

TEST(Process, ProgramLookedUpOnTheChildsPath) {
    TempDir dir;
    dir.file("zovane-probe", "#!/bin/sh\necho \"found $0 $1\"\n", 0755);
    Command c{.program = "zovane-probe", .args = {"arg"}, .env = {{"PATH", dir.path().string() + ":/usr/bin:/bin"}}};
    const auto r = process::run(c, guarded());
    EXPECT_EQ(r.out, "found " + (dir.path() / "zovane-probe").string() + " arg\n");

    // This process's PATH does not hold the folder.
    EXPECT_EQ(process::find_program("zovane-probe"), std::nullopt);
    EXPECT_EQ(process::find_program("zovane-probe", "/nonexistent:" + dir.path().string()),
              dir.path() / "zovane-probe");
    const auto sh_path = process::find_program("sh");
    ASSERT_TRUE(sh_path);
    EXPECT_EQ(sh_path->filename(), "sh");
    EXPECT_EQ(::access(sh_path->c_str(), X_OK), 0);
    EXPECT_EQ(process::find_program("/bin/sh"), stdfs::path("/bin/sh"));
    EXPECT_EQ(process::find_program(""), std::nullopt);

    // A file that may not be executed is passed over for one that may.
    TempDir other;
    other.file("zovane-probe", "#!/bin/sh\necho wrong\n", 0644);
    c.env["PATH"] = other.path().string() + ":" + dir.path().string();
    EXPECT_THAT(process::run(c, guarded()).out, HasSubstr("found"));
    EXPECT_EQ(process::find_program("zovane-probe", other.path().string()), std::nullopt);
}

TEST(Process, FailureToStartIsAStartError) {
    TempDir dir;
    const auto plain = dir.file("plain", "#!/bin/sh\necho no\n", 0644);
    struct Case {
        Command command;
        int error_number;
        std::string message;
        std::string chained;
    };
    const Case cases[] = {
        {Command{.program = "zovane-no-such-program"}, ENOENT, "failed to start zovane-no-such-program",
         "failed to start zovane-no-such-program: No such file or directory"},
        {Command{.program = "/nonexistent/program"}, ENOENT, "failed to start /nonexistent/program",
         "failed to start /nonexistent/program: No such file or directory"},
        {Command{.program = plain.string()}, EACCES, "failed to start " + plain.string(),
         "failed to start " + plain.string() + ": Permission denied"},
        {Command{.program = "plain", .env = {{"PATH", dir.path().string()}}}, EACCES, "failed to start plain",
         "failed to start plain: Permission denied"},
        {Command{.program = "/bin/sh", .cwd = dir.path() / "missing"}, ENOENT, "failed to start /bin/sh",
         "failed to start /bin/sh: working directory " + (dir.path() / "missing").string() +
             ": No such file or directory"},
        {Command{.program = "/bin/sh", .cwd = plain}, ENOTDIR, "failed to start /bin/sh",
         "failed to start /bin/sh: working directory " + plain.string() + ": Not a directory"},
    };
    for (const auto& c : cases) {
        try {
            process::run(c.command, guarded());
            ADD_FAILURE() << c.command.program << " started";
        } catch (const process::StartError& e) {
            EXPECT_EQ(e.error_number(), c.error_number) << c.chained;
            EXPECT_EQ(e.message(), c.message);
            EXPECT_EQ(e.chained(), c.chained);
            EXPECT_EQ(e.root_cause(), std::strerror(c.error_number));
        }
    }
    // A program that starts and fails is a result, not an error.
    EXPECT_EQ(process::run(Command{.program = "false"}, guarded()).exit_code, 1);
}

TEST(Process, ChildGetsOnlyTheStandardDescriptors) {
    const int leaked = ::open("/dev/null", O_RDONLY);  // no close-on-exec
    ASSERT_GE(leaked, 3);
    const int far = ::dup2(leaked, 60);
    ASSERT_EQ(far, 60);
    const auto r = process::run(Command{.program = "ls", .args = {"/proc/self/fd"}}, guarded());
    ::close(leaked);
    ::close(far);
    // 3 is the folder ls itself reads.
    EXPECT_EQ(r.out, "0\n1\n2\n3\n");
}

TEST(Process, OutputCaps) {
    struct Case {
        std::string input;
        std::size_t max;
        bool whole_chars;
        std::string kept;
        bool cut;
    };
    const Case cases[] = {
        {"abcdefgh", 4, false, "abcd", true},
        {"abcdefgh", 8, false, "abcdefgh", false},
        {"abcdefgh", 0, false, "", true},
        {"", 0, false, "", false},
        // "é" is two bytes, "😀" four: a cut inside one moves back to where it begins.
        {"ééé", 3, true, "é", true},
        {"ééé", 3, false, "é\xC3", true},
        {"ééé", 4, true, "éé", true},
        {"😀😀", 5, true, "😀", true},
        {"😀😀", 7, true, "😀", true},
        {"😀😀", 8, true, "😀😀", false},
        {"a😀", 1, true, "a", true},
        {"a😀", 2, true, "a", true},
    };
    for (const auto& c : cases) {
        Options o;
        o.input = Input::piped(c.input);
        o.out.max_bytes = c.max;
        o.out.whole_chars = c.whole_chars;
        o.err.max_bytes = c.max;
        o.err.whole_chars = c.whole_chars;
        const auto r = run_sh("tee /dev/stderr", o);
        EXPECT_EQ(r.out, c.kept) << c.input << " " << c.max;
        EXPECT_EQ(r.out_cut, c.cut) << c.input << " " << c.max;
        EXPECT_EQ(r.err, c.kept) << c.input << " " << c.max;
        EXPECT_EQ(r.err_cut, c.cut) << c.input << " " << c.max;
    }
}

TEST(Process, OutputPastTheCapIsReadAndDropped) {
    Options o;
    o.out.max_bytes = 10;
    // Far more than a pipe holds: the child finishes only when the rest is read too.
    const auto r = run_sh("head -c 8000000 /dev/zero | tr '\\0' a; echo end >&2", o);
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_FALSE(r.timed_out);
    EXPECT_EQ(r.out, "aaaaaaaaaa");
    EXPECT_TRUE(r.out_cut);
    EXPECT_EQ(r.err, "end\n");
}

TEST(Process, LargeInputAndBothOutputsAtOnce) {
    // The child fills standard error before it reads anything, then echoes its input, then
    // writes more to both: a runner that handles one pipe at a time blocks against it.
    const std::string input = std::string(3 << 20, 'i') + "end";
    Options o;
    o.input = Input::piped(input);
    const auto r = run_sh(
        "head -c 2000000 /dev/zero | tr '\\0' e >&2; cat; head -c 2000000 /dev/zero | tr '\\0' o; "
        "head -c 1000 /dev/zero | tr '\\0' f >&2",
        o);
    EXPECT_FALSE(r.timed_out);
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.out, input + std::string(2000000, 'o'));
    EXPECT_EQ(r.err, std::string(2000000, 'e') + std::string(1000, 'f'));
}

TEST(Process, SeveralThreadsAtOnce) {
    std::vector<std::string> outs(8);
    {
        std::vector<std::jthread> threads;
        for (std::size_t i = 0; i < outs.size(); ++i) {
            threads.emplace_back([&outs, i] {
                Options o;
                o.input = Input::piped(std::string(200000, static_cast<char>('a' + i)));
                outs[i] = run_sh("cat; echo " + std::to_string(i), o).out;
            });
        }
    }
    for (std::size_t i = 0; i < outs.size(); ++i)
        EXPECT_EQ(outs[i], std::string(200000, static_cast<char>('a' + i)) + std::to_string(i) + "\n");
}

TEST(Process, ProcessGroup) {
    int pid = 0;
    Options o;
    o.on_start = [&](int p) { pid = p; };
    const auto own = run_sh("cut -d' ' -f5 /proc/self/stat", o);
    EXPECT_EQ(own.out, std::to_string(pid) + "\n");
    o.own_process_group = false;
    const auto ours = run_sh("cut -d' ' -f5 /proc/self/stat", o);
    EXPECT_EQ(ours.out, std::to_string(::getpgrp()) + "\n");
}

// Children orphaned below the test come to it, so that it can see them end.
class ProcessGroupTest : public testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0); }
    void TearDown() override { ::prctl(PR_SET_CHILD_SUBREAPER, 0); }

    // Reaps what of the group was orphaned to us; true once nothing of it is left. A process
    // that was killed takes a moment to die, so this waits a little (a bound, not a speed test).
    static bool group_gone(int pgid) {
        const auto until = Clock::now() + 10s;
        while (Clock::now() < until) {
            while (::waitpid(-pgid, nullptr, WNOHANG) > 0) {
            }
            if (::kill(-pgid, 0) != 0 && errno == ESRCH) return true;
            std::this_thread::sleep_for(10ms);
        }
        return false;
    }
};

TEST_F(ProcessGroupTest, TimeOutKillsTheGroupAndReturnsWhileAGrandchildHoldsThePipes) {
    int pgid = 0;
    Options o;
    o.timeout = 300ms;
    o.on_start = [&](int pid) { pgid = pid; };
    const auto started = Clock::now();
    const auto r = run_sh("echo started; sleep 100 & sleep 100", o);
    const auto took = Clock::now() - started;
    EXPECT_TRUE(r.timed_out);
    EXPECT_FALSE(r.stopped);
    EXPECT_EQ(r.term_signal, SIGKILL);
    EXPECT_EQ(r.exit_code, std::nullopt);
    EXPECT_EQ(r.out, "started\n");
    EXPECT_LT(took, 5s);
    ASSERT_GT(pgid, 0);
    EXPECT_TRUE(group_gone(pgid));
}

TEST_F(ProcessGroupTest, TimeOutReturnsWhileAGrandchildOutsideTheGroupHoldsThePipes) {
    Options o;
    o.timeout = 500ms;
    const auto started = Clock::now();
    // The grandchild leaves the group, so killing the group leaves it holding the pipes.
    const auto r = run_sh("setsid sh -c 'echo $$; exec sleep 100' & sleep 100", o);
    const auto took = Clock::now() - started;
    EXPECT_TRUE(r.timed_out);
    EXPECT_LT(took, 5s);
    if (!r.out.empty()) {
        const int escaped = std::stoi(r.out);
        ::kill(escaped, SIGKILL);
        EXPECT_TRUE(group_gone(escaped));
    }
}

TEST_F(ProcessGroupTest, ZeroTimeOutKillsAtOnce) {
    int pgid = 0;
    Options o;
    o.timeout = 0ms;
    o.on_start = [&](int pid) { pgid = pid; };
    const auto r = process::run(Command{.program = "sleep", .args = {"100"}}, o);
    EXPECT_TRUE(r.timed_out);
    EXPECT_EQ(r.term_signal, SIGKILL);
    EXPECT_TRUE(group_gone(pgid));
}

TEST_F(ProcessGroupTest, NormalExitDoesNotWaitForAGrandchildHoldingThePipes) {
    int pgid = 0;
    Options o;
    o.timeout = 20s;  // only reached when the runner waits for the grandchild
    o.on_start = [&](int pid) { pgid = pid; };
    const auto started = Clock::now();
    const auto r = run_sh("sleep 100 & echo done; echo warn >&2", o);
    const auto took = Clock::now() - started;
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_FALSE(r.timed_out);
    EXPECT_EQ(r.out, "done\n");
    EXPECT_EQ(r.err, "warn\n");
    EXPECT_LT(took, 5s);
    // The grandchild was left running: the runner kills only on a time-out or a stop.
    EXPECT_EQ(::kill(-pgid, 0), 0);
    ::kill(-pgid, SIGKILL);
    EXPECT_TRUE(group_gone(pgid));
}

TEST_F(ProcessGroupTest, LinesArriveAsTheyComeAndAStopKillsTheGroup) {
    std::stop_source stop;
    int pgid = 0;
    Options o = guarded();
    o.stop = stop.get_token();
    o.on_start = [&](int pid) { pgid = pid; };
    std::vector<std::string> lines;
    // The child never ends by itself: the lines must come before its end, and the stop ends it.
    const auto r = process::run_lines(
        sh("echo one; printf 'two\\nthr'; sleep 0.2; printf 'ee\\n'; sleep 100 & sleep 100"),
        [&](std::string_view line) {
            lines.emplace_back(line);
            if (line == "three") stop.request_stop();
        },
        o);
    EXPECT_THAT(lines, ElementsAre("one", "two", "three"));
    EXPECT_TRUE(r.stopped);
    EXPECT_FALSE(r.timed_out);
    EXPECT_EQ(r.term_signal, SIGKILL);
    EXPECT_EQ(r.out, "one\ntwo\nthree\n");
    EXPECT_TRUE(group_gone(pgid));
}

TEST_F(ProcessGroupTest, StopFromAnotherThread) {
    std::stop_source stop;
    std::latch started(1);
    int pgid = 0;
    Options o = guarded();
    o.stop = stop.get_token();
    o.on_start = [&](int pid) {
        pgid = pid;
        started.count_down();
    };
    std::jthread canceller([&] {
        started.wait();
        stop.request_stop();
    });
    const auto r = run_sh("sleep 100 & sleep 100", o);
    EXPECT_TRUE(r.stopped);
    EXPECT_EQ(r.term_signal, SIGKILL);
    EXPECT_TRUE(group_gone(pgid));

    // A stop asked for before the start ends the child as soon as it runs.
    Options after = guarded();
    after.stop = stop.get_token();
    const auto again = run_sh("sleep 100", after);
    EXPECT_TRUE(again.stopped);
}

TEST_F(ProcessGroupTest, ThrowingLineCallbackKillsTheGroup) {
    int pgid = 0;
    Options o = guarded();
    o.on_start = [&](int pid) { pgid = pid; };
    EXPECT_THROW(process::run_lines(
                     sh("echo first; sleep 100 & sleep 100"),
                     [](std::string_view) { throw std::runtime_error("stop reading"); }, o),
                 std::runtime_error);
    EXPECT_TRUE(group_gone(pgid));
}

TEST(Process, LinesInOrderWithTheLastOneUnterminated) {
    std::vector<std::string> lines;
    Options o = guarded();
    o.out.max_bytes = 5;
    const auto r = process::run_lines(
        sh("printf 'a\\n\\nbb\\n'; printf 'cc' >&2; printf 'tail'"),
        [&](std::string_view line) { lines.emplace_back(line); }, o);
    EXPECT_THAT(lines, ElementsAre("a", "", "bb", "tail"));
    // The cap is the collected text's; every line still arrives.
    EXPECT_EQ(r.out, "a\n\nbb");
    EXPECT_TRUE(r.out_cut);
    EXPECT_EQ(r.err, "cc");
    EXPECT_EQ(r.exit_code, 0);

    Options inherit = guarded();
    inherit.out.inherit = true;
    EXPECT_THROW(process::run_lines(sh("true"), [](std::string_view) {}, inherit), zovane::platform::Error);
}

}  // namespace
