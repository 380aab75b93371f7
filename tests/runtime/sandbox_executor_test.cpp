// The local back end, the back-end slot and the executor that installs a policy with a back end.
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "sandbox/executor.hpp"
#include "sandbox_fixture.hpp"
#include "support/scoped_dir.hpp"

namespace {

using namespace zovane::runtime::sandbox;
using zovane::test::ScopedCwd;
using zovane::test::ScopedSandboxSlots;
using zovane::test::TempDir;
using zovane::test::thrown_by;

// Starts from the Build policy and replaces only the shell switch and allow list, so each row
// differs from Build in those two fields alone.
SandboxPolicy shell(bool enabled, std::vector<std::string> allowed) {
    SandboxPolicy p = SandboxPolicy::build();
    p.shell.enabled = enabled;
    p.shell.allowed_commands = std::move(allowed);
    return p;
}

// Runs on a freshly made local back end, not on the one in the process-wide slot, with the Build
// policy unless another is given.
SandboxOutput run(const SandboxCommand& c, const SandboxPolicy& p = SandboxPolicy::build()) {
    return LocalSandboxBackend().execute_command(p, c);
}

// Wraps a script as `sh -c script`; it passes the Build policy because the shell is on and an
// empty allow list lets any name through.
SandboxCommand sh(std::string script, std::uint64_t timeout_ms = 60000) {
    return {.program = "sh", .args = {"-c", std::move(script)}, .timeout_ms = timeout_ms};
}

TEST(LocalBackend, ShellSettingsDecideByTheFirstWordOfTheProgram) {
    struct Row {
        bool enabled;
        std::vector<std::string> allowed;
        std::string program;
        std::string expected;  // the refusal, or the error of a program that is not there
    };
    // Case matters ("Git" is refused), a disabled shell refuses even listed names, and an empty
    // allow list refuses nothing. The refusal quotes the program text whole, blanks included.
    const std::vector<Row> rows = {
        {false, {"git"}, "git", "Command 'git' is not allowed by sandbox policy"},
        {false, {}, "true", "Command 'true' is not allowed by sandbox policy"},
        {true, {"git"}, "Git", "Command 'Git' is not allowed by sandbox policy"},
        {true, {"git"}, "sh", "Command 'sh' is not allowed by sandbox policy"},
        // The check sees "zz-no-such", the child is started with the whole text.
        {true, {"zz-no-such"}, "zz-no-such program", "No such file or directory"},
        {true, {}, "zz-no-such-program", "No such file or directory"},
        {true, {"x"}, "   ", "Command '   ' is not allowed by sandbox policy"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.program);
        EXPECT_EQ(thrown_by([&] { run({.program = row.program, .timeout_ms = 5000}, shell(row.enabled, row.allowed)); }),
                  row.expected);
    }
    // Passing names start the child.
    EXPECT_EQ(run({.program = "true", .timeout_ms = 60000}, shell(true, {})).exit_code, 0);
    // A name that appears anywhere in the allow list passes.
    EXPECT_EQ(run({.program = "true", .timeout_ms = 60000}, shell(true, {"git", "true"})).exit_code, 0);
}

TEST(LocalBackend, ExitCodesOutputsAndSignals) {
    // stdout and stderr come back separately, with the exit status as given.
    EXPECT_EQ(run(sh("echo out; echo err >&2; exit 3")),
              (SandboxOutput{.stdout = "out\n", .stderr = "err\n", .exit_code = 3, .timed_out = false}));
    // A child killed by a signal reports exit code -1 and is not a time-out.
    EXPECT_EQ(run(sh("kill -9 $$")), (SandboxOutput{.exit_code = -1, .timed_out = false}));
    // Invalid UTF-8 comes back with U+FFFD in its place.
    EXPECT_EQ(run(sh("printf 'a\\377b'")).stdout, "a\xEF\xBF\xBD" "b");
}

TEST(LocalBackend, LargeOutputComesBackWhole) {
    // Six million bytes on stdout, then a line on stderr; both must come back complete, with
    // nothing dropped from either stream.
    const auto out = run(sh("head -c 6000000 /dev/zero | tr '\\0' x; echo tail >&2"));
    EXPECT_EQ(out.stdout.size(), 6000000u);
    EXPECT_EQ(out.stdout.find_first_not_of('x'), std::string::npos);
    EXPECT_EQ(out.stderr, "tail\n");
    EXPECT_FALSE(out.timed_out);
}

TEST(LocalBackend, WorkingDirectoryAndStandardInput) {
    TempDir here;
    TempDir there;
    ScopedCwd cwd(here.path());
    // Without cwd the child uses the test's current directory, here set by ScopedCwd.
    EXPECT_EQ(run({.program = "pwd", .timeout_ms = 60000}).stdout, here.path().string() + "\n");
    EXPECT_EQ(run({.program = "pwd", .cwd = there.path(), .timeout_ms = 60000}).stdout, there.path().string() + "\n");
    // Never our own input (the user's terminal in the terminal UI): a child that reads its
    // input gets an end at once, while ours here holds a line.
    {
        int p[2];
        ASSERT_EQ(::pipe(p), 0);
        // Saves fd 0 so it can be put back after the pipe has stood in for it.
        const int saved = ::dup(0);
        ::dup2(p[0], 0);
        ::close(p[0]);
        ASSERT_EQ(::write(p[1], "ours\n", 5), 5);
        ::close(p[1]);
        // The child's fd 0 must be /dev/null, so cat reads nothing and exits 0.
        const auto out = run(sh("readlink /proc/self/fd/0; cat; echo $?")).stdout;
        ::dup2(saved, 0);
        ::close(saved);
        EXPECT_EQ(out, "/dev/null\n0\n");
    }
    // A working directory that is not there is the system's error.
    EXPECT_EQ(thrown_by([&] { run({.program = "pwd", .cwd = here.path() / "gone", .timeout_ms = 5000}); }),
              "No such file or directory");
}

TEST(LocalBackend, ZeroTimeOutKillsAndDropsTheOutput) {
    // With a zero time-out the child is killed at once; the early "early" line is dropped, not
    // returned.
    EXPECT_EQ(run(sh("echo early; sleep 100", 0)), (SandboxOutput{.exit_code = -1, .timed_out = true}));
    EXPECT_EQ(run(sh("echo early; sleep 100", 300)), (SandboxOutput{.exit_code = -1, .timed_out = true}));
}

TEST(LocalBackend, EnormousTimeOutIsNoTimeOut) {
    // The largest possible time-out must still let the command finish normally with exit code 0.
    EXPECT_EQ(run({.program = "true", .timeout_ms = UINT64_MAX}).exit_code, 0);
}

TEST(SandboxSlots, BackEndSlotStartsWithTheLocalBackEndAndRefusesNull) {
    ScopedSandboxSlots slots;
    const auto first = active_backend();
    ASSERT_NE(first, nullptr);
    EXPECT_NE(dynamic_cast<const LocalSandboxBackend*>(first.get()), nullptr);
    // Installing null is ignored: the slot keeps the back end it had.
    install_global_backend(nullptr);
    EXPECT_EQ(active_backend(), first);
}

TEST(SandboxExecutorTest, CreateInstallsThePolicyAndALocalBackEndButNotTheMode) {
    ScopedSandboxSlots slots;
    // The mode is set to Yolo first, to show that installing a Plan policy leaves the mode
    // untouched.
    install_current_mode(ExecutionMode::Yolo);
    const SandboxPolicy plan = SandboxPolicy::for_mode(ExecutionMode::Plan);
    const SandboxExecutor executor = SandboxExecutor::create(plan);
    EXPECT_EQ(executor.policy, plan);
    EXPECT_EQ(active_policy(), plan);
    // The executor holds the same back end that it installed in the slot.
    EXPECT_EQ(active_backend(), executor.backend);
    EXPECT_NE(dynamic_cast<const LocalSandboxBackend*>(active_backend().get()), nullptr);
    EXPECT_EQ(current_mode(), ExecutionMode::Yolo);
}

TEST(SandboxExecutorTest, WithBackendInstallsTheGivenBackEnd) {
    ScopedSandboxSlots slots;
    // The Docker back end is only installed here, never run.
    auto docker = std::make_shared<DockerSandboxBackend>(zovane::runtime::settings::DockerSandboxConfig{});
    const SandboxExecutor executor = SandboxExecutor::with_backend(SandboxPolicy::yolo(), docker);
    EXPECT_EQ(active_backend().get(), docker.get());
    EXPECT_EQ(executor.backend.get(), docker.get());
    EXPECT_EQ(active_policy(), SandboxPolicy::yolo());
    // The slots hold copies: changing the executor's policy changes nothing installed.
    SandboxExecutor copy = executor;
    // Changing a copy of the executor's policy must not reach the installed policy.
    copy.policy.shell.enabled = false;
    EXPECT_TRUE(active_policy().shell.enabled);
}

}  // namespace
