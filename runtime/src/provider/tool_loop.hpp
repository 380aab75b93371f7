#pragma once
// The tool-calling loop's types: the caller's executor, the outcome, and the fallback answer
// made from tool results when the model gives none. The loop itself is ProviderClient::tool_chat.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "json/tree.hpp"
#include "model/provider/chat_message.hpp"
#include "model/provider/chat_response.hpp"

namespace zovane::runtime::provider {

// Most model rounds one loop runs.
inline constexpr std::uint64_t max_tool_rounds = 12;

// Runs one tool call: the tool's name and its parsed arguments give the JSON result. A failure
// is thrown (platform::Error, or any std::exception); its message goes back to the model as
// {"error": message} and the loop goes on.
using ToolCallHandler =
    std::function<platform::json::Tree(const std::string& name, const platform::json::Tree& arguments)>;

// (tool name, result) of every call whose executor returned a value, in the order they ran.
using ToolOutputs = std::vector<std::pair<std::string, platform::json::Tree>>;

struct ToolChatOutcome {
    // System and user message, then each round's assistant message and its tool messages.
    std::vector<kernel::model::provider::ChatMessage> messages;
    std::string final_text;
    std::optional<std::string> reasoning_content;
    // Field-wise sums over the rounds that reported usage; absent when none did.
    std::optional<kernel::model::provider::ChatUsage> usage;
    std::uint64_t tool_call_count = 0;  // calls started
    std::uint64_t round_count = 0;      // requests sent
    // The whole result of the call that left a question for the user.
    std::optional<platform::json::Tree> pending_interaction;
};

// A readable answer from the newest (at most three) tool results that carry text, search
// results or an error; nothing when none does.
std::optional<std::string> summarize_tool_outputs(const ToolOutputs& tool_outputs);

// Whether a tool's result is a question that the user must answer before the run goes on: an
// object with "pending": true from "interaction.ask", or an approval question of any tool
// ("kind": "tool_approval").
bool is_pending_question(std::string_view tool_name, const platform::json::Tree& result);

}  // namespace zovane::runtime::provider
