/*
 * Builds tool definitions and registers the chat request records with the JSON codec.
 * function_tool wraps a name, a description and a parameter tree in a ToolDefinition of type
 * "function". needs_thinking decides from the model name alone whether a model counts as a
 * thinking model. The request record nests the messages from chat_message.cpp together with the
 * tool definitions, so writing one ChatRequest gives the whole request body.
 */
#include "model/provider/chat_request.hpp"

#include "json/codec.hpp"
#include "text.hpp"

namespace zovane::kernel::model::provider {

ToolDefinition ToolDefinition::function_tool(const std::string& name, const std::string& description,
                                             platform::json::Tree parameters) {
    // name and description are copied, and the parameter tree is moved in.
    return {"function", FunctionDefinition{name, description, std::move(parameters)}};
}

// The name is lower-cased, then tested for a "mimo" prefix, "deepseek-v4" anywhere, or exactly
// "deepseek-reasoner". "MiMo-v2.5" and "deepseek-v4-pro" give true, and "deepseek-chat" gives
// false. ModelRule::thinking is not consulted, so "LongCat-Flash-Thinking" also gives false.
bool ChatRequest::needs_thinking(std::string_view model) {
    std::string name = platform::text::to_lower(model);
    std::string_view n = name;
    return n.starts_with("mimo") || n.find("deepseek-v4") != std::string_view::npos || n == "deepseek-reasoner";
}

}  // namespace zovane::kernel::model::provider

namespace json = zovane::platform::json;
namespace prov = zovane::kernel::model::provider;
using json::field;

namespace zovane::platform::json {
ZOVANE_JSON_RECORD(prov::FunctionDefinition, "FunctionDefinition", Chat,
                   field("name", &prov::FunctionDefinition::name),
                   field("description", &prov::FunctionDefinition::description),
                   field("parameters", &prov::FunctionDefinition::parameters));
}
ZOVANE_JSON_RECORD_CODEC(prov::FunctionDefinition)

namespace zovane::platform::json {
ZOVANE_JSON_RECORD(prov::ToolDefinition, "ToolDefinition", Chat,
                   field("type", &prov::ToolDefinition::type),
                   field("function", &prov::ToolDefinition::function));
}
ZOVANE_JSON_RECORD_CODEC(prov::ToolDefinition)

namespace zovane::platform::json {
// ThinkingConfig has its own reasoning_effort key, next to the request-level one below.
ZOVANE_JSON_RECORD(prov::ThinkingConfig, "ThinkingConfig", Chat,
                   field("type", &prov::ThinkingConfig::type),
                   field("reasoning_effort", &prov::ThinkingConfig::reasoning_effort));
}
ZOVANE_JSON_RECORD_CODEC(prov::ThinkingConfig)

namespace zovane::platform::json {
// Beyond the usual chat-completion keys, thinking and reasoning_effort are written as top-level
// request keys.
ZOVANE_JSON_RECORD(prov::ChatRequest, "ChatRequest", Chat,
                   field("model", &prov::ChatRequest::model),
                   field("messages", &prov::ChatRequest::messages),
                   field("tools", &prov::ChatRequest::tools),
                   field("temperature", &prov::ChatRequest::temperature),
                   field("top_p", &prov::ChatRequest::top_p),
                   field("max_tokens", &prov::ChatRequest::max_tokens),
                   field("stream", &prov::ChatRequest::stream),
                   field("thinking", &prov::ChatRequest::thinking),
                   field("reasoning_effort", &prov::ChatRequest::reasoning_effort));
}
ZOVANE_JSON_RECORD_CODEC(prov::ChatRequest)
