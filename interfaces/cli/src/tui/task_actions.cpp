#include "tui/task_actions.hpp"

#include <limits>

#include <fmt/format.h>

#include "text.hpp"
#include "cmd/words.hpp"
#include "tui/message_ops.hpp"
#include "tui/task_runtime.hpp"

namespace zovane::cli::tui {

namespace text = platform::text;

namespace {

// A new store per call, so each load reads the current file; exceptions reach the caller, which
// catches them.
std::vector<PersistentTask> load_tasks(const App& app) { return TaskStore(app.tasks_path).load().tasks; }

// Input is cleared so the next Enter submits only the description; a none action means a new task
// will be created.
void enter_task_input(App& app, std::optional<TaskAction> action, std::optional<std::uint64_t> id) {
    app.pending_task_action = action;
    app.run.editing_task_id = id;
    app.input.clear();
    app.ui_mode = mode::task_input;
}

// Completed, and any value the switch does not name, map to "completed".
std::string_view todo_status_word(TodoStatus s) {
    switch (s) {
        case TodoStatus::Pending: return "pending";
        case TodoStatus::Running: return "running";
        case TodoStatus::Completed: break;
    }
    return "completed";
}

// Only the subcommands that take a bare id; edit is handled apart because it also takes a
// description.
std::optional<TaskAction> action_of(std::string_view sub) {
    if (sub == "show") return TaskAction::Show;
    if (sub == "start") return TaskAction::Start;
    if (sub == "done") return TaskAction::Done;
    if (sub == "cancel") return TaskAction::Cancel;
    return std::nullopt;
}

}  // namespace

std::optional<std::uint64_t> parse_task_id(std::string_view word) {
    return text::parse_unsigned_word(word, std::numeric_limits<std::uint64_t>::max());
}

void tasks_command(App& app, std::string_view line) {
    // words[0] is the command itself, so a lone /tasks lists.
    const auto words = text::split_whitespace(line);
    const std::string_view sub = words.size() < 2 ? std::string_view("list") : words[1];
    if (sub == "list") {
        std::vector<PersistentTask> tasks;
        try {
            tasks = load_tasks(app);
        } catch (const std::exception& e) {
            push_error_message(app, fmt::format("读取任务失败: {}", e.what()));
            return;
        }
        // The selector list and selection are replaced even when the list turns out empty.
        app.task_options = tasks;
        app.task_selected = 0;
        if (tasks.empty()) {
            push_system_message(app, "当前没有持久化任务。使用 /tasks add <desc> 创建新任务。");
            return;
        }
        std::vector<std::string> lines{fmt::format("任务列表 ({})", app.tasks_path.string())};
        for (const PersistentTask& t : tasks)
            lines.push_back(fmt::format("[{}] {:<11} {:<6} {}", t.id, label(t.status), label(t.priority), t.description));
        push_system_message(app, fmt::format("{}", fmt::join(lines, "\n")));
    } else if (sub == "add") {
        const std::string description = cmd::join_words_from(words, 2);
        if (text::trim(description).empty()) {
            enter_task_input(app, std::nullopt, std::nullopt);
            push_system_message(app, "请输入新任务描述，按 Enter 保存。");
        } else {
            create_task(app, description);
        }
    } else if (const auto action = action_of(sub)) {
        // Exactly two words opens the selector; otherwise the third word must be an id, and later
        // words are ignored.
        if (words.size() == 2) {
            open_task_selector(app, *action);
        } else if (const auto id = parse_task_id(words[2])) {
            execute_task_action(app, *action, *id);
        } else {
            push_error_message(app, "任务 ID 必须是数字。");
        }
    } else if (sub == "edit") {
        // Without an id the selector opens with Edit; choosing a task then opens the text input.
        if (words.size() < 3) {
            open_task_selector(app, TaskAction::Edit);
            return;
        }
        const auto id = parse_task_id(words[2]);
        if (!id) {
            push_error_message(app, "任务 ID 必须是数字。");
            return;
        }
        // The description is every word from the fourth on; empty asks for it in the text input.
        const std::string description = cmd::join_words_from(words, 3);
        if (text::trim(description).empty()) {
            enter_task_input(app, TaskAction::Edit, *id);
            push_system_message(app, fmt::format("请输入任务 #{} 的新描述，按 Enter 保存。", *id));
        } else {
            edit_task(app, *id, description);
        }
    } else if (sub == "clear") {
        try {
            // clear_completed reports how many tasks it removed.
            const std::size_t n = TaskStore(app.tasks_path).clear_completed();
            refresh_task_options(app);
            push_success_message(app, fmt::format("已清理 {} 个已完成任务。", n));
        } catch (const std::exception& e) {
            push_error_message(app, fmt::format("清理任务失败: {}", e.what()));
        }
    } else if (sub == "export") {
        try {
            push_system_message(app, TaskStore(app.tasks_path).export_markdown());
        } catch (const std::exception& e) {
            push_error_message(app, fmt::format("导出任务失败: {}", e.what()));
        }
    } else {
        push_system_message(app, "用法: /tasks list|add|show|edit|start|done|cancel|clear|export");
    }
}

void create_task(App& app, std::string_view description) {
    try {
        // New tasks always get medium priority; the list reloads only after a successful add.
        const PersistentTask t = TaskStore(app.tasks_path).add(description, TaskPriority::Medium);
        push_success_message(app, fmt::format("已创建任务 #{}: {}", t.id, t.description));
    } catch (const std::exception& e) {
        push_error_message(app, fmt::format("创建任务失败: {}", e.what()));
        return;
    }
    refresh_task_options(app);
}

void edit_task(App& app, std::uint64_t id, std::string_view description) {
    try {
        const PersistentTask t = TaskStore(app.tasks_path).update_description(id, description);
        push_success_message(app, fmt::format("已更新任务 #{}: {}", id, t.description));
    } catch (const std::exception& e) {
        push_error_message(app, fmt::format("更新任务失败: {}", e.what()));
        return;
    }
    refresh_task_options(app);
}

void set_task_status(App& app, std::uint64_t id, TaskStatus status) {
    try {
        const PersistentTask t = TaskStore(app.tasks_path).set_status(id, status);
        push_success_message(app, fmt::format("任务 #{} 已更新为 {}: {}", id, label(status), t.description));
    } catch (const std::exception& e) {
        push_error_message(app, fmt::format("更新任务状态失败: {}", e.what()));
        return;
    }
    refresh_task_options(app);
}

// Start, Done and Cancel map to a status change and Edit opens the text input; only Show leaves
// the switch.
void execute_task_action(App& app, TaskAction action, std::uint64_t id) {
    switch (action) {
        case TaskAction::Start: set_task_status(app, id, TaskStatus::InProgress); return;
        case TaskAction::Done: set_task_status(app, id, TaskStatus::Completed); return;
        case TaskAction::Cancel: set_task_status(app, id, TaskStatus::Cancelled); return;
        case TaskAction::Edit:
            enter_task_input(app, TaskAction::Edit, id);
            push_system_message(app, fmt::format("请输入任务 #{} 的新描述，按 Enter 保存。", id));
            return;
        case TaskAction::Show: break;
    }
    std::optional<PersistentTask> t;
    try {
        // An unknown id returns none, reported apart from a read failure.
        t = TaskStore(app.tasks_path).get(id);
    } catch (const std::exception& e) {
        push_error_message(app, fmt::format("读取任务失败: {}", e.what()));
        return;
    }
    if (!t) {
        push_error_message(app, fmt::format("任务不存在: {}", id));
        return;
    }
    // Unset completion time, tags and notes print as "-".
    push_system_message(app, fmt::format("任务 #{}\n描述: {}\n状态: {}\n优先级: {}\n创建时间: {}\n更新时间: {}\n完成时间: {}\n标签: {}\n备注: {}",
                                         t->id, t->description, label(t->status), label(t->priority), t->created_at,
                                         t->updated_at, t->completed_at.value_or("-"),
                                         t->tags.empty() ? std::string("-") : fmt::format("{}", fmt::join(t->tags, ", ")),
                                         t->notes.value_or("-")));
}

void open_task_selector(App& app, TaskAction action) {
    std::vector<PersistentTask> tasks;
    try {
        tasks = load_tasks(app);
    } catch (const std::exception& e) {
        push_error_message(app, fmt::format("读取任务失败: {}", e.what()));
        return;
    }
    if (tasks.empty()) {
        push_system_message(app, "当前没有可选择的任务。先使用 /tasks add 创建任务。");
        return;
    }
    app.task_options = std::move(tasks);
    app.task_selected = 0;
    app.pending_task_action = action;
    // A stale editing id is cleared so an Edit picked here takes its id from the selection.
    app.run.editing_task_id.reset();
    app.ui_mode = mode::task_selector;
    push_system_message(app, "已打开任务列表，使用上下方向键选择，Enter 确认，Esc 取消。");
}

void confirm_task_selection(App& app) {
    // The mode resets first; exchanging the action consumes it so a repeated Enter does nothing,
    // and the index is checked against the list.
    app.ui_mode = mode::normal;
    const std::optional<TaskAction> action = std::exchange(app.pending_task_action, std::nullopt);
    if (action && app.task_selected < app.task_options.size())
        execute_task_action(app, *action, app.task_options[app.task_selected].id);
}

void finish_task_input(App& app) {
    // Text is trimmed; empty input cancels and drops both the parked action and id.
    const std::string typed(text::trim(app.input));
    app.input.clear();
    app.ui_mode = mode::normal;
    if (typed.empty()) {
        push_system_message(app, "任务描述不能为空。已取消输入。");
        app.pending_task_action.reset();
        app.run.editing_task_id.reset();
        return;
    }
    const std::optional<TaskAction> action = std::exchange(app.pending_task_action, std::nullopt);
    // An Edit with no parked id does nothing; any other parked action creates a new task from the
    // text.
    if (action == TaskAction::Edit) {
        if (const auto id = std::exchange(app.run.editing_task_id, std::nullopt)) edit_task(app, *id, typed);
        return;
    }
    app.run.editing_task_id.reset();
    create_task(app, typed);
}

// A load failure keeps the old list silently. The selection is clamped: selected 4 with 3 tasks
// becomes 2, and an empty list gives 0.
void refresh_task_options(App& app) {
    try {
        app.task_options = load_tasks(app);
    } catch (const std::exception&) {
        return;
    }
    if (app.task_selected >= app.task_options.size())
        app.task_selected = app.task_options.empty() ? 0 : app.task_options.size() - 1;
}

void todo_command(App& app, std::string_view line) {
    const auto words = text::split_whitespace(line);
    const std::string_view sub = words.size() < 2 ? std::string_view("show") : words[1];
    if (sub == "show") {
        if (!app.todo_plan) {
            push_system_message(app, "当前没有待办列表。先发送一个需要规划的任务。");
            return;
        }
        std::vector<std::string> lines{fmt::format("任务规划: {}", app.todo_plan->task)};
        for (const TodoItem& item : app.todo_plan->items)
            lines.push_back(fmt::format("{}. [{}] {}", item.step_id, todo_status_word(item.status), item.content));
        lines.push_back(fmt::format("确认状态: {}", app.todo_plan->confirmed ? "已确认" : "待确认"));
        push_system_message(app, fmt::format("{}", fmt::join(lines, "\n")));
    } else if (sub == "confirm") {
        confirm_todo_plan(app);
    } else if (sub == "clear") {
        app.todo_plan.reset();
        push_system_message(app, "已清空当前待办列表。");
    } else {
        push_system_message(app, "用法: /todo show|confirm|clear");
    }
}

// The switch to Yolo and the confirmed mark happen even when nothing is left to run. Only Pending
// items become Running and are queued, in plan order; running and completed items stay as they
// are.
void confirm_todo_plan(App& app) {
    if (!app.todo_plan) {
        app.ui_mode = mode::normal;
        push_system_message(app, "当前没有待办列表可确认。");
        return;
    }
    app.execution_mode = ExecutionMode::Yolo;
    app.execution_mode_selected = mode_index(ExecutionMode::Yolo);
    app.ui_mode = mode::normal;
    push_system_message(app, "执行模式已切换为 Yolo（自动执行模式）。\nAI 将自动执行，减少确认步骤。");
    app.pending_interaction = 0;
    app.todo_plan->confirmed = true;
    std::vector<std::string> contents;
    for (TodoItem& item : app.todo_plan->items) {
        if (item.status != TodoStatus::Pending) continue;
        item.status = TodoStatus::Running;
        contents.push_back(item.content);
    }
    if (contents.empty()) {
        push_system_message(app, "待办列表中没有可执行项。");
        return;
    }
    // Each item is queued with the app's default approval and no loop state.
    for (const std::string& c : contents)
        enqueue_or_start_message_with_approval_and_loop(app, c, default_approval(app), std::nullopt);
    push_system_message(app, fmt::format("已确认待办，已切换到 Yolo 模式并加入执行队列 {} 项。", contents.size()));
}

std::vector<TodoItem> todo_items_from_plan(const kernel::schema::Plan& plan) {
    std::vector<TodoItem> items;
    // One pending item per step, in step order, with the step's description as content.
    for (const auto& step : plan.steps) items.push_back({step.description, step.id, TodoStatus::Pending});
    return items;
}

}  // namespace zovane::cli::tui
