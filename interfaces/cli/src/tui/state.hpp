#pragma once
// The whole state of the full-screen UI: one plain struct, owned and touched only by the UI
// thread. Behaviour lives in the modules beside this one (bootstrap, event_loop, key_handlers,
// message_ops, interaction, session_store, session_stats, ...), as free functions over `App`.
//
// UI modes (`App::ui_mode`):
//   0 normal input          8 connect key input       16 execution-mode selector
//   1 login name input      9 command palette         17 session picker
//   2 login key input      10 sub-command palette     18 optimisation preview
//   3 provider picker      11 skill picker            19 to-do confirmation
//   4 provider rename      12 MCP picker              20 question or approval
//   5 model picker         13 task selector           21 settings list
//   6 theme picker         14 checkpoint picker       22 setting choice list
//   7 connect presets      15 task text input         23 setting number input
#include <chrono>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <stop_token>
#include <string>
#include <utility>
#include <vector>

#include "schema/task.hpp"
#include "settings/project_access.hpp"
#include "stores/provider_config.hpp"
#include "stores/task_store.hpp"
#include "terminal/rect.hpp"
#include "terminal/span.hpp"
#include "tui/async_types.hpp"
#include "tui/commands.hpp"
#include "tui/theme.hpp"
#include "tui/worker_threads.hpp"

namespace zovane::cli::tui {

namespace stdfs = std::filesystem;
using kernel::schema::ExecutionMode;
using platform::terminal::Rect;
using Clock = std::chrono::system_clock;

namespace mode {
inline constexpr std::uint8_t normal = 0, login_name = 1, login_key = 2, provider_picker = 3,
                              provider_rename = 4, model_picker = 5, theme_picker = 6, connect_picker = 7,
                              connect_key = 8, palette = 9, sub_palette = 10, skill_picker = 11,
                              mcp_picker = 12, task_selector = 13, checkpoint_picker = 14, task_input = 15,
                              execution_mode_selector = 16, session_picker = 17, optimization_preview = 18,
                              todo_confirmation = 19, question = 20, settings_list = 21, setting_choice = 22,
                              setting_number = 23;
// Modes whose input panel shows the typed text and the cursor.
bool is_text_mode(std::uint8_t m);
// List pickers: a paste is dropped in them.
bool drops_paste(std::uint8_t m);
}  // namespace mode

// ---- transcript ----

enum class MessageRole : std::uint8_t { User = 0, Assistant = 1, System = 2 };

struct Message {
    MessageRole role = MessageRole::System;
    std::string content;
    std::string timestamp;  // local "%Y-%m-%d %H:%M"
    bool collapsed = false;  // assistant entries: the thinking block is folded

    bool operator==(const Message&) const = default;
};

using RenderedMessageLine = platform::terminal::Line;

struct CachedRenderedMessages {
    std::vector<RenderedMessageLine> lines;
    std::uint16_t width = 0;
};

// The wrapped input text; the cursor is always at its end.
struct InputLayout {
    std::vector<std::string> lines;  // at least one
    std::size_t cursor_line = 0;
    std::size_t cursor_column = 0;

    bool operator==(const InputLayout&) const = default;
};

struct CachedInputLayout {
    std::string text;
    std::uint16_t width = 0;
    InputLayout layout;
};

// ---- task runs ----

// How the child treats tool calls that need approval: "--prompt", "--approve", "--deny".
enum class ApprovalKind : std::uint8_t { Prompt = 0, Approve = 1, Deny = 2 };

struct QueuedMessage {
    std::string text;
    std::optional<LoopState> loop_state;
    std::uint64_t seq = 0;  // the task id
    ApprovalKind approval = ApprovalKind::Prompt;
};

// The running child, shared by the UI (to cancel it) and its reading thread. A pid is only ever
// signalled while `reaped` is false, under `mutex`.
struct RunningChild {
    std::mutex mutex;
    std::optional<int> pid;
    bool reaped = false;
    std::stop_source stop;
};

struct QueueState {
    std::optional<std::uint64_t> current_task_id;
    std::string status_label;
    std::deque<QueuedMessage> queue;
    std::shared_ptr<RunningChild> running_child;
    bool busy = false;
    std::optional<std::uint64_t> editing_task_id;
};

struct ModelUsage {
    std::uint64_t requests = 0;
    std::uint64_t prompt_tokens = 0;
    std::uint64_t completion_tokens = 0;
    std::uint64_t total_tokens = 0;
    double cost = 0.0;

    bool operator==(const ModelUsage&) const = default;
};

// ---- questions and approvals ----

struct PendingQuestionOption {
    std::string label;
    std::string description;  // empty when none

    bool operator==(const PendingQuestionOption&) const = default;
};

struct PendingQuestionItem {
    std::string question;
    std::vector<PendingQuestionOption> options;
    bool allow_multiple = false;

    bool operator==(const PendingQuestionItem&) const = default;
};

struct PendingApprovalRequest {
    std::string task_prompt;  // the message to run again once the tool is allowed
    std::string tool_name;
    std::optional<std::string> directory;  // resolved directory the tool wanted to reach
};

// The to-do plan and the numeric pending state live in `App` itself (`todo_plan`,
// `pending_interaction`), not here.
struct InteractionSession {
    std::shared_ptr<const nlohmann::json> pending_question;
    std::vector<PendingQuestionItem> question_items;
    std::vector<std::set<std::size_t>> selections;
    std::vector<std::string> custom_answers;
    std::optional<PendingApprovalRequest> pending_approval;
    std::size_t current_tab = 0;
    std::size_t option_cursor = 0;
    bool final_confirm = false;
};

// ---- to-do plan and persistent tasks ----

enum class TodoStatus : std::uint8_t { Pending, Running, Completed };

struct TodoItem {
    std::string content;
    std::uint64_t step_id = 0;
    TodoStatus status = TodoStatus::Pending;

    bool operator==(const TodoItem&) const = default;
};

struct TodoPlan {
    std::string task;
    std::vector<TodoItem> items;
    bool confirmed = false;

    bool operator==(const TodoPlan&) const = default;
};

enum class TaskAction : std::uint8_t { Show, Start, Done, Cancel, Edit };

// ---- pickers ----

struct ConnectPreset {
    std::string name;
    std::string base_url;
    bool needs_key = true;
};

struct SkillItem {
    std::string name;
    std::string label;  // "{description} [{source}]"
};

struct McpItem {
    std::string name;
    std::string label;  // "{url} [{scope}]"
    bool enabled = false;
};

// One row of the session picker.
struct SessionInfo {
    std::string id;
    std::string title;
    std::string updated_at;

    bool operator==(const SessionInfo&) const = default;
};

// One row of the settings modal.
struct ConfigEntry {
    std::string key;
    std::string name;
    std::string description;
    std::string group;
    std::string current;
    std::string scope_value;
};

struct PendingInputOptimizationPreview {
    std::string original;
    std::string optimized;
    std::string model_name;
};

struct InputOptimizationSnapshot {
    std::string original;
    std::string optimized;
    std::string model_name;
};

// The two built-in prompts of the UI's own model calls.
struct PromptTemplate {
    std::string input_optimization;
    std::string compression;
};

// ---- the state ----

struct App {
    QueueState run;

    // Channel and workspace.
    ResultSender result_sender;
    ResultReceiver result_receiver;
    stdfs::path workspace;
    stdfs::path provider_catalog_path;
    ZoVaneConfigStore config_store;
    runtime::settings::ProjectAccessConfigStore project_access_store;
    stdfs::path tasks_path;
    stdfs::path log_path;
    std::string session_id;
    Clock::time_point session_started_at;

    // Transcript and input.
    std::vector<Message> messages;
    std::optional<std::string> session_summary;
    std::string input;
    std::vector<std::string> history;
    std::optional<std::size_t> history_index;
    std::string input_before_history;
    std::size_t input_scroll = 0;
    bool input_follow_cursor = true;
    std::size_t message_scroll = 0;
    bool follow_bottom = true;
    bool awaiting_first_output = false;
    std::optional<CachedRenderedMessages> rendered_messages_cache;
    std::optional<CachedInputLayout> input_layout_cache;
    Rect message_area;
    Rect input_area;
    // The context estimate of the current transcript, dropped with the render caches; it is
    // also tied to the summary it was counted with.
    struct ContextEstimate {
        std::size_t tokens = 0;
        std::optional<std::string> summary;
    };
    mutable std::optional<ContextEstimate> context_estimate_cache;

    // Modes, pickers and lists.
    std::uint8_t ui_mode = mode::normal;
    ExecutionMode execution_mode = ExecutionMode::Yolo;
    std::vector<std::string> execution_mode_names{"plan", "build", "yolo"};
    std::size_t execution_mode_selected = 2;
    std::vector<CommandDef> all_commands;
    std::vector<CommandDef> filtered_commands;
    std::size_t palette_selected = 0;
    std::optional<CommandDef> selected_command;
    std::vector<SubCommandDef> subcommand_rows;
    std::size_t subcommand_selected = 0;
    std::optional<NamedProviderConfig> current_provider;
    std::vector<std::string> provider_names;
    std::size_t provider_selected = 0;
    std::vector<ModelOptionEntry> model_options;
    std::size_t model_selected = 0;
    std::vector<std::string> theme_names{"github", "vscode", "idea"};
    std::size_t theme_selected = 0;
    ThemePalette theme = ThemePalette::github();
    std::vector<ConnectPreset> connect_presets;
    std::size_t connect_selected = 0;
    std::optional<std::pair<std::string, std::string>> pending_connect;  // name, base URL
    std::optional<std::string> pending_provider_name;
    std::optional<std::string> pending_base_url;
    std::vector<SkillItem> skill_items;
    std::size_t skill_selected = 0;
    std::optional<std::string> pending_skill_action;
    std::vector<McpItem> mcp_items;
    std::size_t mcp_selected = 0;
    std::optional<std::string> pending_mcp_action;
    std::vector<PersistentTask> task_options;
    std::size_t task_selected = 0;
    std::optional<TaskAction> pending_task_action;
    std::vector<std::string> checkpoint_options;
    std::size_t checkpoint_selected = 0;
    std::optional<std::string> pending_checkpoint_action;
    std::vector<SessionInfo> session_items;
    std::size_t session_selected = 0;
    std::vector<ConfigEntry> config_entries;
    std::size_t config_selected = 0;
    bool config_scope_project = true;
    std::optional<std::string> config_editing_key;
    std::vector<std::pair<std::string, std::string>> config_options;  // value, label
    std::size_t config_option_selected = 0;
    std::optional<PendingInputOptimizationPreview> pending_input_optimization;
    std::optional<InputOptimizationSnapshot> last_input_optimization;
    PromptTemplate prompt_templates;

    // Interaction, plan and statistics.
    InteractionSession interaction;
    // 0 none; 1 a to-do plan awaits confirmation; 2 a question, 3 an approval is pending.
    std::uint8_t pending_interaction = 0;
    std::optional<TodoPlan> todo_plan;
    bool session_auto_approve_edits = false;
    // Directories granted by "allow for this session"; kept in memory only, never written.
    std::vector<stdfs::path> session_granted_dirs;
    std::uint64_t next_queue_seq = 1;
    std::optional<Clock::time_point> run_started_at;
    std::uint64_t total_duration_ms = 0;
    std::uint64_t api_duration_ms = 0;
    std::uint64_t tool_duration_ms = 0;
    ModelUsage session_usage;
    std::map<std::string, ModelUsage> usage_by_model;
    std::set<std::uint64_t> cancelled_task_ids;
    std::uint8_t spinner_frame = 0;
    bool quit_requested = false;

    // What task runs start: the program (none: "zovane" beside this one) and their time limit.
    // Tests point these at a scripted child.
    std::optional<stdfs::path> task_program;
    std::chrono::milliseconds task_time_limit{std::chrono::seconds(180)};

    // Background jobs; last, so that they are stopped before anything they report to goes.
    WorkerThreads workers;

    // A state for `workspace` with every field at its initial value and no file touched; the
    // start-up sequence (`bootstrap::new_app`) builds on it. Tests use it directly.
    explicit App(stdfs::path workspace);
};

// "plan", "build", "yolo".
std::string_view mode_name(ExecutionMode m);
std::size_t mode_index(ExecutionMode m);

}  // namespace zovane::cli::tui
