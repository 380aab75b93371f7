#pragma once
// The tool contract: how a tool is described to the model and what one call returns.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "json/tree.hpp"

namespace zovane::kernel::model::provider {
struct ToolDefinition;  // model/provider/chat_request.hpp
}

namespace zovane::runtime::tools {

// What a tool may do to the world. Plan mode offers the model only ReadOnly tools.
enum class SideEffectLevel { ReadOnly, Modify, Execute };

// "ReadOnly", "Modify" or "Execute": the variant name.
std::string_view to_text(SideEffectLevel level);

struct ToolSpec {
    std::string name;  // "category.action", the registry key
    std::string description;
    platform::json::Tree parameters;  // JSON schema of the arguments
    platform::json::Tree output;      // JSON schema of the result data; documentation only
    std::vector<std::string> tags;    // category, action, extra words
    std::optional<std::uint64_t> timeout_ms;  // not enforced by the registry
    bool requires_approval = false;
    SideEffectLevel side_effect_level = SideEffectLevel::ReadOnly;

    bool operator==(const ToolSpec&) const = default;

    // Name, description and parameters as a "function" tool; nothing else reaches the model.
    kernel::model::provider::ToolDefinition to_tool_definition() const;
};

// The result of a call that ran. A refusal the tool reports itself is a failure output
// (success false, null data, a message); an Error thrown instead makes the call fail.
struct ToolOutput {
    std::optional<std::string> message;
    platform::json::Tree data;  // an object on success, null on failure
    bool success = false;

    bool operator==(const ToolOutput&) const = default;

    static ToolOutput ok(platform::json::Tree data) { return {std::nullopt, std::move(data), true}; }
    static ToolOutput failure(std::string message) { return {std::move(message), nullptr, false}; }
    static ToolOutput with_message(ToolOutput output, std::string message) {
        output.message = std::move(message);
        return output;
    }
};

}  // namespace zovane::runtime::tools

template <>
struct zovane::platform::json::EnumNames<zovane::runtime::tools::SideEffectLevel> {
    using E = zovane::runtime::tools::SideEffectLevel;
    static constexpr std::array<std::string_view, 3> names{"ReadOnly", "Modify", "Execute"};
    static constexpr std::array<E, 3> values{E::ReadOnly, E::Modify, E::Execute};
};
