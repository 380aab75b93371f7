/*
 * Builds and updates a run's checkpoint and maps it to JSON. create stamps both times from one
 * clock reading. Each mutator then makes its change and moves updated_at to a fresh reading, so
 * created_at stays fixed while updated_at marks the last change. Times come from the clock passed
 * in, so a fixed clock gives fixed stamps. to_json and from_json go through the JSON records
 * declared below.
 */
#include "schema/checkpoint.hpp"

namespace zovane::kernel::schema {

Checkpoint Checkpoint::create(Task task, const Clock& clock) {
    Checkpoint c;
    c.task = std::move(task);
    // One reading serves both stamps, so a new checkpoint has equal created_at and updated_at.
    c.created_at = epoch_stamp(clock());
    c.updated_at = c.created_at;
    return c;
}

void Checkpoint::record_tool(std::string name, platform::json::Tree input, platform::json::Tree output, bool success,
                             const Clock& clock) {
    // The clock is read twice, so with a moving clock the record's timestamp and updated_at can
    // differ.
    executed_tools.push_back(
        ToolRecord{std::move(name), std::move(input), std::move(output), success, epoch_stamp(clock())});
    updated_at = epoch_stamp(clock());
}

// Only the iteration counter changes; current_step keeps its value.
void Checkpoint::set_iteration(std::uint64_t iteration, const Clock& clock) {
    current_iteration = iteration;
    updated_at = epoch_stamp(clock());
}

void Checkpoint::add_event(event::Event event, const Clock& clock) {
    recent_events.push_back(std::move(event));
    // Push first, then trim from the front: holding 100, the 101st event drops the oldest, so at
    // most 100 remain.
    if (recent_events.size() > max_recent_events) recent_events.erase(recent_events.begin());
    updated_at = epoch_stamp(clock());
}

// Defaults to the indented layout.
std::string Checkpoint::to_json(platform::json::Layout layout) const { return platform::json::to_text(*this, layout); }

Checkpoint Checkpoint::from_json(std::string_view text) { return platform::json::from_text<Checkpoint>(text); }

}  // namespace zovane::kernel::schema

namespace zovane::platform::json {

ZOVANE_JSON_RECORD(kernel::schema::ToolRecord, "ToolRecord", Kernel,
                   field("name", &T::name),
                   field("input", &T::input),
                   field("output", &T::output),
                   field("success", &T::success),
                   field("timestamp", &T::timestamp));

// Keys match the member names; pending_approval may be absent.
ZOVANE_JSON_RECORD(kernel::schema::Checkpoint, "Checkpoint", Kernel,
                   field("task", &T::task),
                   field("current_iteration", &T::current_iteration),
                   field("current_step", &T::current_step),
                   field("executed_tools", &T::executed_tools),
                   field("pending_approval", &T::pending_approval),
                   field("recent_events", &T::recent_events),
                   field("created_at", &T::created_at),
                   field("updated_at", &T::updated_at));

}  // namespace zovane::platform::json

ZOVANE_JSON_RECORD_CODEC(zovane::kernel::schema::ToolRecord)
ZOVANE_JSON_RECORD_CODEC(zovane::kernel::schema::Checkpoint)
