#pragma once
// One user request as it enters the kernel.
#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "json/fwd.hpp"

namespace zovane::kernel::schema {

enum class ExecutionMode { Plan, Build, Yolo };

// The lower-case word, as JSON and every display of a mode write it.
std::string_view display_text(ExecutionMode mode);
// The capitalised variant name; a plan's `mode` holds it.
std::string_view debug_text(ExecutionMode mode);

struct Task {
    std::string prompt;
    ExecutionMode mode = ExecutionMode::Build;
    std::optional<std::string> stdin;  // what came on standard input with the request

    bool operator==(const Task&) const = default;
};

}  // namespace zovane::kernel::schema

template <>
struct zovane::platform::json::EnumNames<zovane::kernel::schema::ExecutionMode> {
    using E = zovane::kernel::schema::ExecutionMode;
    static constexpr std::array<std::string_view, 3> names{"plan", "build", "yolo"};
    static constexpr std::array<E, 3> values{E::Plan, E::Build, E::Yolo};
};

ZOVANE_JSON_DECLARE(zovane::kernel::schema::Task);
