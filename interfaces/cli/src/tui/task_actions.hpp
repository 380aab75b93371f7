#pragma once
// The workspace's persistent tasks (/tasks and the task selector) and the in-memory to-do plan
// of a planning run (/todo and its confirmation).
#include <optional>
#include <string_view>

#include "schema/plan.hpp"
#include "tui/state.hpp"

namespace zovane::cli::tui {

void tasks_command(App& app, std::string_view line);
void create_task(App& app, std::string_view description);
void edit_task(App& app, std::uint64_t id, std::string_view description);
void set_task_status(App& app, std::uint64_t id, TaskStatus status);
void open_task_selector(App& app, TaskAction action);
void execute_task_action(App& app, TaskAction action, std::uint64_t id);
// Enter in the task selector and in the task text input.
void confirm_task_selection(App& app);
void finish_task_input(App& app);
void refresh_task_options(App& app);
// An id as typed: an optional "+", ASCII digits, within 64 bits.
std::optional<std::uint64_t> parse_task_id(std::string_view word);

void todo_command(App& app, std::string_view line);
void confirm_todo_plan(App& app);
std::vector<TodoItem> todo_items_from_plan(const kernel::schema::Plan& plan);

}  // namespace zovane::cli::tui
