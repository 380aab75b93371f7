// task.spawn: the child's argument vector, the result it makes of the child's run, and a run
// through the local back end with a fake program in place of this one.
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "json/tree.hpp"
#include "path.hpp"
#include "recording_backend.hpp"
#include "sandbox_fixture.hpp"
#include "support/scoped_dir.hpp"
#include "text.hpp"
#include "tools/registry.hpp"
#include "tools/task/spawn.hpp"

namespace {

namespace spawn = zovane::runtime::tools::task::spawn;
namespace stdfs = std::filesystem;
using namespace zovane::runtime::sandbox;
using zovane::platform::json::parse_tree;
using zovane::platform::json::Tree;
using zovane::runtime::tools::ToolOutput;
using zovane::test::RecordingBackend;
using zovane::test::ScopedSandboxSlots;
using zovane::test::thrown_by;
using Args = std::vector<std::string>;

// The current executable's path as lossy UTF-8 text. The spawn names the child program in this
// form, and the policy messages below quote it this way, so the expectations compare equal even
// for paths that are not valid UTF-8.
std::string exe_text() { return zovane::platform::text::lossy_utf8(zovane::platform::path::current_exe()->native()); }

// Each test gets its own sandbox slots and a RecordingBackend installed as the global back end.
// slots_ is declared before backend, so it is constructed before the constructor body installs the
// backend.
class TaskSpawnTest : public ::testing::Test {
protected:
    TaskSpawnTest() {
        // The default child run exits 0 and prints an object whose provider_response is "done", so
        // spawn::execute completes unless a test sets another answer.
        backend->answer = {.stdout = R"({"provider_response":"done"})", .exit_code = 0};
        install_global_backend(backend);
    }

    // Runs the tool and returns the newest command the backend recorded. When none was recorded,
    // it marks the test failed and returns a default-built command, so callers can still read
    // fields instead of calling back() on an empty vector.
    SandboxCommand sent(const Tree& arguments) {
        spawn::execute(arguments);
        const auto commands = backend->commands();
        EXPECT_FALSE(commands.empty());
        return commands.empty() ? SandboxCommand{} : commands.back();
    }

    ScopedSandboxSlots slots_;
    std::shared_ptr<RecordingBackend> backend = std::make_shared<RecordingBackend>();
};

// Only a subagent_type that is exactly the string "explore" gives "--mode plan"; upper case, other
// words, a number or no value all give build. The prompt always comes after "--", so text like
// "update" or "--approve" reaches the child as the task, with quotes and double spaces intact. A
// context that is only whitespace is dropped. Otherwise it is appended untrimmed after a blank
// line and the "补充上下文:" label, so "p " with " c\n" becomes "p \n\n补充上下文:\n c\n".
TEST_F(TaskSpawnTest, ChildCommandLine) {
    struct Row {
        Tree arguments;
        Args args;
    };
    const std::vector<Row> rows = {
        {{{"prompt", "look around"}, {"subagent_type", "explore"}}, {"--mode", "plan", "--json", "--", "look around"}},
        {{{"prompt", "p"}, {"subagent_type", "general"}}, {"--mode", "build", "--json", "--", "p"}},
        {{{"prompt", "p"}, {"subagent_type", "EXPLORE"}}, {"--mode", "build", "--json", "--", "p"}},
        {{{"prompt", "p"}, {"subagent_type", "other"}}, {"--mode", "build", "--json", "--", "p"}},
        {{{"prompt", "p"}, {"subagent_type", 3}}, {"--mode", "build", "--json", "--", "p"}},
        {{{"prompt", "p"}}, {"--mode", "build", "--json", "--", "p"}},
        // Command words and options stay the task's text.
        {{{"prompt", "update"}}, {"--mode", "build", "--json", "--", "update"}},
        {{{"prompt", "--approve"}}, {"--mode", "build", "--json", "--", "--approve"}},
        {{{"prompt", "say \"hi\" to 'them'  now"}}, {"--mode", "build", "--json", "--", "say \"hi\" to 'them'  now"}},
        {{{"prompt", "p"}, {"context", " \t\n "}}, {"--mode", "build", "--json", "--", "p"}},
        {{{"prompt", "p "}, {"context", " c\n"}}, {"--mode", "build", "--json", "--", "p \n\n补充上下文:\n c\n"}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.arguments.dump());
        // Every row also sends the same program, no working directory and a 120000 ms (two-minute)
        // timeout.
        const SandboxCommand c = sent(row.arguments);
        EXPECT_EQ(c.program, exe_text());
        EXPECT_EQ(c.args, row.args);
        EXPECT_EQ(c.cwd, std::nullopt);
        EXPECT_EQ(c.timeout_ms, 120000u);
    }
}

// Rows that set no exit code or timeout complete. The result is the provider_response when stdout
// is a JSON object whose provider_response is a string, pretty printed or not. Otherwise it is
// stdout verbatim, including null or numeric responses, arrays, plain text and empty output. A
// non-zero exit gives "failed" with stderr as the result, even when stdout held a good response,
// and a timeout gives a fixed text. The tool itself succeeds in every row: the child's failure
// lives only in data.
TEST_F(TaskSpawnTest, ResultFromTheChildsRun) {
    struct Row {
        SandboxOutput child;
        std::string status;
        std::string result;
    };
    const std::string plain = "just text\n";
    const std::vector<Row> rows = {
        {{.stdout = "{\n  \"provider_response\": \"CHILD-OK\",\n  \"x\": 1\n}"}, "completed", "CHILD-OK"},
        {{.stdout = R"({"provider_response":null})"}, "completed", R"({"provider_response":null})"},
        {{.stdout = R"({"other":"x"})"}, "completed", R"({"other":"x"})"},
        {{.stdout = R"({"provider_response":5})"}, "completed", R"({"provider_response":5})"},
        {{.stdout = R"(["provider_response"])"}, "completed", R"(["provider_response"])"},
        {{.stdout = plain}, "completed", plain},
        {{.stdout = ""}, "completed", ""},
        {{.stdout = R"({"provider_response":"x"})", .stderr = "boom\n", .exit_code = 1}, "failed", "boom\n"},
        {{.stdout = "", .stderr = "", .exit_code = -1}, "failed", ""},
        {{.exit_code = -1, .timed_out = true}, "failed", "task spawn timed out"},
    };
    for (const auto& row : rows) {
        // Stdout and stderr together identify the failing row, since the rows differ in one or the
        // other.
        SCOPED_TRACE(row.child.stdout + row.child.stderr);
        backend->answer = row.child;
        const ToolOutput out = spawn::execute({{"prompt", "p"}});
        EXPECT_TRUE(out.success);
        EXPECT_EQ(out.message, std::nullopt);
        EXPECT_EQ(out.data["status"], row.status);
        EXPECT_EQ(out.data["result"], row.result);
        // Only the form of duration_ms and task_id is checked, since their values vary per run: an
        // unsigned number, and "spawn-" followed by digits.
        ASSERT_TRUE(out.data["duration_ms"].is_number_unsigned());
        const std::string id = out.data["task_id"];
        EXPECT_THAT(id, ::testing::MatchesRegex("spawn-[0-9]+"));
    }
}

// A missing, empty or non-string prompt gives the same failure, and so do arguments that are not
// an object at all. No command reaches the backend, so the check happens before any spawn.
TEST_F(TaskSpawnTest, PromptIsRequired) {
    for (const char* arguments : {R"({})", R"({"prompt":""})", R"({"prompt":7})", R"("p")", R"(null)"}) {
        SCOPED_TRACE(arguments);
        EXPECT_EQ(spawn::execute(parse_tree(arguments)), ToolOutput::failure("prompt is required"));
    }
    EXPECT_THAT(backend->commands(), ::testing::IsEmpty());
}

// An error from the backend is not turned into a "failed" status; it leaves execute as the call's
// own error with the message unchanged.
TEST_F(TaskSpawnTest, BackEndErrorIsTheCallsError) {
    backend->error = "no room";
    EXPECT_EQ(thrown_by([&] { spawn::execute({{"prompt", "p"}}); }), "no room");
}

// On the local back end a non-empty command list without the executable's full path refuses
// every spawn; the guard refuses the same call first, and refuses it before that when spawning
// is off.
TEST(TaskSpawnPolicy, RefusedByTheShellSettingsAndTheGuard) {
    ScopedSandboxSlots slots;
    SandboxPolicy p = SandboxPolicy::build();
    // Only the bare name is listed, not the executable's full path, so the program check fails for
    // the spawn.
    p.shell.allowed_commands = {"zovane"};
    install_global_policy(p);
    // Called directly, execute meets no guard, and the local back end refuses with its own
    // wording.
    EXPECT_EQ(thrown_by([&] { spawn::execute({{"prompt", "p"}}); }),
              "Command '" + exe_text() + "' is not allowed by sandbox policy");
    const auto registry = zovane::runtime::tools::ToolRegistry::builtin();
    // Through the registry, the refusal carries the guard's wording rather than the back end's.
    EXPECT_EQ(thrown_by([&] { registry.execute("task.spawn", {{"prompt", "p"}}); }),
              "command '" + exe_text() + "' is blocked by sandbox policy");
    // With spawning off, the guard's spawn check wins over the command check.
    p.spawn_allowed = false;
    install_global_policy(p);
    EXPECT_EQ(thrown_by([&] { registry.execute("task.spawn", {{"prompt", "p"}}); }),
              "task spawn blocked by sandbox policy");
}

// The local back end with the program swapped for a fake one: the words reach a real child
// unchanged, and what it prints becomes the result.
class FakeProgramBackend : public SandboxBackend {
public:
    // Only the program name is replaced. The command's args, cwd and timeout reach a fresh
    // LocalSandboxBackend together with the caller's policy, so the child is started the way the
    // real local run would start it.
    explicit FakeProgramBackend(stdfs::path program) : program_(std::move(program)) {}
    SandboxOutput execute_command(const SandboxPolicy& policy, const SandboxCommand& command) const override {
        SandboxCommand swapped = command;
        swapped.program = program_.string();
        return LocalSandboxBackend().execute_command(policy, swapped);
    }

private:
    stdfs::path program_;
};

// The script prints its working directory, then each argument in brackets on its own line, so
// argument boundaries show: the prompt with quotes and a newline arrives as one argument. The test
// first changes into dir, and pwd printing dir shows that the child inherits the current directory
// when the command sets none.
TEST(TaskSpawnChild, FakeProgramGetsTheWordsAndTheCurrentDirectory) {
    ScopedSandboxSlots slots;
    zovane::test::TempDir dir;
    zovane::test::ScopedCwd cwd(dir.path());
    const stdfs::path fake = dir.path() / "fake-zovane";
    zovane::test::put_file(fake, "#!/bin/sh\npwd\nprintf '[%s]\\n' \"$@\"\n");
    // owner_all makes the script executable by its owner, which the local back end needs in order
    // to start it.
    stdfs::permissions(fake, stdfs::perms::owner_all);
    install_global_backend(std::make_shared<FakeProgramBackend>(fake));

    const ToolOutput out = spawn::execute({{"prompt", "a 'b'\n\"c\""}, {"subagent_type", "explore"}});
    EXPECT_EQ(out.data["status"], "completed");
    EXPECT_EQ(out.data["result"], dir.path().string() + "\n[--mode]\n[plan]\n[--json]\n[--]\n[a 'b'\n\"c\"]\n");

    // The same path is rewritten: a script that writes to stderr and exits 1 gives "failed", with
    // the stderr text as the result.
    zovane::test::put_file(fake, "#!/bin/sh\necho 'no provider configured' >&2\nexit 1\n");
    const ToolOutput failed = spawn::execute({{"prompt", "p"}});
    EXPECT_EQ(failed.data["status"], "failed");
    EXPECT_EQ(failed.data["result"], "no provider configured\n");
}

// The schema's subagent_type enum lists only "explore" and "general", with "general" as the
// default, while execute itself accepts any value and treats everything except "explore" as build.
// Context and prompt are both strings, and only prompt is required.
TEST(TaskSpawnSpec, DescriptionAndSchemas) {
    const auto spec = spawn::spec();
    EXPECT_EQ(spec.description, "启动子任务并返回结果摘要");
    EXPECT_EQ(spec.parameters.dump(),
              R"({"properties":{"context":{"description":"补充上下文","type":"string"},)"
              R"("prompt":{"description":"子任务描述","type":"string"},)"
              R"("subagent_type":{"default":"general","enum":["explore","general"],"type":"string"}},)"
              R"("required":["prompt"],"type":"object"})");
    EXPECT_EQ(spec.output.dump(),
              R"({"properties":{"duration_ms":{"type":"integer"},"result":{"type":"string"},)"
              R"("status":{"type":"string"},"task_id":{"type":"string"}},"type":"object"})");
}

}  // namespace
