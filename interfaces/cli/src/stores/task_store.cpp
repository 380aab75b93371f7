/*
 * Each TaskStore operation reads the whole JSON file into a TaskStoreData, changes it in memory
 * and writes it back whole. Both load and save pass through put_in_order, so callers always see
 * list order and a next id above every stored id. Statuses and priorities are stored under the
 * names given in EnumNames, while label supplies the upper-case forms shown in the Markdown
 * export. Descriptions are checked before the file is read, and an unknown id throws after reading
 * but before anything is written.
 */
#include "task_store.hpp"

#include <algorithm>
#include <array>
#include <tuple>
#include <utility>

#include <fmt/format.h>

#include "error.hpp"
#include "json/codec.hpp"
#include "settings/store.hpp"
#include "text.hpp"
#include "time.hpp"

namespace cli = zovane::cli;

// Names and values pair by index, so both arrays must keep the same order; these title-case names,
// not the labels, are the JSON forms.
template <>
struct zovane::platform::json::EnumNames<cli::TaskStatus> {
    using E = cli::TaskStatus;
    static constexpr std::array<std::string_view, 4> names{"Pending", "InProgress", "Completed", "Cancelled"};
    static constexpr std::array<E, 4> values{E::Pending, E::InProgress, E::Completed, E::Cancelled};
};
template <>
struct zovane::platform::json::EnumNames<cli::TaskPriority> {
    using E = cli::TaskPriority;
    static constexpr std::array<std::string_view, 3> names{"Low", "Medium", "High"};
    static constexpr std::array<E, 3> values{E::Low, E::Medium, E::High};
};

namespace zovane::platform::json {
// Each member uses a JSON key of its own name; tags alone is declared with field_default.
ZOVANE_JSON_RECORD(cli::PersistentTask, "PersistentTask", Kernel,
                   field("id", &cli::PersistentTask::id),
                   field("description", &cli::PersistentTask::description),
                   field("status", &cli::PersistentTask::status),
                   field("priority", &cli::PersistentTask::priority),
                   field("created_at", &cli::PersistentTask::created_at),
                   field("updated_at", &cli::PersistentTask::updated_at),
                   field("completed_at", &cli::PersistentTask::completed_at),
                   field_default("tags", &cli::PersistentTask::tags),
                   field("notes", &cli::PersistentTask::notes));
ZOVANE_JSON_RECORD(cli::TaskStoreData, "TaskStoreData", Kernel,
                   field_default("tasks", &cli::TaskStoreData::tasks),
                   field_default("next_id", &cli::TaskStoreData::next_id));
}  // namespace zovane::platform::json

ZOVANE_JSON_RECORD_CODEC(cli::PersistentTask)
ZOVANE_JSON_RECORD_CODEC(cli::TaskStoreData)

namespace zovane::cli {

namespace settings = runtime::settings;

// The final return covers values outside the enumerators, giving an empty label.
std::string_view label(TaskStatus status) {
    switch (status) {
        case TaskStatus::Pending: return "PENDING";
        case TaskStatus::InProgress: return "IN_PROGRESS";
        case TaskStatus::Completed: return "COMPLETED";
        case TaskStatus::Cancelled: return "CANCELLED";
    }
    return {};
}

std::string_view label(TaskPriority priority) {
    switch (priority) {
        case TaskPriority::Low: return "LOW";
        case TaskPriority::Medium: return "MEDIUM";
        case TaskPriority::High: return "HIGH";
    }
    return {};
}

namespace {

// A lower rank sorts earlier: a task in progress comes before pending ones, and finished or
// cancelled ones come last.
int rank(TaskStatus status) {
    switch (status) {
        case TaskStatus::InProgress: return 0;
        case TaskStatus::Pending: return 1;
        case TaskStatus::Completed: return 2;
        case TaskStatus::Cancelled: return 3;
    }
    return 4;
}

int rank(TaskPriority priority) {
    switch (priority) {
        case TaskPriority::High: return 0;
        case TaskPriority::Medium: return 1;
        case TaskPriority::Low: return 2;
    }
    return 3;
}

// List order, and a next id that no task holds (ids are never handed out twice).
void put_in_order(TaskStoreData& data) {
    // Example: two pending High tasks updated at "…T10" and "…T11" sort with the "…T11" one first;
    // a full tie falls back to the lower id. The timestamps are compared as text.
    std::stable_sort(data.tasks.begin(), data.tasks.end(), [](const PersistentTask& a, const PersistentTask& b) {
        // The later update first: b's text before a's.
        return std::tuple(rank(a.status), rank(a.priority), std::string_view(b.updated_at), a.id) <
               std::tuple(rank(b.status), rank(b.priority), std::string_view(a.updated_at), b.id);
    });
    // Example: ids 3 and 7 with next_id 5 raise next_id to 8. A larger next_id is never lowered.
    std::uint64_t max_id = 0;
    for (const auto& task : data.tasks) max_id = std::max(max_id, task.id);
    if (data.next_id <= max_id) data.next_id = max_id + 1;
}

// Example: "  buy milk " becomes "buy milk"; an all-white-space description throws.
std::string checked_description(std::string_view description) {
    std::string_view trimmed = platform::text::trim(description);
    if (trimmed.empty()) throw platform::Error("task description cannot be empty");
    return std::string(trimmed);
}

// The reference points into data.tasks and stays valid only while that vector is not resized.
PersistentTask& find_task(TaskStoreData& data, std::uint64_t id) {
    auto it = std::find_if(data.tasks.begin(), data.tasks.end(), [&](const PersistentTask& t) { return t.id == id; });
    if (it == data.tasks.end()) throw platform::Error::format("task not found: {}", id);
    return *it;
}

std::string timestamp() { return platform::time::rfc3339_local(platform::time::now()); }

}  // namespace

// A missing file gives the empty default. Ordering on load also repairs a hand-edited file whose
// next_id is too low.
TaskStoreData TaskStore::load() const {
    TaskStoreData data = settings::load_or(path_, TaskStoreData{});
    put_in_order(data);
    return data;
}

// Sorting a copy keeps the caller's data in its own order.
void TaskStore::save(const TaskStoreData& data) const {
    TaskStoreData copy = data;
    put_in_order(copy);
    settings::save(path_, copy);
}

PersistentTask TaskStore::add(std::string_view description, TaskPriority priority) const {
    std::string text = checked_description(description);
    std::string now = timestamp();
    TaskStoreData data = load();
    PersistentTask task;
    // load has already put next_id above every id, so this id is free.
    task.id = data.next_id++;
    task.description = std::move(text);
    task.status = TaskStatus::Pending;
    task.priority = priority;
    task.created_at = now;
    task.updated_at = now;
    data.tasks.push_back(task);
    save(data);
    return task;
}

std::optional<PersistentTask> TaskStore::get(std::uint64_t id) const {
    TaskStoreData data = load();
    for (auto& task : data.tasks)
        if (task.id == id) return std::move(task);
    return std::nullopt;
}

PersistentTask TaskStore::set_status(std::uint64_t id, TaskStatus status) const {
    TaskStoreData data = load();
    std::string now = timestamp();
    // At most one task stays in progress: every other one goes back to Pending, its completion
    // time cleared.
    if (status == TaskStatus::InProgress) {
        for (auto& other : data.tasks) {
            if (other.id == id || other.status != TaskStatus::InProgress) continue;
            other.status = TaskStatus::Pending;
            other.updated_at = now;
            other.completed_at.reset();
        }
    }
    // The demotions above are made before the lookup, but a throw here comes before save, so they
    // are never written.
    PersistentTask& task = find_task(data, id);
    task.status = status;
    task.updated_at = now;
    // completed_at is set only when the task becomes Completed and cleared for every other status.
    if (status == TaskStatus::Completed)
        task.completed_at = now;
    else
        task.completed_at.reset();
    // The copy is taken from the unsorted local data; save sorts only its own copy, so `task`
    // stays valid.
    PersistentTask changed = task;
    save(data);
    return changed;
}

PersistentTask TaskStore::update_description(std::uint64_t id, std::string_view description) const {
    std::string text = checked_description(description);
    TaskStoreData data = load();
    PersistentTask& task = find_task(data, id);
    task.description = std::move(text);
    task.updated_at = timestamp();
    PersistentTask changed = task;
    save(data);
    return changed;
}

std::size_t TaskStore::clear_completed() const {
    TaskStoreData data = load();
    std::size_t removed =
        std::erase_if(data.tasks, [](const PersistentTask& t) { return t.status == TaskStatus::Completed; });
    save(data);
    return removed;
}

std::string TaskStore::export_markdown() const {
    TaskStoreData data = load();
    std::string out = "# Tasks\n";
    // Returns a fixed notice after the heading instead of task lines.
    if (data.tasks.empty()) return out + "\n当前没有持久化任务。";
    for (const auto& task : data.tasks)
        out += fmt::format("\n- [{}] #{} {} ({}, {})", label(task.status), task.id, task.description,
                           label(task.priority), task.updated_at);
    return out;
}

}  // namespace zovane::cli
