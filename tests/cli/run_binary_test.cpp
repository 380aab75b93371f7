// The process runner the end-to-end tests stand on.
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>

#include "support/run_binary.hpp"

namespace zovane::test {
namespace {

// Runs the script with /bin/sh -c; any args already in o are replaced by these two, while the
// other options pass through unchanged.
RunResult sh(std::string script, RunOptions o = {}) {
    o.args = {"-c", std::move(script)};
    return run_process("/bin/sh", o);
}

TEST(RunProcess, CapturesOutputErrorAndStatus) {
    const auto r = sh("printf out; printf err >&2; exit 3");
    EXPECT_EQ(r.out, "out");
    EXPECT_EQ(r.err, "err");
    EXPECT_EQ(r.exit_code, 3);
    EXPECT_FALSE(r.timed_out);
}

TEST(RunProcess, FeedsLargeInputWhileReadingOutput) {
    RunOptions o;
    // One mebibyte plus "end" is more than a pipe buffer commonly holds, so the runner must write
    // input and drain output together or both sides stall.
    o.stdin_text = std::string(1 << 20, 'x') + "end";
    const auto r = sh("cat; cat /dev/null >&2", o);
    EXPECT_EQ(r.out, *o.stdin_text);
    EXPECT_EQ(r.exit_code, 0);
}

TEST(RunProcess, NoInputIsEndOfFile) {
    EXPECT_EQ(sh("cat; echo done").out, "done\n");
}

// The child exits without reading its input, so writing this mebibyte must neither hang nor fail
// the run once the pipe has no reader.
TEST(RunProcess, InputTheChildNeverReads) {
    RunOptions o;
    o.stdin_text = std::string(1 << 20, 'x');
    const auto r = sh("exit 0", o);
    EXPECT_EQ(r.exit_code, 0);
}

TEST(RunProcess, EnvironmentChangesAndWorkingDirectory) {
    ::setenv("ZOVANE_RUN_TEST_DROP", "1", 1);
    RunOptions o;
    // A nullopt value removes the variable from the child's environment; ${VAR-unset} prints
    // "unset" only when the variable is not set at all.
    o.env = {{"ZOVANE_RUN_TEST_SET", "a b"}, {"ZOVANE_RUN_TEST_DROP", std::nullopt}};
    o.cwd = std::filesystem::temp_directory_path();
    const auto r = sh("echo \"$ZOVANE_RUN_TEST_SET|${ZOVANE_RUN_TEST_DROP-unset}\"; pwd -P", o);
    ::unsetenv("ZOVANE_RUN_TEST_DROP");
    // The expected path goes through canonical because pwd -P resolves links in the temporary
    // directory's path.
    EXPECT_EQ(r.out, "a b|unset\n" + std::filesystem::canonical(*o.cwd).string() + "\n");

    RunOptions bare;
    // With clear_env only the listed entries reach the child, so env prints exactly one line.
    bare.clear_env = true;
    bare.env = {{"ONLY", "1"}};
    EXPECT_EQ(run_process("/usr/bin/env", bare).out, "ONLY=1\n");
}

TEST(RunProcess, TimeOutKillsTheWholeGroup) {
    RunOptions o;
    o.timeout = std::chrono::milliseconds(200);
    // The grandchild holds the output pipe open; only killing the group ends the wait.
    const auto r = sh("sleep 30 & sleep 30", o);
    EXPECT_TRUE(r.timed_out);
    EXPECT_EQ(r.term_signal, SIGKILL);
}

TEST(RunProcess, MissingProgramIsAnError) {
    EXPECT_ANY_THROW(run_process("/nonexistent/program", {}));
}

}  // namespace
}  // namespace zovane::test
