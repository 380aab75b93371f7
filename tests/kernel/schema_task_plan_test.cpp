/*
 * Checks the JSON forms of the schema records ExecutionMode, Task, StepStatus, Step and Plan. It
 * reads and writes them both as text through the codec and through a value tree parsed from text.
 * The text writer keeps declared field order, while the tree sorts keys. Records read from either
 * a map or a positional array; unknown keys are skipped and key names match case-sensitively.
 * Error tests compare whole messages, and errors from text reads add the line and column.
 */
#include <gtest/gtest.h>

#include "record_forms.hpp"
#include "schema/plan.hpp"
#include "schema/task.hpp"

namespace json = zovane::platform::json;
using namespace zovane::kernel::schema;
using namespace zovane::test;

namespace {

// Plan takes the task text, its steps and a free-text mode; each Step takes an id, description,
// tools, expected output and status.
Plan sample_plan() {
    return Plan{"fix the bug",
                {Step{1, "分析任务需求和约束", {"fs.read"}, "明确的任务目标", StepStatus::Completed},
                 Step{2, "scan", {}, "files", StepStatus::Pending}},
                "Build"};
}

}  // namespace

// Each mode has a lowercase JSON name, the same lowercase display text and a capitalised debug
// name, and reads back from the string or from a one-key map.
TEST(ExecutionModeTest, ThreeTexts) {
    struct Case {
        ExecutionMode mode;
        const char* json;
        const char* debug;
    };
    for (const Case& c : {Case{ExecutionMode::Plan, "plan", "Plan"}, Case{ExecutionMode::Build, "build", "Build"},
                          Case{ExecutionMode::Yolo, "yolo", "Yolo"}}) {
        EXPECT_EQ(json::to_text(c.mode), fmt::format("\"{}\"", c.json));
        EXPECT_EQ(display_text(c.mode), c.json);
        EXPECT_EQ(debug_text(c.mode), c.debug);
        EXPECT_EQ(json::from_text<ExecutionMode>(fmt::format("\"{}\"", c.json)), c.mode);
        // The doubled braces are fmt escapes, so the text is {"plan":null}: a one-key map naming
        // the mode with a null value.
        EXPECT_EQ(from_tree_text<ExecutionMode>(fmt::format("{{\"{}\":null}}", c.json)), c.mode);
    }
}

TEST(ExecutionModeTest, ReadErrors) {
    const std::string expected = "expected one of `plan`, `build`, `yolo`";
    // Only the exact lowercase names are variants, so the debug name "Build" is refused.
    EXPECT_EQ(tree_text_error<ExecutionMode>(R"("Build")"), "unknown variant `Build`, " + expected);
    // Column 7 is the closing quote of the seven-character "Build" string.
    EXPECT_EQ(read_error<ExecutionMode>(R"("Build")"), "unknown variant `Build`, " + expected + " at line 1 column 7");
    EXPECT_EQ(tree_text_error<ExecutionMode>(R"({"Yolo":null})"), "unknown variant `Yolo`, " + expected);
    // The map form needs exactly one key, so maps with none or two keys are refused, and that
    // key's value must be null.
    EXPECT_EQ(tree_text_error<ExecutionMode>(R"({})"), "invalid value: map, expected map with a single key");
    EXPECT_EQ(tree_text_error<ExecutionMode>(R"({"plan":null,"yolo":null})"),
              "invalid value: map, expected map with a single key");
    EXPECT_EQ(tree_text_error<ExecutionMode>(R"({"plan":1})"), "invalid type: integer `1`, expected unit");
    EXPECT_EQ(tree_text_error<ExecutionMode>(R"({"plan":{}})"), "invalid type: map, expected unit");
    EXPECT_EQ(tree_text_error<ExecutionMode>("5"), "invalid type: integer `5`, expected string or map");
    EXPECT_EQ(tree_text_error<ExecutionMode>("[\"plan\"]"), "invalid type: sequence, expected string or map");
    // A text reader refuses any other kind before looking at it.
    EXPECT_EQ(read_error<ExecutionMode>("  true"), "expected value at line 1 column 3");
    EXPECT_EQ(read_error<ExecutionMode>("[\"plan\"]"), "expected value at line 1 column 1");
    // Column 9 is the 1 in {"plan":1}, after the brace at 1, the quoted key at 2 to 7 and the
    // colon at 8.
    EXPECT_EQ(read_error<ExecutionMode>(R"({"plan":1})"), "invalid type: integer `1`, expected unit at line 1 column 9");
}

// The text keeps the prompt, mode, stdin order and the tree sorts these keys. The newline in stdin
// is escaped as \n, and both forms read back to the same Task.
TEST(TaskTest, GoldenTextAndTree) {
    Task with_stdin{"fix bug", ExecutionMode::Yolo, "piped\ninput"};
    EXPECT_EQ(json::to_text(with_stdin), R"({"prompt":"fix bug","mode":"yolo","stdin":"piped\ninput"})");
    EXPECT_EQ(tree_text(with_stdin), R"({"mode":"yolo","prompt":"fix bug","stdin":"piped\ninput"})");
    EXPECT_EQ(json::from_text<Task>(json::to_text(with_stdin)), with_stdin);
    EXPECT_EQ(json::from_tree<Task>(json::to_tree(with_stdin)), with_stdin);

    Task plain{"p", ExecutionMode::Plan, std::nullopt};
    EXPECT_EQ(json::to_text(plain), R"({"prompt":"p","mode":"plan","stdin":null})");
    EXPECT_EQ(json::from_text<Task>(json::to_text(plain)), plain);
    EXPECT_EQ(json::to_text(plain, json::Layout::Pretty),
              "{\n  \"prompt\": \"p\",\n  \"mode\": \"plan\",\n  \"stdin\": null\n}");
}

TEST(TaskTest, ReadsBothForms) {
    Task expected{"p", ExecutionMode::Yolo, std::nullopt};
    // stdin may be left out and then reads as absent; the mode here uses the one-key map form.
    EXPECT_EQ(json::from_text<Task>(R"({"mode":{"yolo":null},"prompt":"p"})"), expected);
    // The unknown "extra" key is skipped along with its nested array and object, and key order
    // does not matter.
    EXPECT_EQ(json::from_text<Task>(R"({"stdin":null,"extra":[1,{"x":2}],"mode":"yolo","prompt":"p"})"), expected);
    // The array form takes prompt, mode and stdin by position.
    EXPECT_EQ(json::from_text<Task>(R"(["p","yolo",null])"), expected);
    EXPECT_EQ(from_tree_text<Task>(R"(["p","yolo","in"])"), (Task{"p", ExecutionMode::Yolo, "in"}));
}

TEST(TaskTest, ReadErrors) {
    // Column 12 is the closing quote of "build", the last character read before the array ended
    // after two of its three elements.
    EXPECT_EQ(read_error<Task>(R"(["p","build"])"),
              "invalid length 2, expected struct Task with 3 elements at line 1 column 12");
    EXPECT_EQ(tree_text_error<Task>(R"(["p","build"])"), "invalid length 2, expected struct Task with 3 elements");
    // A fourth element is reported differently by the two readers. The text reader sees trailing
    // characters at column 19, the 1, while the tree reader reports the array's length.
    EXPECT_EQ(read_error<Task>(R"(["p","build",null,1])"), "trailing characters at line 1 column 19");
    EXPECT_EQ(tree_text_error<Task>(R"(["p","build",null,1])"), "invalid length 4, expected fewer elements in array");
    EXPECT_EQ(tree_text_error<Task>(R"({"prompt":"p","mode":"Build"})"),
              "unknown variant `Build`, expected one of `plan`, `build`, `yolo`");
    EXPECT_EQ(tree_text_error<Task>(R"({"prompt":"p"})"), "missing field `mode`");
    EXPECT_EQ(tree_text_error<Task>(R"({"mode":"plan"})"), "missing field `prompt`");
    // Column 22 is the closing quote of the second prompt key.
    EXPECT_EQ(read_error<Task>(R"({"prompt":"p","prompt":"q","mode":"plan"})"),
              "duplicate field `prompt` at line 1 column 22");
    // "Prompt" does not match prompt, so that key is skipped and prompt counts as missing.
    EXPECT_EQ(tree_text_error<Task>(R"({"Prompt":"p","mode":"plan"})"), "missing field `prompt`");
    EXPECT_EQ(tree_text_error<Task>(R"({"prompt":1,"mode":"plan"})"), "invalid type: integer `1`, expected a string");
    // stdin, when present, must be a string or null, so false is refused.
    EXPECT_EQ(tree_text_error<Task>(R"({"prompt":"p","mode":"plan","stdin":false})"),
              "invalid type: boolean `false`, expected a string");
    EXPECT_EQ(tree_text_error<Task>(R"("p")"), "invalid type: string \"p\", expected struct Task");
    EXPECT_EQ(tree_text_error<Task>("null"), "invalid type: null, expected struct Task");
    // The mode's own text-reader rule holds inside a record read from text.
    EXPECT_EQ(read_error<Task>(R"({"prompt":"p","mode":7})"), "expected value at line 1 column 22");
}

// Statuses are written as lowercase names and debug as capitalised ones; only the lowercase names
// read back.
TEST(StepStatusTest, TextsAndErrors) {
    struct Case {
        StepStatus status;
        const char* json;
        const char* debug;
    };
    for (const Case& c :
         {Case{StepStatus::Pending, "pending", "Pending"}, Case{StepStatus::Running, "running", "Running"},
          Case{StepStatus::Completed, "completed", "Completed"}, Case{StepStatus::Failed, "failed", "Failed"},
          Case{StepStatus::Skipped, "skipped", "Skipped"}}) {
        EXPECT_EQ(json::to_text(c.status), fmt::format("\"{}\"", c.json));
        EXPECT_EQ(debug_text(c.status), c.debug);
        EXPECT_EQ(from_tree_text<StepStatus>(fmt::format("\"{}\"", c.json)), c.status);
    }
    EXPECT_EQ(tree_text_error<StepStatus>(R"("Pending")"),
              "unknown variant `Pending`, expected one of `pending`, `running`, `completed`, `failed`, `skipped`");
}

TEST(PlanTest, GoldenTextAndTree) {
    Plan plan = sample_plan();
    EXPECT_EQ(json::to_text(plan),
              R"({"task":"fix the bug","steps":[)"
              R"({"id":1,"description":"分析任务需求和约束","tools":["fs.read"],"expected_output":"明确的任务目标","status":"completed"},)"
              R"({"id":2,"description":"scan","tools":[],"expected_output":"files","status":"pending"}],"mode":"Build"})");
    EXPECT_EQ(tree_text(plan),
              R"({"mode":"Build","steps":[)"
              R"({"description":"分析任务需求和约束","expected_output":"明确的任务目标","id":1,"status":"completed","tools":["fs.read"]},)"
              R"({"description":"scan","expected_output":"files","id":2,"status":"pending","tools":[]}],"task":"fix the bug"})");
    EXPECT_EQ(json::from_text<Plan>(json::to_text(plan)), plan);
    EXPECT_EQ(json::from_tree<Plan>(json::to_tree(plan)), plan);

    // Empty steps are written as [] and count zero completed.
    Plan empty{"t", {}, "plan"};
    EXPECT_EQ(json::to_text(empty), R"({"task":"t","steps":[],"mode":"plan"})");
    EXPECT_EQ(empty.completed_count(), 0u);
}

// Only ids 1 and 4 are Completed, and Failed, Skipped and Running steps do not count, which gives
// 2.
TEST(PlanTest, CompletedCountCountsOnlyCompleted) {
    Plan plan{"t",
              {Step{1, "a", {}, "", StepStatus::Completed}, Step{2, "b", {}, "", StepStatus::Failed},
               Step{3, "c", {}, "", StepStatus::Skipped}, Step{4, "d", {}, "", StepStatus::Completed},
               Step{5, "e", {}, "", StepStatus::Running}},
              "Build"};
    EXPECT_EQ(plan.completed_count(), 2u);
}

TEST(PlanTest, ReadRules) {
    // The mode is free text, read unchanged.
    EXPECT_EQ(from_tree_text<Plan>(R"({"task":"t","steps":[],"mode":"Build"})").mode, "Build");
    // Array forms nest: a Plan array holds Step arrays, each in field order.
    EXPECT_EQ(from_tree_text<Plan>(R"(["t",[[7,"d",["x"],"o","skipped"]],"whatever"])"),
              (Plan{"t", {Step{7, "d", {"x"}, "o", StepStatus::Skipped}}, "whatever"}));
    Step step = from_tree_text<Step>(
        R"({"id":3,"description":"d","tools":[],"expected_output":"o","status":"failed","note":"ignored"})");
    EXPECT_EQ(step, (Step{3, "d", {}, "o", StepStatus::Failed}));

    EXPECT_EQ(tree_text_error<Step>(R"({"id":3,"description":"d","tools":[],"expected_output":"o"})"),
              "missing field `status`");
    EXPECT_EQ(tree_text_error<Plan>(R"({"task":"t","mode":"m"})"), "missing field `steps`");
    // Array forms need every field, 3 for a Plan and 5 for a Step, and a sixth Step element is
    // reported as too many.
    EXPECT_EQ(tree_text_error<Plan>(R"(["t",[]])"), "invalid length 2, expected struct Plan with 3 elements");
    EXPECT_EQ(tree_text_error<Step>(R"([1,"d",[],"o"])"), "invalid length 4, expected struct Step with 5 elements");
    EXPECT_EQ(tree_text_error<Step>(R"([1,"d",[],"o","pending",0])"), "invalid length 6, expected fewer elements in array");
    EXPECT_EQ(tree_text_error<Plan>("[]"), "invalid length 0, expected struct Plan with 3 elements");
    EXPECT_EQ(tree_text_error<Plan>("1.5"), "invalid type: floating point `1.5`, expected struct Plan");
    EXPECT_EQ(tree_text_error<Step>("true"), "invalid type: boolean `true`, expected struct Step");

    // Doubled braces are literal braces, leaving one {} for the id; fmt::runtime makes fmt check
    // this non-literal format at run time rather than at compile time.
    constexpr const char* step_with_id = R"({{"id":{},"description":"d","tools":[],"expected_output":"o","status":"pending"}})";
    // The id is a u64, so 18446744073709551615, which is 2^64 − 1, reads as UINT64_MAX, while -1,
    // 2.0 and "1" are each refused.
    EXPECT_EQ(from_tree_text<Step>(fmt::format(fmt::runtime(step_with_id), "18446744073709551615")).id, UINT64_MAX);
    EXPECT_EQ(tree_text_error<Step>(fmt::format(fmt::runtime(step_with_id), "-1")), "invalid value: integer `-1`, expected u64");
    EXPECT_EQ(tree_text_error<Step>(fmt::format(fmt::runtime(step_with_id), "2.0")), "invalid type: floating point `2.0`, expected u64");
    EXPECT_EQ(tree_text_error<Step>(fmt::format(fmt::runtime(step_with_id), "\"1\"")), "invalid type: string \"1\", expected u64");
    // tools must be an array and each of its elements a string.
    EXPECT_EQ(tree_text_error<Step>(R"({"id":1,"description":"d","tools":["a",2],"expected_output":"o","status":"pending"})"),
              "invalid type: integer `2`, expected a string");
    EXPECT_EQ(tree_text_error<Step>(R"({"id":1,"description":"d","tools":"a","expected_output":"o","status":"pending"})"),
              "invalid type: string \"a\", expected a sequence");
}
