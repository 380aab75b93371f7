/*
 * Builds the TaskRun record that closes a run, either from a bare snapshot or from an execution
 * report, and derives a report's state from its events. Both public builders go through stamped,
 * which fills the shared fields and takes a single clock reading for both timestamps.
 */
#include "run/run.hpp"

#include <utility>

#include "time.hpp"

namespace zovane::runtime::run {

using kernel::event::Event;

namespace {

// Fills the fields both builders share; the caller supplies the source tag, and updated_at copies
// started_at instead of reading the clock a second time.
TaskRun stamped(std::optional<std::string> task_id, std::string source, ExecutionMode mode, std::string prompt,
                TaskRunState state) {
    TaskRun run;
    run.task_id = std::move(task_id);
    run.source = std::move(source);
    run.mode = mode;
    run.state = state;
    run.prompt = std::move(prompt);
    run.started_at = platform::time::rfc3339_utc(platform::time::now());
    run.updated_at = run.started_at;
    return run;
}

// Walks the events newest first and returns the text of the first Message, Thinking, Done or Error
// it meets, skipping other kinds; for events Message "a" then Done "b" it yields "b".
std::optional<std::string> last_event_text(const ExecutionReport& report) {
    for (auto it = report.events.rbegin(); it != report.events.rend(); ++it) {
        if (const auto* m = it->get_if<Event::Message>()) return m->content;
        if (const auto* t = it->get_if<Event::Thinking>()) return t->content;
        if (const auto* d = it->get_if<Event::Done>()) return d->summary;
        if (const auto* e = it->get_if<Event::Error>()) return e->message;
    }
    return std::nullopt;
}

}  // namespace

TaskRun task_run_snapshot(std::optional<std::string> task_id, ExecutionMode mode, std::string prompt,
                          TaskRunState state, std::optional<std::string> output_text) {
    TaskRun run = stamped(std::move(task_id), "snapshot", mode, std::move(prompt), state);
    run.output_text = std::move(output_text);
    return run;
}

TaskRun task_run_from_report(std::optional<std::string> task_id, ExecutionMode mode, std::string prompt,
                             const ExecutionReport& report, TaskRunState state) {
    TaskRun run = stamped(std::move(task_id), "report", mode, std::move(prompt), state);
    // A present final_output wins even when it is an empty string; only its absence falls back to
    // the event text.
    run.output_text = report.final_output ? report.final_output : last_event_text(report);
    run.report = report;
    return run;
}

// One Error anywhere gives Failed, even when a Done comes after it.
TaskRunState infer_task_run_state(const ExecutionReport& report) {
    for (const auto& event : report.events)
        if (event.is<Event::Error>()) return TaskRunState::Failed;
    return TaskRunState::Completed;
}

}  // namespace zovane::runtime::run
