/*
 * Checks how ExecutionReport and its record types are written and read as JSON. json::to_text
 * writes keys in struct declaration order, while the tree path (tree_text) writes them in byte
 * order; both must read back to an equal report. Reading accepts an object form, where several
 * fields may be absent, and a positional array form, where a field without a default must be
 * present. Each bad input is pinned to its exact error message. full_report supplies one report
 * with every field filled, which the golden and round-trip tests reuse.
 */
#include <gtest/gtest.h>

#include "execution/report.hpp"
#include "record_forms.hpp"

namespace json = zovane::platform::json;
using namespace zovane::kernel;
using namespace zovane::kernel::execution;
using namespace zovane::test;

namespace {

// Fills every field so the golden text covers both sides of each optional: a tool record with and
// without step_id, a route with a negative score and one fallback with no reasons, and a hook with
// and without a message.
ExecutionReport full_report() {
    ExecutionReport r;
    // Step status Completed must come out as the lowercase string "completed", while the plan mode
    // keeps its given text "Build".
    r.plan = schema::Plan{"t", {schema::Step{1, "d", {"fs.read"}, "o", schema::StepStatus::Completed}}, "Build"};
    r.events = {event::Event::Message{"m"}, event::Event::Done{"ok"}};
    r.tool_records = {ToolExecutionRecord{1, "fs.read", true}, ToolExecutionRecord{std::nullopt, "subagent.reporter", false}};
    r.route_records = {RouteRecord{"agent-task-1", "implementer", RoutedModelRecord{"deepseek", "deepseek-chat", -5, true, {"fast"}},
                                   {RoutedModelRecord{"openai", "gpt", 3, false, {}}}, "best score"}};
    r.conflicts = {"mixed success status across roles"};
    r.conflict_records = {ConflictRecord{"status_conflict", "mixed success status across roles", {"a failed"}}};
    r.summary_record = SummaryRecord{"t", {"implementer"}, std::nullopt, "done", {"risk"}, "ship", {"c"},
                                     {SummaryItemRecord{"implementer", "deepseek/deepseek-chat", "out"}}};
    r.hook_records = {HookRecord{"logging", LifecyclePoint::TaskStarted, true, "TaskStarted"},
                      HookRecord{"role-driven-orchestrator", LifecyclePoint::CheckpointSaved, false, std::nullopt}};
    r.checkpoint_refs = {".zovane/checkpoints/1Z.json"};
    r.final_output = "answer";
    return r;
}

}  // namespace

// to_text follows declaration order (plan first, final_output last), not sorted order. It writes
// each empty optional as null rather than leaving its key out.
TEST(ExecutionReportTest, GoldenText) {
    EXPECT_EQ(json::to_text(full_report()),
              R"({"plan":{"task":"t","steps":[{"id":1,"description":"d","tools":["fs.read"],"expected_output":"o","status":"completed"}],"mode":"Build"},)"
              R"("events":[{"type":"message","content":"m"},{"type":"done","summary":"ok"}],)"
              R"("tool_records":[{"step_id":1,"tool_name":"fs.read","success":true},{"step_id":null,"tool_name":"subagent.reporter","success":false}],)"
              R"("route_records":[{"task_id":"agent-task-1","role_id":"implementer",)"
              R"("primary":{"provider_name":"deepseek","model_name":"deepseek-chat","route_score":-5,"needs_thinking":true,"reasons":["fast"]},)"
              R"("fallbacks":[{"provider_name":"openai","model_name":"gpt","route_score":3,"needs_thinking":false,"reasons":[]}],"route_reason":"best score"}],)"
              R"("conflicts":["mixed success status across roles"],)"
              R"("conflict_records":[{"kind":"status_conflict","summary":"mixed success status across roles","details":["a failed"]}],)"
              R"("summary_record":{"task":"t","roles":["implementer"],"reporter_summary":null,"overall_conclusion":"done",)"
              R"("key_risks":["risk"],"recommended_next_action":"ship","conflicts":["c"],)"
              R"("items":[{"role_id":"implementer","route":"deepseek/deepseek-chat","output":"out"}]},)"
              R"("hook_records":[{"hook_name":"logging","point":"task_started","success":true,"message":"TaskStarted"},)"
              R"({"hook_name":"role-driven-orchestrator","point":"checkpoint_saved","success":false,"message":null}],)"
              R"("checkpoint_refs":[".zovane/checkpoints/1Z.json"],"final_output":"answer"})");

    // A default report in the Pretty layout still writes all ten keys with a two-space indent.
    // Unset optionals become null and empty vectors become [], and no newline follows the closing
    // brace.
    EXPECT_EQ(json::to_text(ExecutionReport{}, json::Layout::Pretty), R"({
  "plan": null,
  "events": [],
  "tool_records": [],
  "route_records": [],
  "conflicts": [],
  "conflict_records": [],
  "summary_record": null,
  "hook_records": [],
  "checkpoint_refs": [],
  "final_output": null
})");
}

// Going through a value tree sorts keys by bytes. "conflict_records" precedes "conflicts" because
// '_' (0x5F) is below 's' (0x73), and "checkpoint_refs" precedes both because 'h' is below 'o'.
TEST(ExecutionReportTest, TreeKeysInByteOrderAndRoundTrips) {
    EXPECT_EQ(tree_text(ExecutionReport{}),
              R"({"checkpoint_refs":[],"conflict_records":[],"conflicts":[],"events":[],"final_output":null,)"
              R"("hook_records":[],"plan":null,"route_records":[],"summary_record":null,"tool_records":[]})");
    HookRecord hook{"logging", LifecyclePoint::ToolFinished, true, std::nullopt};
    // The same hook written through the tree and through to_text differs only in key order; the
    // null message is kept in both.
    EXPECT_EQ(tree_text(hook), R"({"hook_name":"logging","message":null,"point":"tool_finished","success":true})");
    EXPECT_EQ(json::to_text(hook), R"({"hook_name":"logging","point":"tool_finished","success":true,"message":null})");
    EXPECT_EQ(tree_text(RoutedModelRecord{"p", "m", 7, false, {"r"}}),
              R"({"model_name":"m","needs_thinking":false,"provider_name":"p","reasons":["r"],"route_score":7})");

    ExecutionReport r = full_report();
    // Round trips go both through a tree and through parsed text. The empty report is checked too,
    // so null optionals and empty vectors must read back as unset rather than fail.
    EXPECT_EQ(json::from_tree<ExecutionReport>(json::to_tree(r)), r);
    EXPECT_EQ(from_tree_text<ExecutionReport>(json::to_text(r)), r);
    EXPECT_EQ(json::from_tree<ExecutionReport>(json::to_tree(ExecutionReport{})), ExecutionReport{});
}

// In the object form, plan, summary_record and final_output read as unset when their keys are
// missing, and route_records, conflicts and conflict_records read as empty. A missing step_id
// inside a tool record reads as nullopt.
TEST(ExecutionReportTest, MissingKeyRules) {
    ExecutionReport r = from_tree_text<ExecutionReport>(
        R"({"events":[],"tool_records":[{"tool_name":"t","success":true}],"hook_records":[],"checkpoint_refs":["c"]})");
    EXPECT_FALSE(r.plan);
    EXPECT_FALSE(r.summary_record);
    EXPECT_FALSE(r.final_output);
    EXPECT_TRUE(r.route_records.empty());
    EXPECT_TRUE(r.conflicts.empty());
    EXPECT_TRUE(r.conflict_records.empty());
    EXPECT_EQ(r.tool_records, (std::vector<ToolExecutionRecord>{{std::nullopt, "t", true}}));
    EXPECT_EQ(r.checkpoint_refs, (std::vector<std::string>{"c"}));

    struct Case {
        const char* json;
        const char* message;
    };
    // The second input lacks both events and checkpoint_refs, but the message names events, the
    // one earlier in declaration order. A defaulted sequence may be absent but not null, and
    // nested records (a done event, a summary record) keep their own required fields.
    const Case cases[] = {
        {R"({"tool_records":[],"hook_records":[],"checkpoint_refs":[]})", "missing field `events`"},
        {R"({"tool_records":[],"hook_records":[]})", "missing field `events`"},
        {R"({"events":[],"tool_records":[],"hook_records":[]})", "missing field `checkpoint_refs`"},
        {R"({"events":[],"tool_records":[],"checkpoint_refs":[]})", "missing field `hook_records`"},
        {R"({"events":[],"tool_records":[],"hook_records":[],"checkpoint_refs":[],"conflicts":null})",
         "invalid type: null, expected a sequence"},
        {R"({"events":[{"type":"done"}],"tool_records":[],"hook_records":[],"checkpoint_refs":[]})",
         "missing field `summary`"},
        {R"({"events":[],"tool_records":[],"hook_records":[],"checkpoint_refs":[],"summary_record":{"roles":[]}})",
         "missing field `task`"},
        {R"(["p"])", "invalid type: string \"p\", expected struct Plan"},
        {R"([null,[],[],[],[],[]])", "invalid length 7, expected struct ExecutionReport with 10 elements"},
        {R"([null,[],[],[],[],[],null,[],[],null,1])", "invalid length 11, expected fewer elements in array"},
        {"true", "invalid type: boolean `true`, expected struct ExecutionReport"},
    };
    // SCOPED_TRACE adds the input text to any failure, so a mismatched message shows which case
    // broke.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.json);
        EXPECT_EQ(tree_text_error<ExecutionReport>(c.json), c.message);
    }
    // An optional field without a default is still needed in the array form.
    EXPECT_EQ(tree_text_error<ExecutionReport>(R"([null,[],[],[],[],[],null,[],["c"]])"),
              "invalid length 9, expected struct ExecutionReport with 10 elements");
    // With all ten positions filled, the last one fills final_output.
    EXPECT_EQ(from_tree_text<ExecutionReport>(R"([null,[],[],[],[],[],null,[],["c"],"out"])").final_output, "out");
}

// Covers each record type on its own: defaults in the object form, which trailing array elements
// may be dropped, integer ranges and enum spellings.
TEST(ExecutionReportTest, ItemRecords) {
    // primary uses the array form with four of its five elements. The left-off reasons becomes
    // empty, and so does the missing fallbacks key.
    EXPECT_EQ(from_tree_text<RouteRecord>(
                  R"({"task_id":"t","role_id":"r","primary":["p","m",1,true],"route_reason":"why"})"),
              (RouteRecord{"t", "r", RoutedModelRecord{"p", "m", 1, true, {}}, {}, "why"}));
    // A lifecycle point may also be a single-key map whose value is null. The unknown key "extra"
    // is ignored and the missing message reads as nullopt.
    EXPECT_EQ(from_tree_text<HookRecord>(R"({"hook_name":"h","point":{"step_started":null},"success":false,"extra":[1]})"),
              (HookRecord{"h", LifecyclePoint::StepStarted, false, std::nullopt}));
    EXPECT_EQ(from_tree_text<ToolExecutionRecord>(R"({"step_id":null,"tool_name":"t","success":true})").step_id,
              std::nullopt);
    // Two of the three elements are enough here, and details is left empty.
    EXPECT_EQ(from_tree_text<ConflictRecord>(R"(["k","s"])"), (ConflictRecord{"k", "s", {}}));
    // SummaryRecord needs only task in the object form, yet it rejects a two-element array, as a
    // case below shows.
    EXPECT_EQ(from_tree_text<SummaryRecord>(R"({"task":"t"})"), (SummaryRecord{"t"}));

    // A negative route_score must survive writing and reading, since the field is signed.
    RoutedModelRecord negative{"p", "m", -5, false, {}};
    EXPECT_EQ(json::to_text(negative),
              R"({"provider_name":"p","model_name":"m","route_score":-5,"needs_thinking":false,"reasons":[]})");
    EXPECT_EQ(json::from_tree<RoutedModelRecord>(json::to_tree(negative)), negative);

    struct Case {
        std::string message;
        std::string error;
    };
    // route_score is an i32: 2147483648 is one above its maximum and -2147483649 one below its
    // minimum, and a float is refused even when it lies in range. step_id is a u64, so -1 is
    // refused. HookRecord needs all four array elements even though message is optional. point
    // accepts only the snake_case spelling, not the enumerator name.
    const Case cases[] = {
        {tree_text_error<RouteRecord>(R"({"task_id":"t","role_id":"r","primary":["p","m",1,true],"fallbacks":null,"route_reason":"w"})"),
         "invalid type: null, expected a sequence"},
        {tree_text_error<RouteRecord>(R"(["t","r",["p","m",1,true]])"),
         "invalid length 4, expected struct RouteRecord with 5 elements"},
        {tree_text_error<RouteRecord>(R"(["t","r",["p","m",1,true],[],"w",0])"),
         "invalid length 6, expected fewer elements in array"},
        {tree_text_error<RoutedModelRecord>(R"(["p","m",2147483648,true])"),
         "invalid value: integer `2147483648`, expected i32"},
        {tree_text_error<RoutedModelRecord>(R"(["p","m",-2147483649,true])"),
         "invalid value: integer `-2147483649`, expected i32"},
        {tree_text_error<RoutedModelRecord>(R"(["p","m",1.5,true])"), "invalid type: floating point `1.5`, expected i32"},
        {tree_text_error<RoutedModelRecord>(R"(["p","m",1])"),
         "invalid length 3, expected struct RoutedModelRecord with 5 elements"},
        {tree_text_error<ToolExecutionRecord>(R"({"step_id":-1,"tool_name":"t","success":true})"),
         "invalid value: integer `-1`, expected u64"},
        {tree_text_error<ToolExecutionRecord>("[]"), "invalid length 0, expected struct ToolExecutionRecord with 3 elements"},
        {tree_text_error<ToolExecutionRecord>(R"({"tool_name":"t"})"), "missing field `success`"},
        {tree_text_error<ConflictRecord>(R"("status_conflict")"),
         "invalid type: string \"status_conflict\", expected struct ConflictRecord"},
        {tree_text_error<SummaryItemRecord>(R"(["r","auto"])"),
         "invalid length 2, expected struct SummaryItemRecord with 3 elements"},
        {tree_text_error<SummaryRecord>(R"(["t",[]])"), "invalid length 2, expected struct SummaryRecord with 8 elements"},
        {tree_text_error<HookRecord>(R"(["h","tool_started",true])"),
         "invalid length 3, expected struct HookRecord with 4 elements"},
        {tree_text_error<HookRecord>(R"({"hook_name":"h","point":"ToolStarted","success":true})"),
         "unknown variant `ToolStarted`, expected one of `task_started`, `task_finished`, `step_started`, "
         "`step_finished`, `tool_started`, `tool_finished`, `approval_requested`, `approval_resolved`, "
         "`checkpoint_saved`"},
        {tree_text_error<HookRecord>(R"({"hook_name":"h","success":true})"), "missing field `point`"},
    };
    // Each error was already computed while the array was built; the loop only compares.
    for (const Case& c : cases) EXPECT_EQ(c.message, c.error);
}
