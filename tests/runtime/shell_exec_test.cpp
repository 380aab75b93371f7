// shell.exec: what reaches the back end (words, time-out, working directory), the block list,
// the policy check, the result and its output cut, and real runs on the local back end.
#include <sys/resource.h>

#include <chrono>
#include <cstdint>
#include <fstream>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "group_reaper.hpp"
#include "json/tree.hpp"
#include "recording_backend.hpp"
#include "sandbox_fixture.hpp"
#include "support/scoped_dir.hpp"
#include "tools/registry.hpp"
#include "tools/shell/exec.hpp"

namespace {

namespace exec = zovane::runtime::tools::shell::exec;
using namespace zovane::runtime::sandbox;
using zovane::platform::json::parse_tree;
using zovane::platform::json::Tree;
using zovane::runtime::tools::ToolOutput;
using zovane::test::RecordingBackend;
using zovane::test::ScopedCwd;
using zovane::test::ScopedSandboxSlots;
using zovane::test::TempDir;
using zovane::test::thrown_by;
using Words = std::vector<std::string>;

// Routes exec::execute to a RecordingBackend, which logs each command and policy it receives and
// answers with the canned output set in the constructor.
class ShellExecTest : public ::testing::Test {
protected:
    ShellExecTest() {
        // A canned successful answer, so tests that only inspect what was sent still get a normal
        // result back.
        backend->answer = {.stdout = "out", .stderr = "err", .exit_code = 0, .timed_out = false};
        install_global_backend(backend);
    }

    // The one command the back end got for `arguments`.
    SandboxCommand sent(const std::string& arguments) {
        // Counting before the call lets one test call sent several times; each call must add
        // exactly one recorded command.
        const std::size_t before = backend->commands().size();
        exec::execute(parse_tree(arguments));
        const auto commands = backend->commands();
        EXPECT_EQ(commands.size(), before + 1) << arguments;
        // Falls back to an empty command when nothing was recorded, so the failed expectation
        // above is reported instead of reading from an empty vector.
        return commands.empty() ? SandboxCommand{} : commands.back();
    }
    Words words_sent(const std::string& command) {
        // Sends only "command", so the time-out and working directory keep their defaults.
        const SandboxCommand c = sent(Tree{{"command", command}}.dump());
        // Program first, then its arguments: the whole word list the splitter produced.
        Words w{c.program};
        w.insert(w.end(), c.args.begin(), c.args.end());
        return w;
    }

    ScopedSandboxSlots slots_;
    std::shared_ptr<RecordingBackend> backend = std::make_shared<RecordingBackend>();
};

TEST_F(ShellExecTest, WordSplitting) {
    // Each command text is paired with the exact program-plus-arguments that must reach the back
    // end. Both quote kinds group words, and adjacent quoted text joins the word around it. A
    // backslash escapes the next character even inside single quotes. Empty quotes produce no word
    // and a trailing backslash is dropped. Ideographic and no-break spaces split words like ASCII
    // blanks. Pipes, redirections, variables and globs stay literal words.
    const std::vector<std::pair<std::string, Words>> rows = {
        {"echo 'a b' c", {"echo", "a b", "c"}},
        {"echo \"a b\" c", {"echo", "a b", "c"}},
        {"echo a\\ b", {"echo", "a b"}},
        {"echo 'it\\'s'", {"echo", "it's"}},
        {"echo \"it's\" 'say \"hi\"'", {"echo", "it's", "say \"hi\""}},
        {"ab'c d'e", {"abc de"}},
        {"echo '' \"\" x", {"echo", "x"}},
        {"echo a\\", {"echo", "a"}},
        {"  echo \t\n a   b  ", {"echo", "a", "b"}},
        {"echo\u3000x\u00a0y", {"echo", "x", "y"}},
        {"echo \\\u00e9\\\"", {"echo", "\u00e9\""}},
        {"ls | wc > out $HOME *", {"ls", "|", "wc", ">", "out", "$HOME", "*"}},
        {"rm -r -f /", {"rm", "-r", "-f", "/"}},
    };
    for (const auto& [command, want] : rows) {
        SCOPED_TRACE(command);
        EXPECT_EQ(words_sent(command), want);
    }
}

TEST_F(ShellExecTest, AnOpenQuoteRunsNothing) {
    // Each command leaves a quote open at its end; in 'a\' the backslash escapes the closing
    // quote. execute throws here instead of returning a failure output.
    for (const std::string command : {"echo it's", "echo 'abc", "echo \"abc", "echo 'a\\'", "echo 'a' \"b"}) {
        SCOPED_TRACE(command);
        EXPECT_EQ(thrown_by([&] { exec::execute({{"command", command}}); }), "unterminated quoted string in command");
    }
    // None of the rejected commands reached the back end.
    EXPECT_THAT(backend->commands(), ::testing::IsEmpty());
}

TEST_F(ShellExecTest, TimeOutInSecondsWithItsDefault) {
    const std::uint64_t max = std::numeric_limits<std::uint64_t>::max();
    // timeout is read in seconds and sent as milliseconds, so 5 gives 5000 and 0 stays 0.
    // Negative, fractional, string and null values fall back to the 30-second default. Products
    // too large for 64 bits saturate at the maximum: 18446744073709551 × 1000 still fits, while
    // one more second overflows.
    const std::vector<std::pair<std::string, std::uint64_t>> rows = {
        {R"({"command":"ls"})", 30000},
        {R"({"command":"ls","timeout":5})", 5000},
        {R"({"command":"ls","timeout":0})", 0},
        {R"({"command":"ls","timeout":-1})", 30000},
        {R"({"command":"ls","timeout":2.5})", 30000},
        {R"({"command":"ls","timeout":"10"})", 30000},
        {R"({"command":"ls","timeout":null})", 30000},
        {R"({"command":"ls","timeout":18446744073709551})", 18446744073709551000u},
        {R"({"command":"ls","timeout":18446744073709552})", max},
        {R"({"command":"ls","timeout":18446744073709551615})", max},
    };
    for (const auto& [arguments, ms] : rows) {
        SCOPED_TRACE(arguments);
        EXPECT_EQ(sent(arguments).timeout_ms, ms);
    }
}

TEST_F(ShellExecTest, WorkingDirectoryAndPolicyReachTheBackEnd) {
    // No cwd, or a cwd that is not a string, sends no working directory; a string goes through as
    // the same relative path.
    EXPECT_EQ(sent(R"({"command":"ls"})").cwd, std::nullopt);
    EXPECT_EQ(sent(R"({"command":"ls","cwd":"src"})").cwd, std::filesystem::path("src"));
    EXPECT_EQ(sent(R"({"command":"ls","cwd":7})").cwd, std::nullopt);
    // A distinctive memory limit makes the installed policy recognisable among what the back end
    // received.
    SandboxPolicy p = SandboxPolicy::build();
    p.max_memory_mb = 77;
    install_global_policy(p);
    sent(R"({"command":"ls"})");
    EXPECT_EQ(backend->policies().back(), p);
}

TEST_F(ShellExecTest, FailureOutputs) {
    // A missing, non-string, empty or all-empty-quotes command returns the failure "command is
    // required" rather than throwing. The block list ignores case, and it catches some words such
    // as shutdown and reboot even as arguments to echo.
    const std::vector<std::pair<std::string, std::string>> rows = {
        {R"({})", "command is required"},
        {R"(null)", "command is required"},
        {R"({"command":""})", "command is required"},
        {R"({"command":42})", "command is required"},
        {R"({"command":"'' \"\""})", "command is required"},
        {R"({"command":"rm -rf /tmp/x"})", "dangerous command blocked"},
        {R"({"command":"RM -RF /"})", "dangerous command blocked"},
        {R"({"command":"sudo Rm -Rf ~"})", "dangerous command blocked"},
        {R"({"command":"rm -rf *.o"})", "dangerous command blocked"},
        {R"({"command":":(){ :|:& };:"})", "dangerous command blocked"},
        {R"({"command":"MKFS.ext4 /dev/x"})", "dangerous command blocked"},
        {R"({"command":"dd if=/dev/zero of=x"})", "dangerous command blocked"},
        {R"({"command":"cat x > /dev/sda"})", "dangerous command blocked"},
        {R"({"command":"chmod 777 /etc"})", "dangerous command blocked"},
        {R"({"command":"echo ShutDown"})", "dangerous command blocked"},
        {R"({"command":"echo please reboot"})", "dangerous command blocked"},
        {R"({"command":"init 0"})", "dangerous command blocked"},
        {R"({"command":"INIT 6"})", "dangerous command blocked"},
        // Blocked before the quotes are looked at.
        {R"({"command":"echo 'reboot"})", "dangerous command blocked"},
    };
    for (const auto& [arguments, message] : rows) {
        SCOPED_TRACE(arguments);
        EXPECT_EQ(exec::execute(parse_tree(arguments)), ToolOutput::failure(message));
    }
    // Only the empty-quotes case got past the block list, and it ran nothing either.
    EXPECT_THAT(backend->commands(), ::testing::IsEmpty());
}

TEST_F(ShellExecTest, PolicyRefusalsAreErrors) {
    // Unlike FailureOutputs, these cases throw, so the helper returns the thrown message.
    auto error_of = [&](const std::string& command) {
        return thrown_by([&] { exec::execute({{"command", command}}); });
    };
    // A whitespace-only command throws, whereas the empty string in FailureOutputs returns a
    // failure output.
    EXPECT_EQ(error_of("   \t "), "command is required");

    SandboxPolicy ls_only = SandboxPolicy::build();
    // With an allow list holding only ls, the check compares the first word as typed, quotes and
    // case included.
    ls_only.shell.allowed_commands = {"ls"};
    install_global_policy(ls_only);
    EXPECT_EQ(words_sent("ls -la"), (Words{"ls", "-la"}));
    // The check sees the name as written, quotes included.
    EXPECT_EQ(error_of("'ls' -la"), "command ''ls'' is blocked by sandbox policy");
    EXPECT_EQ(error_of("LS"), "command 'LS' is blocked by sandbox policy");

    SandboxPolicy off = SandboxPolicy::build();
    // With the shell disabled, even the allowed name is refused.
    off.shell.enabled = false;
    install_global_policy(off);
    EXPECT_EQ(error_of("ls"), "command 'ls' is blocked by sandbox policy");
    // Only the one ls -la run reached the back end; every refusal stopped before it.
    EXPECT_EQ(backend->commands().size(), 1u);
}

TEST_F(ShellExecTest, BackEndErrorsAreTheCallsError) {
    // A message set on the recorder makes its execute call fail, and exec rethrows that text
    // unchanged.
    backend->error = "Command 'ls' is not allowed by sandbox policy";
    EXPECT_EQ(thrown_by([&] { exec::execute({{"command", "ls"}}); }), "Command 'ls' is not allowed by sandbox policy");
}

// Reuses SandboxTest for the paths w and base and the sandbox state built around them.
class ShellExecWorkspaceTest : public zovane::test::SandboxTest {};

TEST_F(ShellExecWorkspaceTest, WorkingDirectoryMustBeReadable) {
    auto backend = std::make_shared<RecordingBackend>();
    install_global_backend(backend);
    SandboxPolicy p = SandboxPolicy::build();
    // The denied folder is refused in every spelling: relative, absolute under w, and through
    // src/... base/other is refused too, while base/extra is accepted.
    p.fs.deny_paths = {"secret"};
    install_global_policy(p);
    for (const std::string& cwd : std::vector<std::string>{"secret", (w / "secret").string(), "src/../secret", (base / "other").string()}) {
        SCOPED_TRACE(cwd);
        EXPECT_EQ(thrown_by([&] { exec::execute({{"command", "ls"}, {"cwd", cwd}}); }),
                  "working directory is blocked by sandbox policy");
    }
    // Refused working directories stop before the back end is called.
    EXPECT_THAT(backend->commands(), ::testing::IsEmpty());
    exec::execute({{"command", "ls"}, {"cwd", "src"}});
    exec::execute({{"command", "ls"}, {"cwd", (base / "extra").string()}});  // listed in dirs.json
    EXPECT_EQ(backend->commands().size(), 2u);
}

TEST(ShellExecOutput, ResultDataAndTimeOut) {
    // A nonzero exit still yields a successful tool output with no message; the outcome lives in
    // data, where success is false for exit code 2.
    const ToolOutput ran = exec::tool_output_from_backend({.stdout = "o", .stderr = "e", .exit_code = 2});
    EXPECT_TRUE(ran.success);
    EXPECT_EQ(ran.message, std::nullopt);
    EXPECT_EQ(ran.data.dump(), R"({"exit_code":2,"stderr":"e","stdout":"o","success":false,"timed_out":false})");
    EXPECT_EQ(exec::tool_output_from_backend({.exit_code = 0}).data["success"], true);
    EXPECT_EQ(exec::tool_output_from_backend({.exit_code = -1}).data["exit_code"], -1);
    // Only a time-out turns the result into a failure output.
    EXPECT_EQ(exec::tool_output_from_backend({.exit_code = -1, .timed_out = true}), ToolOutput::failure("command timed out"));
}

TEST(ShellExecOutput, CutAtTenThousandBytesOnACharacterBoundary) {
    // Exactly 10000 bytes is kept whole; one byte more cuts to 10000 and appends the total size.
    EXPECT_EQ(exec::truncate_output(std::string(10000, 'a')), std::string(10000, 'a'));
    EXPECT_EQ(exec::truncate_output(std::string(10001, 'a')), std::string(10000, 'a') + "... (truncated, 10001 bytes total)");
    std::string wide;
    for (int i = 0; i < 4000; ++i) wide += "\u4e2d";  // three bytes each
    // 4000 three-byte characters make 12000 bytes. 10000 is not a multiple of 3, so the cut backs
    // off to 9999, the end of the last whole character.
    EXPECT_EQ(exec::truncate_output(wide), wide.substr(0, 9999) + "... (truncated, 12000 bytes total)");
    std::string mixed = std::string(9999, 'a') + "\u00e9" + "tail";  // byte 10000 falls inside é
    // The 9999 ASCII bytes are followed by é in bytes 9999 and 10000 (0-based), so the cut drops é
    // and keeps 9999. The total is 9999 + 2 + 4 = 10005.
    EXPECT_EQ(exec::truncate_output(mixed), std::string(9999, 'a') + "... (truncated, 10005 bytes total)");
    // Both outputs are cut in the result data.
    const ToolOutput out = exec::tool_output_from_backend({.stdout = std::string(10001, 'o'), .stderr = std::string(10001, 'e')});
    EXPECT_EQ(out.data["stdout"], std::string(10000, 'o') + "... (truncated, 10001 bytes total)");
    EXPECT_EQ(out.data["stderr"], std::string(10000, 'e') + "... (truncated, 10001 bytes total)");
}

TEST(ShellExecSpec, DescriptionAndSchemas) {
    // Pins the tool name, description and both JSON schemas byte for byte, with keys in the sorted
    // order the expected text shows.
    const auto spec = exec::spec();
    EXPECT_EQ(spec.name, "shell.exec");
    EXPECT_EQ(spec.description, "执行 Shell 命令");
    EXPECT_EQ(spec.parameters.dump(),
              R"j({"properties":{"command":{"description":"要执行的命令","type":"string"},)j"
              R"j("cwd":{"description":"工作目录(可选)","type":"string"},)j"
              R"j("timeout":{"description":"超时秒数(可选,默认30)","type":"integer"}},)j"
              R"j("required":["command"],"type":"object"})j");
    EXPECT_EQ(spec.output.dump(),
              R"({"properties":{"exit_code":{"type":"integer"},"stderr":{"type":"string"},)"
              R"("stdout":{"type":"string"},"success":{"type":"boolean"},"timed_out":{"type":"boolean"}},)"
              R"("type":"object"})");
}

// Real runs on the default back end, through the registry as the task runner calls it.
TEST(ShellExecLocal, RunsProgramsWithoutAShell) {
    ScopedSandboxSlots slots;
    TempDir dir;
    // A fresh temporary directory is made current, so a relative cwd such as sub resolves inside
    // it.
    ScopedCwd cwd(dir.path());
    const auto registry = zovane::runtime::tools::ToolRegistry::builtin();
    // No shell interprets the words: the quotes keep the double space, while $HOME and | reach
    // echo as literal arguments.
    const ToolOutput echo = registry.execute("shell.exec", {{"command", "echo 'a  b' $HOME | c"}});
    EXPECT_TRUE(echo.success);
    EXPECT_EQ(echo.data["stdout"], "a  b $HOME | c\n");
    EXPECT_EQ(echo.data["exit_code"], 0);
    EXPECT_EQ(echo.data["success"], true);

    // sh is invoked explicitly to write to stderr and exit 2; the call still succeeds, with
    // data.success false.
    const ToolOutput failed = registry.execute("shell.exec", {{"command", "sh -c 'echo bad >&2; exit 2'"}});
    EXPECT_TRUE(failed.success);
    EXPECT_EQ(failed.data["exit_code"], 2);
    EXPECT_EQ(failed.data["success"], false);
    EXPECT_EQ(failed.data["stderr"], "bad\n");

    std::filesystem::create_directory(dir.path() / "sub");
    EXPECT_EQ(registry.execute("shell.exec", {{"command", "pwd"}, {"cwd", "sub"}}).data["stdout"],
              (dir.path() / "sub").string() + "\n");
    // A program that cannot be started throws the system error text rather than returning a
    // failure output.
    EXPECT_EQ(thrown_by([&] { registry.execute("shell.exec", {{"command", "zz-no-such-program"}}); }),
              "No such file or directory");
}

// A flood of output is kept only up to what is shown, and counted whole: `yes` runs until its
// time-out without growing this process, and a long finite output is reported with its size.
TEST(ShellExecLocal, AFloodIsCountedNotHeld) {
    ScopedSandboxSlots slots;
    TempDir dir;
    ScopedCwd cwd(dir.path());
    // Each case gives the bytes stdout must start with and the suffix reporting the full count;
    // the length must be exactly 10000 kept bytes plus that suffix.
    const struct {
        const char* command;
        std::string stdout_prefix;
        std::string stdout_suffix;
    } cases[] = {
        {"head -c 40000000 /dev/zero", std::string(10000, '\0'), "... (truncated, 40000000 bytes total)"},
        {"sh -c 'yes | head -c 20000000; echo done >&2'", std::string("y\n").append(std::string("y\n")),
         "... (truncated, 20000000 bytes total)"},
    };
    for (const auto& c : cases) {
        const ToolOutput out = exec::execute({{"command", c.command}});
        ASSERT_TRUE(out.success) << c.command;
        const std::string stdout_text = out.data["stdout"];
        EXPECT_TRUE(stdout_text.starts_with(c.stdout_prefix)) << c.command;
        EXPECT_TRUE(stdout_text.ends_with(c.stdout_suffix)) << c.command << ": " << stdout_text.substr(10000);
        EXPECT_EQ(stdout_text.size(), 10000 + c.stdout_suffix.size()) << c.command;
    }

    // The backend keeps the head and counts the rest.
    const SandboxOutput kept = LocalSandboxBackend().execute_command(
        SandboxPolicy::build(),
        {.program = "head", .args = {"-c", "1000000", "/dev/zero"}, .timeout_ms = 60000, .output_limit = 100});
    // With output_limit 100, at most 104 bytes are kept, and the kept bytes plus stdout_dropped
    // account for all one million.
    EXPECT_LE(kept.stdout.size(), 104u);
    EXPECT_EQ(kept.stdout.size() + kept.stdout_dropped, 1000000u);

    // Never ending: the time-out ends it and nothing of the flood stays in memory.
    struct rusage before {};
    ::getrusage(RUSAGE_SELF, &before);
    // yes never ends, so the 2-second time-out stops it. This process's peak resident size, in KiB
    // from getrusage, must grow by less than 256 MiB.
    EXPECT_EQ(exec::execute({{"command", "yes"}, {"timeout", 2}}), ToolOutput::failure("command timed out"));
    struct rusage after {};
    ::getrusage(RUSAGE_SELF, &after);
    EXPECT_LT(after.ru_maxrss - before.ru_maxrss, 256L * 1024) << "KiB of peak memory the flood added";
}

TEST(ShellExecLocal, TimeOutKillsTheWholeGroupPromptly) {
    ScopedSandboxSlots slots;
    // Lets the test check afterwards, by process group id, that no member of the group is left.
    zovane::test::ScopedSubreaper reaper;
    TempDir dir;
    ScopedCwd cwd(dir.path());
    const auto started = std::chrono::steady_clock::now();
    // The grandchild holds the output pipes long after the child is killed.
    const ToolOutput out =
        exec::execute({{"command", "sh -c 'echo $$ > pid; sleep 600 & echo started; sleep 600'"}, {"timeout", 1}});
    const auto took = std::chrono::steady_clock::now() - started;
    EXPECT_EQ(out, ToolOutput::failure("command timed out"));
    EXPECT_LT(took, std::chrono::seconds(60));  // a bound: it did not wait for the sleeps
    int pgid = 0;
    std::ifstream(dir.path() / "pid") >> pgid;
    ASSERT_GT(pgid, 0);
    EXPECT_TRUE(zovane::test::ScopedSubreaper::group_gone(pgid));
}

}  // namespace
