/*
 * Defines the tests of which input modes show text or drop pastes, the name and index of an
 * execution mode, and App's constructor. The constructor derives the project and user paths from
 * the workspace, opens both config stores, splits one result channel into its sender and receiver,
 * and fills the command list and connect presets.
 */
#include "tui/state.hpp"

#include <fmt/format.h>

#include "model/config/presets.hpp"
#include "settings/config.hpp"

namespace zovane::cli::tui {

namespace presets = kernel::model::config;

// Modes 0, 1, 2, 4, 8, 9, 10, 15, 20 and 23. Modes 13, 18 and 19 are in neither this list nor
// drops_paste.
bool mode::is_text_mode(std::uint8_t m) {
    switch (m) {
        case normal: case login_name: case login_key: case provider_rename: case connect_key: case palette:
        case sub_palette: case task_input: case question: case setting_number:
            return true;
        default:
            return false;
    }
}

// Modes 3, 5, 6, 7, 11, 12, 14, 16, 17, 21 and 22.
bool mode::drops_paste(std::uint8_t m) {
    switch (m) {
        case provider_picker: case model_picker: case theme_picker: case connect_picker: case skill_picker:
        case mcp_picker: case checkpoint_picker: case execution_mode_selector: case session_picker:
        case settings_list: case setting_choice:
            return true;
        default:
            return false;
    }
}

// Yolo, and any value outside the enum, gives "yolo".
std::string_view mode_name(ExecutionMode m) {
    switch (m) {
        case ExecutionMode::Plan: return "plan";
        case ExecutionMode::Build: return "build";
        case ExecutionMode::Yolo: break;
    }
    return "yolo";
}

// The position in `execution_mode_names` ({"plan", "build", "yolo"}); Yolo and any unlisted value
// give 2.
std::size_t mode_index(ExecutionMode m) {
    switch (m) {
        case ExecutionMode::Plan: return 0;
        case ExecutionMode::Build: return 1;
        case ExecutionMode::Yolo: break;
    }
    return 2;
}

// Members are built in declaration order, so `workspace` must stay declared before the paths and
// stores that read it here. `session_started_at` is the start of the active time in
// shutdown_summary.
App::App(stdfs::path ws)
    : workspace(std::move(ws)),
      provider_catalog_path(workspace / ".zovane/provider.json"),
      config_store(ZoVaneConfigStore::create(workspace)),
      project_access_store(runtime::settings::ProjectAccessConfigStore::create(workspace)),
      tasks_path(workspace / ".zovane/tasks.json"),
      log_path(runtime::settings::user_dir() / "logs/tui.log"),
      session_started_at(Clock::now()) {
    auto [sender, receiver] = ResultChannel::make();
    result_sender = std::move(sender);
    result_receiver = std::move(receiver);
    all_commands = get_level1_commands();
    // Only "ollama" needs no key, and "deepseek" is the only base URL with "/v1" appended.
    connect_presets = {
        {"ollama", std::string(presets::ollama_base_url), false},
        {"deepseek", fmt::format("{}/v1", presets::deepseek_base_url), true},
        {"mimo", std::string(presets::mimo_preset_base_url), true},
        {"longcat", std::string(presets::longcat_base_url), true},
        {"openai", std::string(presets::openai_base_url), true},
    };
}

}  // namespace zovane::cli::tui
