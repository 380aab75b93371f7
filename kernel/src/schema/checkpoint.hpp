#pragma once
// The resumable snapshot of one run, written to and read from a checkpoint file.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "clock.hpp"
#include "events.hpp"
#include "schema/task.hpp"

namespace zovane::kernel::schema {

struct ToolRecord {
    std::string name;
    platform::json::Tree input;
    platform::json::Tree output;
    bool success = false;
    std::string timestamp;

    bool operator==(const ToolRecord&) const = default;
};

struct Checkpoint {
    // add_event keeps no more than this many of the newest events.
    static constexpr std::size_t max_recent_events = 100;

    Task task;
    std::uint64_t current_iteration = 0;
    std::uint64_t current_step = 0;
    std::vector<ToolRecord> executed_tools;
    std::optional<std::string> pending_approval;
    std::vector<event::Event> recent_events;
    std::string created_at;
    std::string updated_at;

    // A checkpoint for a run starting now: counters at zero, nothing recorded.
    static Checkpoint create(Task task, const Clock& clock = system_now);

    void record_tool(std::string name, platform::json::Tree input, platform::json::Tree output, bool success,
                     const Clock& clock = system_now);
    void set_iteration(std::uint64_t iteration, const Clock& clock = system_now);
    void add_event(event::Event event, const Clock& clock = system_now);

    // Indented JSON text, as checkpoint files hold it.
    std::string to_json(platform::json::Layout layout = platform::json::Layout::Pretty) const;
    static Checkpoint from_json(std::string_view text);

    bool operator==(const Checkpoint&) const = default;
};

}  // namespace zovane::kernel::schema

ZOVANE_JSON_DECLARE(zovane::kernel::schema::ToolRecord);
ZOVANE_JSON_DECLARE(zovane::kernel::schema::Checkpoint);
