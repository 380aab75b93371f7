#pragma once
// The body of one chat-completions call: model, conversation, offered tools, sampling settings,
// output limit, stream flag and thinking settings. Written only, compact, as providers receive it.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "json/fwd.hpp"
#include "json/tree.hpp"
#include "model/provider/chat_message.hpp"

namespace zovane::kernel::model::provider {

struct FunctionDefinition {
    std::string name;
    std::string description;
    platform::json::Tree parameters;  // JSON Schema of the arguments
};

struct ToolDefinition {
    std::string type;  // "function" for every tool the program offers
    FunctionDefinition function;

    // A "function" tool. (Named apart from the field `function`.)
    static ToolDefinition function_tool(const std::string& name, const std::string& description,
                                        platform::json::Tree parameters);
};

struct ThinkingConfig {
    std::string type;  // "enabled"
    std::optional<std::string> reasoning_effort;

    static ThinkingConfig enabled() { return {"enabled", std::nullopt}; }
};

struct ChatRequest {
    std::string model;
    std::vector<ChatMessage> messages;
    std::optional<std::vector<ToolDefinition>> tools;
    std::optional<float> temperature;
    std::optional<float> top_p;
    std::optional<std::uint32_t> max_tokens;
    bool stream = false;
    std::optional<ThinkingConfig> thinking;
    std::optional<std::string> reasoning_effort;

    // Whether a model, known by name alone, is one that thinks: MiMo models, DeepSeek V4 models
    // and deepseek-reasoner, compared after full Unicode lower-casing.
    static bool needs_thinking(std::string_view model);
};

}  // namespace zovane::kernel::model::provider

ZOVANE_JSON_DECLARE(zovane::kernel::model::provider::FunctionDefinition);
ZOVANE_JSON_DECLARE(zovane::kernel::model::provider::ToolDefinition);
ZOVANE_JSON_DECLARE(zovane::kernel::model::provider::ThinkingConfig);
ZOVANE_JSON_DECLARE(zovane::kernel::model::provider::ChatRequest);
