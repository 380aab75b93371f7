// Task-run records: the pipeline's snapshot, records made from an execution report, and the
// state a report implies.
#include <gtest/gtest.h>

#include "run/run.hpp"
#include "time.hpp"

namespace {

using namespace zovane::runtime::run;
using zovane::kernel::event::Event;
namespace platform_time = zovane::platform::time;

// Only the events and the final output are set here, so every other field of the report keeps its
// default and `EXPECT_EQ(run.report, c.report)` compares against exactly these two values plus
// defaults.
ExecutionReport report_of(std::vector<Event> events, std::optional<std::string> final_output = std::nullopt) {
    ExecutionReport r;
    r.events = std::move(events);
    r.final_output = std::move(final_output);
    return r;
}

TEST(RunRecords, SnapshotCarriesItsArgumentsAndOneInstant) {
    // The snapshot takes no report, so `report` stays empty and `output_text` is the string passed
    // in; `started_at` and `updated_at` must be the same single instant, written as parseable RFC
    // 3339.
    const TaskRun run = task_run_snapshot(std::nullopt, ExecutionMode::Plan, "fix", TaskRunState::WaitingForUser,
                                          std::string("asked"));
    EXPECT_EQ(run.task_id, std::nullopt);
    EXPECT_EQ(run.source, "snapshot");
    EXPECT_EQ(run.mode, ExecutionMode::Plan);
    EXPECT_EQ(run.state, TaskRunState::WaitingForUser);
    EXPECT_EQ(run.prompt, "fix");
    EXPECT_EQ(run.output_text, "asked");
    EXPECT_EQ(run.report, std::nullopt);
    EXPECT_TRUE(run.worker_runs.empty());
    ASSERT_TRUE(run.started_at);
    EXPECT_EQ(run.started_at, run.updated_at);
    // RFC 3339 in UTC with the offset spelled out.
    EXPECT_TRUE(run.started_at->ends_with("+00:00")) << *run.started_at;
    EXPECT_TRUE(platform_time::parse_rfc3339(*run.started_at));
}

TEST(RunRecords, ReportRecordCopiesTheReportAndFindsItsOutputText) {
    const Event done = Event::Done{"ok"};
    const Event finished = Event::ToolCallFinished{"fs.read", nullptr, true};
    const Event started = Event::ToolCallStarted{"fs.read", nullptr};
    struct Case {
        const char* name;
        ExecutionReport report;
        std::optional<std::string> output_text;
    };
    // Precedence traced by these rows: a present `final_output` wins even when it is empty.
    // Without one, the newest event that carries text is used and tool-call events are skipped.
    // For example, {Message "m", Done "ok", ToolCallFinished} gives "ok", because the trailing
    // tool event is passed over and Done is newer than Message. Thinking and Error events also
    // count as text, and a report with only tool events or no events gives no output text.
    const Case cases[] = {
        {"final output wins", report_of({Event::Message{"m"}}, "final"), "final"},
        {"an empty final output still wins", report_of({Event::Message{"m"}}, ""), ""},
        {"newest text event, tool events passed over", report_of({Event::Message{"m"}, done, finished}), "ok"},
        {"thinking counts", report_of({Event::Thinking{"hmm"}, started}), "hmm"},
        {"an error counts", report_of({Event::Error{"bad"}}), "bad"},
        {"only tool events", report_of({started, finished}), std::nullopt},
        {"no events", report_of({}), std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const TaskRun run = task_run_from_report(std::string("t1"), ExecutionMode::Build, "p", c.report,
                                                 TaskRunState::Completed);
        EXPECT_EQ(run.output_text, c.output_text);
        EXPECT_EQ(run.report, c.report);
        EXPECT_EQ(run.source, "report");
        EXPECT_EQ(run.task_id, "t1");
        EXPECT_EQ(run.started_at, run.updated_at);
        EXPECT_TRUE(run.worker_runs.empty());
    }
}

TEST(RunRecords, AnyErrorEventFailsTheRun) {
    // An empty report counts as Completed. An Error event anywhere gives Failed, even when later
    // messages follow it.
    EXPECT_EQ(infer_task_run_state(report_of({})), TaskRunState::Completed);
    EXPECT_EQ(infer_task_run_state(report_of({Event::Message{"a"}, Event::Done{"b"}})), TaskRunState::Completed);
    EXPECT_EQ(infer_task_run_state(report_of({Event::Message{"a"}, Event::Error{"x"}, Event::Message{"b"}})),
              TaskRunState::Failed);
}

}  // namespace
