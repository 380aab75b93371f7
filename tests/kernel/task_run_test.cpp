/*
 * Checks how TaskRun, WorkerRun and TaskRunState are written and read as JSON. The text writer
 * keeps member order, while tree_text shows the same members with keys sorted, and both forms
 * round-trip back to an equal value. Reads accept missing, null or misspelled keys and a
 * positional array form. The error cases pin the exact message for each kind of bad input, and the
 * last test shows that a state read or written on its own uses the same names as inside a run.
 */
#include <gtest/gtest.h>

#include "execution/run.hpp"
#include "record_forms.hpp"

namespace json = zovane::platform::json;
using namespace zovane::kernel;
using namespace zovane::kernel::execution;
using namespace zovane::test;

namespace {

// Every optional member is left empty and both timestamps are equal, so the golden strings below
// depend only on these five values.
TaskRun snapshot() {
    TaskRun run;
    run.source = "snapshot";
    run.mode = schema::ExecutionMode::Build;
    run.state = TaskRunState::Completed;
    run.prompt = "p";
    run.started_at = "2025-01-02T03:04:05Z";
    run.updated_at = "2025-01-02T03:04:05Z";
    return run;
}

}  // namespace

TEST(TaskRunTest, GoldenTextAndTree) {
    TaskRun run = snapshot();
    // to_text writes members in declaration order, from task_id through worker_runs, with empty
    // optionals as null and an empty vector as [].
    EXPECT_EQ(json::to_text(run),
              R"({"task_id":null,"source":"snapshot","mode":"build","state":"Completed","prompt":"p",)"
              R"("started_at":"2025-01-02T03:04:05Z","updated_at":"2025-01-02T03:04:05Z","report":null,)"
              R"("output_text":null,"worker_runs":[]})");
    // These are the same ten members as above, but with keys in alphabetical order, from mode
    // through worker_runs.
    EXPECT_EQ(tree_text(run),
              R"({"mode":"build","output_text":null,"prompt":"p","report":null,"source":"snapshot",)"
              R"("started_at":"2025-01-02T03:04:05Z","state":"Completed","task_id":null,)"
              R"("updated_at":"2025-01-02T03:04:05Z","worker_runs":[]})");
    // One round trip goes through the tree and one through text, and both must give back an equal
    // value.
    EXPECT_EQ(json::from_tree<TaskRun>(json::to_tree(run)), run);
    EXPECT_EQ(from_tree_text<TaskRun>(json::to_text(run)), run);

    // From here every optional member is set, so the round trip also covers a present report and
    // non-empty worker runs.
    run.task_id = "task-1";
    run.source = "report";
    run.report = ExecutionReport{};
    run.report->final_output = "done";
    run.output_text = "done";
    run.worker_runs = {WorkerRun{"w1", "implementer", TaskRunState::Failed, "boom"}, WorkerRun{}};
    EXPECT_EQ(json::from_tree<TaskRun>(json::to_tree(run)), run);
    // WorkerRun members are written in the order worker_id, role_id, state, output.
    EXPECT_EQ(json::to_text(run.worker_runs[0]),
              R"({"worker_id":"w1","role_id":"implementer","state":"Failed","output":"boom"})");
    EXPECT_EQ(tree_text(run.worker_runs[1]), R"({"output":null,"role_id":null,"state":null,"worker_id":null})");
}

TEST(TaskRunTest, EveryKeyMayBeMissing) {
    // An empty object reads as the default run, with no member required.
    EXPECT_EQ(from_tree_text<TaskRun>("{}"), TaskRun{});
    // Keys that differ from the member names in case or spelling are ignored, even when their
    // values would be invalid for the real key.
    EXPECT_EQ(from_tree_text<TaskRun>(R"({"taskId":"x","Mode":5,"worker-runs":null})"), TaskRun{});
    TaskRun waiting = from_tree_text<TaskRun>(R"({"state":"WaitingForApproval"})");
    TaskRun expected;
    expected.state = TaskRunState::WaitingForApproval;
    EXPECT_EQ(waiting, expected);
    // An explicit null is accepted for these optional members. This differs from worker_runs,
    // where null is an error (see ReadErrors).
    EXPECT_EQ(from_tree_text<TaskRun>(R"({"mode":null,"report":null,"state":null,"prompt":null})"), TaskRun{});
    EXPECT_EQ(from_tree_text<WorkerRun>("{}"), WorkerRun{});

    // The array form may stop before worker_runs.
    TaskRun nine = from_tree_text<TaskRun>(R"([null,"snapshot","plan","Failed","p",null,null,null,"o"])");
    // The positional order is task_id, source, mode, state, prompt, started_at, updated_at,
    // report, output_text, then worker_runs. Nine elements leave worker_runs empty, but eight are
    // rejected.
    EXPECT_EQ(nine.mode, schema::ExecutionMode::Plan);
    EXPECT_EQ(nine.state, TaskRunState::Failed);
    EXPECT_EQ(nine.output_text, "o");
    EXPECT_TRUE(nine.worker_runs.empty());
    // The state may also be given as a single-key map whose value is null, as here with
    // WaitingForUser.
    EXPECT_EQ(from_tree_text<WorkerRun>(R"(["w","r",{"WaitingForUser":null},null])"),
              (WorkerRun{"w", "r", TaskRunState::WaitingForUser, std::nullopt}));
}

TEST(TaskRunTest, ReadErrors) {
    // The four state names, in the order the reader lists them in its message.
    const std::string states = "expected one of `Completed`, `WaitingForUser`, `WaitingForApproval`, `Failed`";
    struct Case {
        const char* json;
        std::string message;
    };
    // Variant names are case-sensitive. The map form needs exactly one key with a null value, a
    // WorkerRun array needs exactly 4 elements, and report has required fields of its own even
    // though TaskRun has none.
    const Case cases[] = {
        {R"({"state":"failed"})", "unknown variant `failed`, " + states},
        {R"({"state":{"Failed":true}})", "invalid type: boolean `true`, expected unit"},
        {R"({"state":{}})", "invalid value: map, expected map with a single key"},
        {R"({"state":{"Failed":null,"Completed":null}})", "invalid value: map, expected map with a single key"},
        {R"({"state":3})", "invalid type: integer `3`, expected string or map"},
        {R"({"worker_runs":null})", "invalid type: null, expected a sequence"},
        {R"({"worker_runs":[{"state":"Done"}]})", "unknown variant `Done`, " + states},
        {R"({"worker_runs":[["w","r",null]]})", "invalid length 3, expected struct WorkerRun with 4 elements"},
        {R"({"worker_runs":[["w","r",null,null,1]]})", "invalid length 5, expected fewer elements in array"},
        {R"({"worker_runs":["w"]})", "invalid type: string \"w\", expected struct WorkerRun"},
        {R"({"prompt":1})", "invalid type: integer `1`, expected a string"},
        {R"({"mode":"Build"})", "unknown variant `Build`, expected one of `plan`, `build`, `yolo`"},
        {R"({"report":{"events":[]}})", "missing field `tool_records`"},
        // Members are taken in the tree's key order: "mode" fails before "worker_runs".
        {R"({"worker_runs":null,"mode":5})", "invalid type: integer `5`, expected string or map"},
        {R"([null,"snapshot","plan","Failed","p",null,null,null])",
         "invalid length 8, expected struct TaskRun with 10 elements"},
        {R"([null,null,null,null,null,null,null,null,null,[],1])", "invalid length 11, expected fewer elements in array"},
        {R"("run")", "invalid type: string \"run\", expected struct TaskRun"},
    };
    // SCOPED_TRACE tags any failure with the input that caused it.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.json);
        EXPECT_EQ(tree_text_error<TaskRun>(c.json), c.message);
    }
    // A top-level null is not taken as an empty WorkerRun.
    EXPECT_EQ(tree_text_error<WorkerRun>("null"), "invalid type: null, expected struct WorkerRun");
}

// For each state, to_text gives the quoted name and display_text the bare name, and the map form
// {"Name":null} reads back as the same state.
TEST(TaskRunStateTest, StandsAlone) {
    for (auto [state, name] : {std::pair{TaskRunState::Completed, "Completed"},
                               std::pair{TaskRunState::WaitingForUser, "WaitingForUser"},
                               std::pair{TaskRunState::WaitingForApproval, "WaitingForApproval"},
                               std::pair{TaskRunState::Failed, "Failed"}}) {
        EXPECT_EQ(json::to_text(state), fmt::format("\"{}\"", name));
        EXPECT_EQ(display_text(state), name);
        // In fmt the doubled braces print one literal brace, so for Completed the input is
        // {"Completed":null}.
        EXPECT_EQ(from_tree_text<TaskRunState>(fmt::format("{{\"{}\":null}}", name)), state);
    }
}
