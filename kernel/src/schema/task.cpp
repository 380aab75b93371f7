/*
 * Spells execution modes two ways and maps Task to JSON. display_text reuses the JSON enum table,
 * so displays and JSON agree; debug_text gives the capitalised names.
 */
#include "schema/task.hpp"

#include "json/codec.hpp"

namespace zovane::kernel::schema {

std::string_view display_text(ExecutionMode mode) { return platform::json::enum_name(mode); }

std::string_view debug_text(ExecutionMode mode) {
    switch (mode) {
        case ExecutionMode::Plan: return "Plan";
        case ExecutionMode::Build: return "Build";
        case ExecutionMode::Yolo: return "Yolo";
    }
    // A value outside the three modes falls back to Task's default.
    return "Build";
}

}  // namespace zovane::kernel::schema

namespace zovane::platform::json {
ZOVANE_JSON_RECORD(kernel::schema::Task, "Task", Kernel,
                   field("prompt", &T::prompt), field("mode", &T::mode), field("stdin", &T::stdin));
}

ZOVANE_JSON_RECORD_CODEC(zovane::kernel::schema::Task)
