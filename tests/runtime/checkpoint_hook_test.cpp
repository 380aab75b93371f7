/*
 * Tests the checkpoint store kept in the workspace's .zovane/checkpoints folder, and the hook
 * executor with its built-in logging hook. The storage tests follow save, list and load. Save
 * derives a file name from a checkpoint's created_at, and list and load work only with plain file
 * names inside that folder. Every refusal throws platform::Error and leaves nothing on disk. The
 * hook tests show that the executor asks each registered hook whether it supports the lifecycle
 * point, runs those that do in registration order, and returns one record per hook that ran.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "checkpoint/checkpoint.hpp"
#include "error.hpp"
#include "hook/builtin/logging.hpp"
#include "hook/executor.hpp"
#include "support/scoped_dir.hpp"

namespace stdfs = std::filesystem;
using namespace zovane;
using kernel::execution::ExecutionContext;
using kernel::execution::LifecyclePoint;
using kernel::hook::HookContext;
using kernel::hook::HookOutcome;
using kernel::schema::Checkpoint;
using kernel::schema::ExecutionMode;
using kernel::schema::Task;
using runtime::checkpoint::CheckpointStorage;
using runtime::hook::HookExecutor;
using runtime::hook::builtin::LoggingHook;
using test::read_bytes;
using test::TempDir;

namespace {

// Fixes created_at, and updated_at with it, so that save's file name is known in advance:
// "1718000000Z" becomes checkpoint-1718000000Z.json. The prompt lets a test tell apart files saved
// in the same second.
Checkpoint checkpoint_at(std::string created_at, std::string prompt = "fix it") {
    auto c = Checkpoint::create(Task{std::move(prompt), ExecutionMode::Build, std::nullopt});
    c.created_at = std::move(created_at);
    c.updated_at = c.created_at;
    return c;
}

// "{}" is enough for list, which goes by names only, but load rejects it as not being a
// checkpoint.
void touch(const stdfs::path& p) { test::put_bytes(p, "{}"); }

// Only the point differs between contexts, and the task is a bare Build task. For such a context
// the logging hook prints task=task, as the logging test expects.
HookContext context_at(LifecyclePoint point) {
    HookContext c;
    c.execution = ExecutionContext::for_task(Task{"t", ExecutionMode::Build, std::nullopt},
                                             kernel::execution::ApprovalPolicy::Prompt);
    c.point = point;
    return c;
}

}  // namespace

// root() is computed from the workspace path alone. Listing a folder that does not exist gives an
// empty list and must not create .zovane as a side effect.
TEST(CheckpointStorageTest, ListOfMissingFolderIsEmptyAndCreatesNothing) {
    TempDir ws;
    CheckpointStorage storage(ws.path());
    EXPECT_EQ(storage.root(), ws.path() / ".zovane" / "checkpoints");
    EXPECT_TRUE(storage.list().empty());
    EXPECT_FALSE(stdfs::exists(ws.path() / ".zovane"));
}

// Only names that start with "checkpoint-" and end in ".json" are listed. That includes the empty
// middle of "checkpoint-.json" and a folder named checkpoint-dir.json, but not
// "tui-checkpoint-1.json". Byte order puts "checkpoint-." before "checkpoint-1", since '.' is 0x2E
// and '1' is 0x31.
TEST(CheckpointStorageTest, ListKeepsCheckpointNamesInByteOrder) {
    TempDir ws;
    CheckpointStorage storage(ws.path());
    for (const char* name : {"checkpoint-1700000001Z.json", "checkpoint-1700000000Z.json", "notes.json",
                             "checkpoint-1.txt", "checkpoint-.json", "tui-checkpoint-1.json"})
        touch(storage.root() / name);
    stdfs::create_directories(storage.root() / "checkpoint-dir.json");
    EXPECT_EQ(storage.list(), (std::vector<std::string>{"checkpoint-.json", "checkpoint-1700000000Z.json",
                                                        "checkpoint-1700000001Z.json", "checkpoint-dir.json"}));
}

// The file is indented two spaces per level, starts with "{\n" and has no final newline. Loading
// it back must equal the saved checkpoint, including the recorded tool call.
TEST(CheckpointStorageTest, SaveWritesPrettyFileAndLoadReadsItBack) {
    TempDir ws;
    CheckpointStorage storage(ws.path());
    auto saved = checkpoint_at("1718000000Z");
    saved.record_tool("fs.read", platform::json::Tree{{"path", "a"}}, platform::json::Tree{{"ok", true}}, true);
    const auto path = storage.save(saved);
    EXPECT_EQ(path, storage.root() / "checkpoint-1718000000Z.json");
    const std::string text = read_bytes(path);
    ASSERT_GE(text.size(), 2u);
    EXPECT_EQ(text.substr(0, 2), "{\n");
    EXPECT_NE(text.find("\n  \"task\": {\n    \""), std::string::npos);
    EXPECT_NE(text.back(), '\n');
    ASSERT_EQ(storage.list(), std::vector<std::string>{"checkpoint-1718000000Z.json"});
    EXPECT_EQ(storage.load("checkpoint-1718000000Z.json"), saved);
}

// A second and third save with the same created_at get the suffixes -1 and -2 instead of
// overwriting. Each file still loads its own prompt.
TEST(CheckpointStorageTest, SaveInTheSameSecondKeepsBothFiles) {
    TempDir ws;
    CheckpointStorage storage(ws.path());
    const auto first = storage.save(checkpoint_at("1718000000Z", "first"));
    const auto second = storage.save(checkpoint_at("1718000000Z", "second"));
    const auto third = storage.save(checkpoint_at("1718000000Z", "third"));
    EXPECT_EQ(second.filename(), "checkpoint-1718000000Z-1.json");
    EXPECT_EQ(third.filename(), "checkpoint-1718000000Z-2.json");
    EXPECT_EQ(storage.load(first.filename().string()).task.prompt, "first");
    EXPECT_EQ(storage.load(second.filename().string()).task.prompt, "second");
    EXPECT_EQ(storage.load(third.filename().string()).task.prompt, "third");
    // No temporary files are left behind.
    EXPECT_EQ(std::distance(stdfs::directory_iterator(storage.root()), stdfs::directory_iterator()), 3);
}

// created_at becomes part of the file name, so only digits followed by one Z are accepted. Empty,
// slash, dot, letter and space forms all throw, and because the check runs before the folder is
// made, no .zovane appears.
TEST(CheckpointStorageTest, SaveRefusesCreatedAtThatIsNotSecondsAndZ) {
    TempDir ws;
    CheckpointStorage storage(ws.path());
    for (const char* bad : {"", "Z", "1718000000", "../../x", "17/18Z", "1718000000Z.json", "abcZ", "1 2Z"}) {
        SCOPED_TRACE(bad);
        EXPECT_THROW(storage.save(checkpoint_at(bad)), platform::Error);
    }
    EXPECT_FALSE(stdfs::exists(ws.path() / ".zovane"));
}

// load takes only a bare file name inside root. ".", "..", names with a folder part and absolute
// paths throw, even though secret.json really exists one level up.
TEST(CheckpointStorageTest, LoadRefusesNamesOutsideTheFolderAndBadFiles) {
    TempDir ws;
    CheckpointStorage storage(ws.path());
    touch(ws.path() / ".zovane" / "secret.json");
    for (const char* bad : {"", ".", "..", "../secret.json", "sub/checkpoint-1Z.json", "/etc/passwd"}) {
        SCOPED_TRACE(bad);
        EXPECT_THROW(storage.load(bad), platform::Error);
    }
    // After the name checks, a missing file, JSON that is not a checkpoint and bytes that are not
    // UTF-8 each throw as well.
    EXPECT_THROW(storage.load("checkpoint-1Z.json"), platform::Error);  // missing
    touch(storage.root() / "checkpoint-2Z.json");                        // "{}" is not a checkpoint
    EXPECT_THROW(storage.load("checkpoint-2Z.json"), platform::Error);
    test::put_bytes(storage.root() / "checkpoint-3Z.json", "\xff\xfe");
    EXPECT_THROW(storage.load("checkpoint-3Z.json"), platform::Error);
}

namespace {

// Supports exactly one point and always answers "<id> ran" with a fixed success flag, so each
// record can be matched to its hook.
struct FixedHook final : kernel::hook::Hook {
    std::string id;
    LifecyclePoint only;
    bool ok;
    FixedHook(std::string i, LifecyclePoint p, bool o) : id(std::move(i)), only(p), ok(o) {}
    std::string name() const override { return id; }
    bool supports(LifecyclePoint p) const override { return p == only; }
    HookOutcome execute(const HookContext&) const override { return {id + " ran", ok}; }
};

}  // namespace

// An executor with no hooks gives no records. Here "b" is skipped because it supports only
// TaskFinished. "a" fails, yet "c" still runs after it, and the records keep registration order.
TEST(HookExecutorTest, RunsSupportingHooksInOrderAndKeepsGoingAfterAFailure) {
    HookExecutor hooks;
    EXPECT_TRUE(hooks.run(context_at(LifecyclePoint::TaskStarted)).empty());
    hooks.register_hook(std::make_shared<FixedHook>("a", LifecyclePoint::ToolStarted, false));
    hooks.register_hook(std::make_shared<FixedHook>("b", LifecyclePoint::TaskFinished, true));
    hooks.register_hook(std::make_shared<FixedHook>("c", LifecyclePoint::ToolStarted, true));
    const auto records = hooks.run(context_at(LifecyclePoint::ToolStarted));
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0], (kernel::execution::HookRecord{"a", LifecyclePoint::ToolStarted, false, "a ran"}));
    EXPECT_EQ(records[1], (kernel::execution::HookRecord{"c", LifecyclePoint::ToolStarted, true, "c ran"}));
}

// The logging hook supports all nine points, and each run gives exactly one successful record
// whose message names the point.
TEST(HookExecutorTest, LoggingHookAnswersEveryPoint) {
    HookExecutor hooks;
    hooks.register_hook(std::make_shared<LoggingHook>());
    const std::pair<LifecyclePoint, const char*> points[] = {
        {LifecyclePoint::TaskStarted, "TaskStarted"},
        {LifecyclePoint::TaskFinished, "TaskFinished"},
        {LifecyclePoint::StepStarted, "StepStarted"},
        {LifecyclePoint::StepFinished, "StepFinished"},
        {LifecyclePoint::ToolStarted, "ToolStarted"},
        {LifecyclePoint::ToolFinished, "ToolFinished"},
        {LifecyclePoint::ApprovalRequested, "ApprovalRequested"},
        {LifecyclePoint::ApprovalResolved, "ApprovalResolved"},
        {LifecyclePoint::CheckpointSaved, "CheckpointSaved"},
    };
    for (const auto& [point, name] : points) {
        SCOPED_TRACE(name);
        const auto records = hooks.run(context_at(point));
        ASSERT_EQ(records.size(), 1u);
        EXPECT_EQ(records[0].hook_name, "logging");
        EXPECT_EQ(records[0].point, point);
        EXPECT_TRUE(records[0].success);
        EXPECT_EQ(records[0].message, std::string("hook=logging point=") + name + " task=task");
    }
}

// A current step adds " step=<index> desc=<description>", with the description kept as given,
// non-ASCII text included. The context's detail does not appear in the line.
TEST(HookExecutorTest, LoggingLineWithTaskAndStep) {
    auto c = context_at(LifecyclePoint::StepStarted);
    c.execution.task_id = "run-1";
    c.execution.current_step = kernel::execution::CurrentStep{"运行测试", 2};
    c.detail = "ignored";
    EXPECT_EQ(LoggingHook().execute(c),
              (HookOutcome{"hook=logging point=StepStarted task=run-1 step=2 desc=运行测试", true}));
    c.execution.current_step.reset();
    // Without a current step the line ends after the task id.
    EXPECT_EQ(LoggingHook().execute(c).message, "hook=logging point=StepStarted task=run-1");
}
