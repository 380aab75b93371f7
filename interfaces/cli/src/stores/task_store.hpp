#pragma once
// The workspace's persistent to-do list, `.zovane/tasks.json`: tasks with a status and a
// priority, kept in list order (in progress first, then by priority, most recently changed
// first). Timestamps are local RFC 3339 with a numeric offset.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "json/fwd.hpp"

namespace zovane::cli {

namespace stdfs = std::filesystem;

enum class TaskStatus { Pending, InProgress, Completed, Cancelled };
enum class TaskPriority { Low, Medium, High };

// "PENDING", "IN_PROGRESS", "COMPLETED", "CANCELLED".
std::string_view label(TaskStatus status);
// "LOW", "MEDIUM", "HIGH".
std::string_view label(TaskPriority priority);

struct PersistentTask {
    std::uint64_t id = 0;
    std::string description;
    TaskStatus status = TaskStatus::Pending;
    TaskPriority priority = TaskPriority::Medium;
    std::string created_at;
    std::string updated_at;
    std::optional<std::string> completed_at;  // only while Completed
    std::vector<std::string> tags;
    std::optional<std::string> notes;

    bool operator==(const PersistentTask&) const = default;
};

struct TaskStoreData {
    std::vector<PersistentTask> tasks;
    std::uint64_t next_id = 1;

    bool operator==(const TaskStoreData&) const = default;
};

class TaskStore {
public:
    // The store of the file at `path`; no file access.
    explicit TaskStore(stdfs::path path) : path_(std::move(path)) {}

    const stdfs::path& path() const { return path_; }

    // No tasks and next id 1 when the file does not exist (nothing is created).
    TaskStoreData load() const;
    // Writes a copy in list order, its next id above every id.
    void save(const TaskStoreData& data) const;

    // A Pending task with the trimmed description; "task description cannot be empty".
    PersistentTask add(std::string_view description, TaskPriority priority) const;
    std::optional<PersistentTask> get(std::uint64_t id) const;
    // Setting a task InProgress returns any other task in progress to Pending.
    // "task not found: {}" for an unknown id.
    PersistentTask set_status(std::uint64_t id, TaskStatus status) const;
    PersistentTask update_description(std::uint64_t id, std::string_view description) const;
    // Removes the Completed tasks; returns how many.
    std::size_t clear_completed() const;
    // "# Tasks", a blank line, then one line per task.
    std::string export_markdown() const;

private:
    stdfs::path path_;
};

}  // namespace zovane::cli

ZOVANE_JSON_DECLARE(zovane::cli::PersistentTask);
ZOVANE_JSON_DECLARE(zovane::cli::TaskStoreData);
