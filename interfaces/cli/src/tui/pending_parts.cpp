// Entry points of the task runs and the command set that the UI core calls but does not itself
// carry out. Until those modules are built each one says so plainly in the transcript; none
// pretends to have done its work.
#include <fmt/format.h>

#include "text.hpp"
#include "tui/interaction.hpp"
#include "tui/local_commands.hpp"
#include "tui/message_ops.hpp"
#include "tui/picker_actions.hpp"
#include "tui/provider_actions.hpp"
#include "tui/run_completion.hpp"
#include "tui/task_runtime.hpp"
#include "tui/workers.hpp"
#include "tui/send_actions.hpp"

namespace zovane::cli::tui {

namespace {
constexpr std::string_view command_not_built = "this command is not built in this build yet";
}  // namespace

bool handle_local_command(App& app, const std::string& input) {
    const std::string_view line = platform::text::trim(input);
    if (line.empty() || line.front() != '/') return false;
    if (input == "/cancel") {
        app.input.clear();
        cancel_command(app);
        return true;
    }
    if (input == "/loop" || input.starts_with("/loop ")) {
        app.input.clear();
        loop_command(app, input);
        return true;
    }
    push_error_message(app, std::string(command_not_built));
    app.input.clear();
    return true;
}

void filter_level1_commands(App&) {}
void filter_sub_commands(App&) {}

void confirm_level1_selection(App& app) {
    if (app.palette_selected < app.filtered_commands.size()) app.input = app.filtered_commands[app.palette_selected].name;
    app.ui_mode = mode::normal;
    app.filtered_commands.clear();
    app.palette_selected = 0;
    send_message(app);
}

void confirm_sub_selection(App& app) {
    app.ui_mode = mode::normal;
    app.subcommand_rows.clear();
    app.selected_command.reset();
    send_message(app);
}

void confirm_command_mode(App& app) {
    app.ui_mode = mode::normal;
    app.input.clear();
    push_error_message(app, std::string(command_not_built));
}

void start_input_optimization(App& app) { push_error_message(app, std::string(command_not_built)); }
void undo_last_input_optimization(App&) {}
void start_provider_rename(App& app) { confirm_command_mode(app); }
void remove_selected_provider(App& app) { confirm_command_mode(app); }
void toggle_config_scope(App& app) { confirm_command_mode(app); }

void start_login(App& app) { push_error_message(app, std::string(command_not_built)); }
void open_provider_picker(App& app) { push_error_message(app, std::string(command_not_built)); }
void open_model_picker(App& app) { push_error_message(app, std::string(command_not_built)); }
void rename_provider_command(App& app, const std::string&) { push_error_message(app, std::string(command_not_built)); }
void remove_provider_command(App& app, const std::string&) { push_error_message(app, std::string(command_not_built)); }
void submit_provider_mode_input(App& app) { confirm_command_mode(app); }
void apply_input_optimized(App& app, async_result::InputOptimized) {
    push_error_message(app, std::string(command_not_built));
}
void apply_context_compressed(App& app, async_result::ContextCompressed) {
    push_error_message(app, std::string(command_not_built));
}

}  // namespace zovane::cli::tui
