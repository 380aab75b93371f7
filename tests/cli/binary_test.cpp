// The built zovane binary, run as a child process.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "support/scoped_dir.hpp"

#include <string>
#include <vector>

#include "support/run_binary.hpp"

namespace zovane::test {
namespace {

using Words = std::vector<std::string>;

// Logging off and colours untouched, so that only what the command writes is seen.
RunResult zovane(Words args, std::map<std::string, std::optional<std::string>> env = {}) {
    // Builds the child's options with two logging and colour variables fixed for a quiet, plain
    // run.
    RunOptions o;
    o.args = std::move(args);
    o.env = {{"SPDLOG_LEVEL", std::nullopt}, {"NO_COLOR", std::nullopt}};
    // Entries from the caller are applied after the defaults, so a test can replace either
    // variable.
    for (auto& [k, v] : env) o.env[k] = v;
    return run_zovane(o);
}

// Success means exit code 0, exactly `out` on standard output and nothing on standard error.
void expect_output(const Words& args, const std::string& out) {
    SCOPED_TRACE(::testing::PrintToString(args));
    const auto r = zovane(args);
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.out, out);
    EXPECT_EQ(r.err, "");
}

// Failure means exit code 1, nothing on standard output and the message plus one newline on
// standard error.
void expect_failure(const Words& args, const std::string& message) {
    SCOPED_TRACE(::testing::PrintToString(args));
    const auto r = zovane(args);
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, message + "\n");
}

// The expected help text, one entry per output line. The sandbox and memory entries are split into
// adjacent string literals that the compiler joins, so each is still one line.
const char* const usage_lines[] = {
    "ZoVane",
    "",
    "Usage:",
    "  zovane \"<task>\" [--mode plan|build|yolo] [--max-iterations N] [--json] [--prompt|--approve|--deny]",
    "  zovane orchestrator \"<task>\"",
    "  zovane profile [ls|use <name>|show]",
    "  zovane plugin [list]",
    "  zovane doctor",
    "  zovane diff [--cached]",
    "  zovane hooks",
    "  zovane ide [status|vscode|cursor|jetbrains|config show|path|set acp|lsp --host HOST --port PORT]",
    "  zovane config [show|path|user ...|project ...|set <key> <value>|clear <key>]",
    "  zovane keybindings",
    "  zovane outstyle [show|concise|explain|teach|clear|path|project ...]",
    "  zovane prompt [show [task...]|doctor|edit project]",
    "  zovane wiki",
    "  zovane vim [show|on|off|project show|on|off]",
    "  zovane skill [search|install|list|show|update|remove|run]",
    "  zovane sandbox [show [plan|build|yolo] [--json]|diff [plan|build|yolo] [--json]|doctor [plan|build|yolo] "
    "[--json]|init|path|set <mode> <key> <value>|clear <mode> <key>]",
    "  zovane mcp [search|install|list|show|enable|disable|remove|inspect|tools|call]",
    "  zovane memory [show|search <query>|path|summary|append <content> [--type "
    "memory|preference|workflow|decision] [--global|-g]]",
    "  zovane insight",
    "  zovane acp [serve|status] [--host HOST] [--port PORT]",
    "  zovane lsp [serve|status] [--tcp] [--host HOST] [--port PORT]",
    "  zovane serve [--acp] [--lsp]",
    "  zovane init       # \u8f7b\u91cf\u521d\u59cb\u5316\uff0c\u8bc6\u522b\u6280\u672f\u6808\u548c\u57fa\u7840\u9879\u76ee\u4fe1\u606f",
    "  zovane init-deep  # \u6df1\u5ea6\u521d\u59cb\u5316\uff0c\u751f\u6210\u4e25\u683c\u534f\u4f5c\u914d\u7f6e\u548c\u5de5\u4f5c\u6d41",
    "  zovane mistakes [list|show <index>]",
    "  zovane status",
    "  zovane update [--check|--force]",
    "  zovane repl",
    "  zovane tui",
    "  zovane --help",
    "  zovane --version",
};

// The version flag wins wherever it appears among task words, and -V is an alias.
TEST(Binary, Version) {
    expect_output({"--version"}, "zovane 0.1.28\n");
    expect_output({"-V"}, "zovane 0.1.28\n");
    expect_output({"fix", "--version", "the", "tests"}, "zovane 0.1.28\n");
}

TEST(Binary, OutputThatCannotBeWrittenIsAFailure) {
    RunOptions o;
    // The shell gets the binary path as $0 and replaces itself with the binary, whose standard
    // output goes to /dev/full. Writes there fail with "No space left on device", which the
    // program must report and turn into exit code 1.
    o.args = {"-c", "exec \"$0\" --version >/dev/full", zovane_binary().string()};
    const auto r = run_process("/bin/sh", o);
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.err, "failed to write to standard output: No space left on device\n");
}

TEST(Binary, OutputToAClosedPipeIsAFailureNotASignal) {
    // The reader is gone before the program starts, so the first write meets EPIPE. SIGPIPE is
    // reset to its default in the child: the program itself must keep it away.
    int fds[2];
    // Closing the read end right away leaves the pipe with no reader, so writing to the other end
    // fails.
    ASSERT_EQ(::pipe(fds), 0);
    ::close(fds[0]);
    // Standard error goes to a file in a temporary folder so it can be read back after the child
    // ends.
    TempDir dir;
    const auto err_path = dir.path() / "err";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The child's standard output, descriptor 1, becomes the write end of the pipe.
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    posix_spawn_file_actions_addopen(&actions, 2, err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    // Only SIGPIPE goes in the set. Without POSIX_SPAWN_SETSIGDEF the set would be ignored and the
    // child would inherit the test's handling of the signal.
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    posix_spawnattr_setsigdefault(&attr, &defaults);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF);
    const std::string program = zovane_binary().string();
    // posix_spawn takes non-const char pointers, hence the casts; the list must end with nullptr.
    char* argv[] = {const_cast<char*>(program.c_str()), const_cast<char*>("--help"), nullptr};
    pid_t pid = 0;
    ASSERT_EQ(posix_spawn(&pid, program.c_str(), &actions, &attr, argv, environ), 0);
    ::close(fds[1]);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    // If the child dies from SIGPIPE instead of exiting, the message gives the signal number.
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
    EXPECT_EQ(WEXITSTATUS(status), 1);
    EXPECT_EQ(read_bytes(err_path), "failed to write to standard output: Broken pipe\n");
}

TEST(Binary, HelpPrintsTheWholeUsageText) {
    std::string usage;
    for (const char* line : usage_lines) usage += std::string(line) + "\n";
    // This guards the count, so indexes 25 and 26 below still name the two init lines.
    ASSERT_EQ(std::size(usage_lines), 34u);
    expect_output({"--help"}, usage);
    expect_output({"-h"}, usage);
    // -h wins even after a task word and alongside --json.
    expect_output({"explain", "-h", "--json"}, usage);
    // The two init lines keep their "#" in one column.
    EXPECT_EQ(std::string(usage_lines[25]).find('#'), std::string(usage_lines[26]).find('#'));
}

// These subcommands only print text and exit with 0.
TEST(Binary, CommandsThatPrintGuidanceSucceed) {
    const struct {
        Words args;
        std::string out;
    } cases[] = {
        {{"acp", "status"}, "ACP server configured on 127.0.0.1:9527\n"},
        {{"acp", "status", "--host", "0.0.0.0", "--port", "8080"}, "ACP server configured on 0.0.0.0:8080\n"},
        {{"acp", "status", "--port", "70000"}, "ACP server configured on 127.0.0.1:9527\n"},
        {{"lsp", "status"}, "LSP stdio server ready\n"},
        {{"lsp", "status", "--tcp"}, "LSP TCP server configured on 127.0.0.1:9528\n"},
        {{"lsp", "status", "--tcp", "--port", "7000"}, "LSP TCP server configured on 127.0.0.1:7000\n"},
        {{"serve"}, "Usage: zovane serve --acp --lsp\n"},
        {{"serve", "--lsp", "--acp"}, "Combined serve mode is scaffolded. Start ACP and LSP in separate processes for now.\n"},
        {{"serve", "--acp"}, "Use `zovane acp serve` to start ACP server.\n"},
        {{"plugin", "install"}, "Usage: zovane plugin install <name> [--global|-g]\n"},
        {{"plugin", "rm"}, "Usage: zovane plugin remove <name> [--global|-g]\n"},
        {{"plugin", "remove"}, "Usage: zovane plugin remove <name> [--global|-g]\n"},
        {{"plugin", "enable"}, "Usage: zovane plugin enable <name> [--global|-g]\n"},
        {{"plugin", "disable"}, "Usage: zovane plugin disable <name> [--global|-g]\n"},
        {{"plugin", "purge", "x"}, "Unknown plugin command: purge\nAvailable: list, install, remove, enable, disable\n"},
        {{"plugin", "LIST"}, "Unknown plugin command: LIST\nAvailable: list, install, remove, enable, disable\n"},
    };
    for (const auto& c : cases) expect_output(c.args, c.out);
}

// The first word after lsp or acp is taken as the subcommand, so a leading flag like --tcp or
// --port is reported as unknown. Matching is case-sensitive, and these runs exit with 1.
TEST(Binary, UnknownServerSubCommandsFail) {
    expect_failure({"lsp", "bogus"}, "unknown lsp command: bogus");
    expect_failure({"lsp", "--tcp"}, "unknown lsp command: --tcp");
    expect_failure({"lsp", "SERVE"}, "unknown lsp command: SERVE");
    expect_failure({"acp", "--port", "9000"}, "unknown acp command: --port");
    expect_failure({"acp", "foo"}, "unknown acp command: foo");
    // Bytes that are not UTF-8 reach the command as U+FFFD.
    expect_failure({"lsp", "a\xff"}, "unknown lsp command: a\xef\xbf\xbd");
}

// A bare acp or lsp counts as serve, and --tcp changes which lsp command the message names.
TEST(Binary, CommandsNotInThisBuildFailNamingTheCommand) {
    const struct {
        Words args;
        std::string what;
    } cases[] = {
        {{"acp"}, "the `acp serve` command"},
        {{"acp", "serve", "--port", "9000"}, "the `acp serve` command"},
        {{"lsp"}, "the `lsp serve` command"},
        {{"lsp", "serve", "--tcp"}, "the `lsp serve --tcp` command"},
    };
    for (const auto& c : cases) expect_failure(c.args, c.what + " is not available in this build");
}

// Without a terminal the UI cannot start; it says why and leaves standard output untouched.
TEST(Binary, TuiWithoutATerminalFailsClearly) {
    // No arguments and "tui" both start the UI. Switching the terminal to raw mode fails with the
    // ENOTTY text, and nothing reaches standard output.
    for (const Words& args : {Words{}, Words{"tui"}}) {
        const auto r = zovane(args);
        EXPECT_EQ(r.exit_code, 1);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, "failed to enable raw mode: Inappropriate ioctl for device\n");
    }
}

TEST(Binary, LogsGoToStandardErrorOnly) {
    const auto quiet = zovane({"--version"});
    EXPECT_EQ(quiet.err, "");

    // A debug filter makes the command's log record appear on standard error. NO_COLOR=1 keeps
    // escape bytes out, while standard output is unchanged.
    const auto plain = zovane({"--version"}, {{"SPDLOG_LEVEL", "debug"}, {"NO_COLOR", "1"}});
    EXPECT_EQ(plain.exit_code, 0);
    EXPECT_EQ(plain.out, "zovane 0.1.28\n");
    EXPECT_NE(plain.err.find("running command command=version"), std::string::npos) << plain.err;
    EXPECT_EQ(plain.err.find('\x1b'), std::string::npos) << plain.err;

    // A filter naming the program's target also admits debug records. NO_COLOR set to an empty
    // string does not turn colour off, so escape sequences appear.
    const auto coloured = zovane({"lsp", "status"}, {{"SPDLOG_LEVEL", "zovane=debug"}, {"NO_COLOR", ""}});
    EXPECT_EQ(coloured.out, "LSP stdio server ready\n");
    EXPECT_NE(coloured.err.find("\x1b["), std::string::npos) << coloured.err;

    // Debug records stay out when the filter admits less.
    EXPECT_EQ(zovane({"--version"}, {{"SPDLOG_LEVEL", "info"}}).err, "");
    // A filter that cannot be understood also lets no debug record through.
    EXPECT_EQ(zovane({"--version"}, {{"SPDLOG_LEVEL", "bogus"}}).err, "");
}

}  // namespace
}  // namespace zovane::test
