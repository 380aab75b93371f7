// The run's reports and records: text reports, tool-output summaries, previews, durations, the
// orchestrated run's output, the result record and the stream lines.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "cmd/runtime_entry.hpp"
#include "json/codec.hpp"
#include "json/tree.hpp"
#include "run/run.hpp"
#include "runner/output.hpp"

namespace {

using namespace zovane::cli::runner;
namespace entry = zovane::cli::cmd::runtime_entry;
namespace json = zovane::platform::json;
using json::Tree;
using zovane::kernel::event::Event;
using zovane::kernel::execution::ToolExecutionRecord;

// Parses JSON text into a Tree for use as test input.
Tree tree(std::string_view text) { return json::parse_tree(text); }

// A finished Build run whose answer spans two lines; tests copy it and change single fields. The
// snapshot has no task id and carries the answer as its output text, as the pretty record below
// shows.
RunnerOutput completed_output() {
    RunnerOutput out;
    out.provider_response = ProviderResponse::answer("hello\nworld");
    out.prompt = "fix";
    out.mode = ExecutionMode::Build;
    out.max_iterations = 5;
    out.tools = {"fs.read", "fs.write"};
    out.workspace = "/w";
    out.plan = Plan{.task = "fix", .steps = {}, .mode = "build"};
    out.task_run = zovane::runtime::run::task_run_snapshot(std::nullopt, ExecutionMode::Build, "fix",
                                                           TaskRunState::Completed, std::string("hello\nworld"));
    return out;
}

// preview trims white space, then keeps at most 80 characters counted as code points rather than
// bytes: 81 three-byte 字 become 80 of them plus "...", not a cut at byte 80. U+3000 counts as
// white space.
TEST(RunReport, PreviewTrimsAndCutsByCharacters) {
    EXPECT_EQ(preview("  abc  "), "abc");
    EXPECT_EQ(preview(std::string(80, 'a')), std::string(80, 'a'));
    EXPECT_EQ(preview(std::string(81, 'a')), std::string(80, 'a') + "...");
    std::string chinese;
    for (int i = 0; i < 81; ++i) chinese += "字";
    std::string expected;
    for (int i = 0; i < 80; ++i) expected += "字";
    EXPECT_EQ(preview(chinese), expected + "...");
    EXPECT_EQ(preview("\u3000 x \n"), "x");  // Unicode white space
}

// The milliseconds are truncated, not rounded: 2 s plus 999999 ns is 2000.999999 ms, giving 2000.
// A negative duration gives 0 instead of wrapping the unsigned result.
TEST(RunReport, ElapsedMillisecondsRoundDown) {
    using namespace std::chrono;
    EXPECT_EQ(elapsed_ms(seconds(2) + nanoseconds(999999)), 2000u);
    EXPECT_EQ(elapsed_ms(milliseconds(1500)), 1500u);
    EXPECT_EQ(elapsed_ms(nanoseconds(-5)), 0u);
}

TEST(RunReport, ToolOutputSummaries) {
    struct Case {
        const char* value;
        const char* summary;
    };
    // A non-empty string source prefixes "[source] " to the content shown as JSON; an empty or
    // non-string source leaves the content alone; a value without those keys is dumped compactly
    // with its keys sorted; null gives empty text.
    const Case cases[] = {
        {R"({"source":"mcp","content":"hi"})", R"([mcp] "hi")"},
        {R"({"b":1,"a":"x"})", R"({"a":"x","b":1})"},
        {"null", ""},
        {R"({"source":"","content":1})", "1"},
        {R"({"source":7,"content":null})", "null"},
        {R"("text")", R"("text")"},
    };
    for (const auto& c : cases) EXPECT_EQ(summarize_tool_output(tree(c.value)), c.summary) << c.value;
    const std::string long_text = std::string(100, 'x');
    // The summary is cut like a preview: the content dumps as a quote plus 100 x and another
    // quote, so the first 80 characters are the quote and 79 x, then "...".
    EXPECT_EQ(summarize_tool_output(Tree{{"content", long_text}}), "\"" + std::string(79, 'x') + "...");
}

TEST(RunReport, StreamTailOfACompletedRunIsTheStateLine) {
    // With no tool records and no events the tail is only the state line.
    EXPECT_EQ(format_stream_tail(completed_output()), "State: Completed");
}

TEST(RunReport, StreamTailOfAWaitingRunShowsTheQuestion) {
    RunnerOutput out = completed_output();
    // A waiting run's tail adds the pending question, dumped compactly, after a header line.
    out.task_run.state = TaskRunState::WaitingForApproval;
    out.pending_question = tree(R"({"kind":"tool_approval","pending":true,"question":"q"})");
    EXPECT_EQ(format_stream_tail(out), "State: WaitingForApproval\nPending Question:\n"
                                       R"({"kind":"tool_approval","pending":true,"question":"q"})");
    // A run snapshot with no state is reported as Failed.
    out.task_run.state.reset();
    EXPECT_TRUE(format_stream_tail(out).starts_with("State: Failed\n"));
}

TEST(RunReport, FullReportOfAnExecutionReport) {
    // A record with no step id is printed as Step 0. The ApprovalResolved event produces no line
    // in either text below.
    ExecutionReport report;
    report.tool_records = {ToolExecutionRecord{.step_id = 2, .tool_name = "fs.read", .success = true},
                           ToolExecutionRecord{.step_id = std::nullopt, .tool_name = "fs.read", .success = false}};
    report.events = {Event::Message{"m"},
                     Event::Thinking{"t"},
                     Event::ToolCallStarted{"fs.read", nullptr},
                     Event::ToolCallFinished{"fs.read", tree(R"({"content":"c"})"), false},
                     Event::ApprovalResolved{true},
                     Event::Done{"d"},
                     Event::Error{"e"}};
    // The run built from the report is Failed, has source "report" and carries the Error event's
    // text as its output text.
    const RunnerOutput out = RunnerOutput::from_execution_report(report, "task", ExecutionMode::Plan, 3, "/w");
    // tools lists each record's tool name in record order, with duplicates kept.
    EXPECT_EQ(out.tools, (std::vector<std::string>{"fs.read", "fs.read"}));
    EXPECT_EQ(out.task_run.state, TaskRunState::Failed);
    EXPECT_EQ(out.task_run.source, "report");
    EXPECT_EQ(out.task_run.output_text, "e");
    // A run built from a report has no provider call, so the Provider line says so. TOOL_END shows
    // "fail" from the event's flag, then the summary of its output.
    EXPECT_EQ(format_output(out), "ZoVane\n"
                                  "Mode: Plan\n"
                                  "Max Iterations: 3\n"
                                  "Task: task\n"
                                  "Workspace: /w\n"
                                  "Tools: fs.read, fs.read\n"
                                  "Provider: orchestrator mode does not call provider\n"
                                  "State: Failed\n"
                                  "Plan:\n"
                                  "Tool Results:\n"
                                  "  Step 2 - fs.read: OK - success\n"
                                  "  Step 0 - fs.read: FAIL - failed\n"
                                  "Events:\n"
                                  "  MSG: m\n"
                                  "  THINK: t\n"
                                  "  TOOL_START: fs.read\n"
                                  "  TOOL_END: fs.read (fail) \"c\"\n"
                                  "  DONE: d\n"
                                  "  ERROR: e");
    EXPECT_EQ(out.plan.mode, "plan");
    // The stream tail leaves out the header lines and the message and thinking events, keeping the
    // state, tool results and the tool, done and error events.
    EXPECT_EQ(format_stream_tail(out), "State: Failed\n"
                                       "Tool Results:\n"
                                       "  Step 2 - fs.read: OK - success\n"
                                       "  Step 0 - fs.read: FAIL - failed\n"
                                       "Events:\n"
                                       "  TOOL_START: fs.read\n"
                                       "  TOOL_END: fs.read (fail) \"c\"\n"
                                       "  DONE: d\n"
                                       "  ERROR: e");
}

TEST(RunReport, FullReportOfAnAnswerSpansItsLines) {
    RunnerOutput out = completed_output();
    out.tools.clear();
    // The answer follows its own header with its lines unchanged; an empty plan and empty events
    // leave bare headers, and the text has no final newline.
    EXPECT_EQ(format_output(out), "ZoVane\nMode: Build\nMax Iterations: 5\nTask: fix\nWorkspace: /w\nTools: \n"
                                  "Provider Response:\nhello\nworld\nState: Completed\nPlan:\nEvents:");
}

TEST(RunReport, ToolResultRecordKeysInOrder) {
    // A ToolResult's keys come out in a fixed order, not sorted as in the tool-output summaries.
    EXPECT_EQ(json::to_text(ToolResult{.iteration = 0, .step_id = 3, .name = "x", .success = true, .summary = "s"}),
              R"({"iteration":0,"step_id":3,"name":"x","success":true,"summary":"s"})");
}

TEST(CliResponseRecord, EveryKeyInOrderPrettyPrinted) {
    RunnerOutput out = completed_output();
    out.tools.clear();
    out.usage = zovane::kernel::model::provider::ChatUsage{1, 2, 3};
    out.api_duration_ms = 7;
    out.task_run.started_at = out.task_run.updated_at = "T";
    // The record keeps a fixed key order; a missing task id, report and pending question are
    // written as null rather than dropped, and the piped text appears only as its trimmed preview.
    const entry::CliResponse r = entry::make_response(out, 5, std::string("  abc \n"));
    EXPECT_EQ(json::to_text(r, json::Layout::Pretty), R"({
  "prompt": "fix",
  "mode": "build",
  "max_iterations": 5,
  "tools": [],
  "workspace": "/w",
  "plan": {
    "task": "fix",
    "steps": [],
    "mode": "build"
  },
  "events": [],
  "tool_results": [],
  "stdin_preview": "abc",
  "provider_response": "hello\nworld",
  "state": "Completed",
  "task_run": {
    "task_id": null,
    "source": "snapshot",
    "mode": "build",
    "state": "Completed",
    "prompt": "fix",
    "started_at": "T",
    "updated_at": "T",
    "report": null,
    "output_text": "hello\nworld",
    "worker_runs": []
  },
  "pending_question": null,
  "usage": {
    "prompt_tokens": 1,
    "completion_tokens": 2,
    "total_tokens": 3
  },
  "api_duration_ms": 7,
  "tool_duration_ms": 0,
  "total_duration_ms": 0
})");
}

TEST(CliResponseRecord, AFailedProviderCallHasNoResponseAndShowsFailed) {
    RunnerOutput out = completed_output();
    // A failed provider response leaves provider_response empty, no piped text means no preview,
    // and a cleared state is reported as Failed.
    out.provider_response = ProviderResponse::failure("Provider error (401 Unauthorized): no");
    out.task_run.state.reset();
    const entry::CliResponse r = entry::make_response(out, 1, std::nullopt);
    EXPECT_EQ(r.provider_response, std::nullopt);
    EXPECT_EQ(r.stdin_preview, std::nullopt);
    EXPECT_EQ(r.state, TaskRunState::Failed);
}

TEST(StreamLine, OneLineOfCompactJsonAfterTheMarker) {
    // Each chunk is the marker followed by compact JSON and a newline, so a reader can split on
    // lines. Control characters and quotes are escaped, while non-ASCII text stays as raw UTF-8.
    EXPECT_EQ(entry::stream_line("Hel"), "__ZOVANE_STREAM__{\"content\":\"Hel\",\"type\":\"chunk\"}\n");
    EXPECT_EQ(entry::stream_line("a\n\"b\"\t字"),
              "__ZOVANE_STREAM__{\"content\":\"a\\n\\\"b\\\"\\t字\",\"type\":\"chunk\"}\n");
}

TEST(PipedInput, BlankInputIsNoneAndOtherInputIsKeptWhole) {
    // Input made only of white space counts as none. Any other input is kept untrimmed and uncut,
    // 100 characters included; only preview cuts at 80.
    EXPECT_EQ(entry::piped_input(""), std::nullopt);
    EXPECT_EQ(entry::piped_input(" \n\t\r\n"), std::nullopt);
    EXPECT_EQ(entry::piped_input("\n abc \n"), "\n abc \n");
    // Bytes that are not UTF-8 reach the request as U+FFFD.
    EXPECT_EQ(entry::piped_input("a\xff" "b"), "a\xef\xbf\xbd" "b");
    const std::string hundred(100, 'x');
    EXPECT_EQ(entry::piped_input(hundred), hundred);
    EXPECT_EQ(entry::preview(hundred), std::string(80, 'x') + "...");
}

}  // namespace
