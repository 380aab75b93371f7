/*
 * Runs a tool-calling conversation. Each round streams the model's reply through
 * stream_round_with_callback. While the reply asks for tools, each call goes to the handler, and
 * its JSON result or error is appended as a tool message before the next round. The loop stops
 * when a reply has no tool calls, when a result is a pending question, or after max_tool_rounds
 * rounds. ToolChatOutcome gathers messages, counts, summed usage, reasoning and a final text.
 * Where the model gives no usable text, the final text falls back to a summary of recent tool
 * outputs and then to a fixed message.
 */
#include "provider/tool_loop.hpp"

#include <algorithm>
#include <utility>

#include <fmt/format.h>

#include "error.hpp"
#include "provider/client.hpp"
#include "text.hpp"

namespace zovane::runtime::provider {

namespace json = platform::json;
using json::Tree;
using kernel::model::provider::ChatMessage;
using kernel::model::provider::ChatUsage;

namespace {

// pending_text becomes the final text when the run stops for a pending question; no_final_text is
// used when a reply ends without text and no tool output can be summarised.
constexpr std::string_view pending_text = "需要用户回答后继续执行。";
constexpr std::string_view no_final_text = "模型未返回最终内容，但工具调用已完成。";

bool is_blank(std::string_view s) { return platform::text::trim(s).empty(); }

// Null when the message has no content or its text() yields none.
const std::string* text_of(const ChatMessage& message) {
    return message.content ? message.content->text() : nullptr;
}

// The string under `key` of an object, if it holds one.
const std::string* string_at(const Tree& object, const char* key) {
    auto it = object.find(key);
    if (it == object.end() || !it->is_string()) return nullptr;
    return it->get_ptr<const std::string*>();
}

// The keys are tried in order, and the first non-blank one wins, trimmed: {"text":"  hi "} from
// tool "search" gives "[search]\nhi". Failing that, up to three "results" items are numbered from
// 1 as "1. T\nURL: u\ns", with "Untitled" and empty strings filling gaps. An empty results array
// then falls through to "error", which is used untrimmed.
std::optional<std::string> summary_entry(const std::string& name, const Tree& value) {
    if (!value.is_object()) return std::nullopt;
    for (const char* key : {"final_text", "text", "body", "content"}) {
        const std::string* s = string_at(value, key);
        if (s && !is_blank(*s)) return fmt::format("[{}]\n{}", name, platform::text::trim(*s));
    }
    if (auto results = value.find("results"); results != value.end() && results->is_array()) {
        std::string items;
        std::size_t n = std::min<std::size_t>(results->size(), 3);
        for (std::size_t i = 0; i < n; ++i) {
            const Tree& item = (*results)[i];
            const std::string* title = item.is_object() ? string_at(item, "title") : nullptr;
            const std::string* url = item.is_object() ? string_at(item, "url") : nullptr;
            const std::string* snippet = item.is_object() ? string_at(item, "snippet") : nullptr;
            if (i > 0) items += "\n\n";
            items += fmt::format("{}. {}\nURL: {}\n{}", i + 1, title ? *title : "Untitled", url ? *url : "",
                                 snippet ? *snippet : "");
        }
        if (!items.empty()) return fmt::format("[{}]\n{}", name, items);
    }
    if (const std::string* error = string_at(value, "error")) return fmt::format("[{}]\n错误: {}", name, *error);
    return std::nullopt;
}

// The reasoning of the newest message that has one.
std::optional<std::string> newest_reasoning(const std::vector<ChatMessage>& messages) {
    // The scan runs from the end, so the last message with reasoning wins, even if an older
    // message had more.
    for (auto it = messages.rbegin(); it != messages.rend(); ++it)
        if (it->reasoning_content) return it->reasoning_content;
    return std::nullopt;
}

// Malformed arguments become an empty object, so the tool still runs and can report its own error.
Tree parse_arguments(const std::string& arguments) {
    try {
        return json::parse_tree(arguments);
    } catch (const platform::Error&) {
        return Tree::object();
    }
}

// A result that cannot be serialised is sent to the model as "{}".
std::string tool_message_text(const Tree& result) {
    try {
        return json::dump(result);
    } catch (const std::exception&) {
        return "{}";
    }
}

// The sum starts from a default ChatUsage on the first report, so rounds without usage add nothing
// and the total stays absent if none report.
void add_usage(std::optional<ChatUsage>& sum, const ChatUsage& round) {
    if (!sum) sum.emplace();
    sum->prompt_tokens += round.prompt_tokens;
    sum->completion_tokens += round.completion_tokens;
    sum->total_tokens += round.total_tokens;
}

}  // namespace

// "pending" must be the boolean true: {"pending":"true"} is not a question. "interaction.ask"
// qualifies with any kind, and any other tool needs "kind" to be "tool_approval".
bool is_pending_question(std::string_view tool_name, const Tree& result) {
    if (!result.is_object()) return false;
    auto pending = result.find("pending");
    if (pending == result.end() || !pending->is_boolean() || !pending->get<bool>()) return false;
    if (tool_name == "interaction.ask") return true;
    const std::string* kind = string_at(result, "kind");
    return kind && *kind == "tool_approval";
}

// Outputs are walked from the newest, skipping ones that give no entry, until three entries are
// found. They are then reversed so the summary reads oldest first, joined by blank lines.
std::optional<std::string> summarize_tool_outputs(const ToolOutputs& tool_outputs) {
    std::vector<std::string> entries;
    for (auto it = tool_outputs.rbegin(); it != tool_outputs.rend() && entries.size() < 3; ++it)
        if (auto entry = summary_entry(it->first, it->second)) entries.push_back(std::move(*entry));
    if (entries.empty()) return std::nullopt;
    std::reverse(entries.begin(), entries.end());
    return fmt::format("{}", fmt::join(entries, "\n\n"));
}

// Uses the streaming path with a callback that drops every piece.
ToolChatOutcome ProviderClient::tool_chat(const ModelProvider& provider, std::string system_prompt,
                                          std::string user_prompt, std::vector<ToolDefinition> tools,
                                          ToolCallHandler executor) const {
    return tool_chat_streaming(provider, std::move(system_prompt), std::move(user_prompt), std::move(tools),
                               std::move(executor), discard_text());
}

ToolChatOutcome ProviderClient::tool_chat_streaming(const ModelProvider& provider, std::string system_prompt,
                                                    std::string user_prompt, std::vector<ToolDefinition> tools,
                                                    ToolCallHandler executor, const TextCallback& on_text) const {
    ToolChatOutcome out;
    // Each run starts the conversation afresh with the system prompt and then the user prompt.
    out.messages.push_back(ChatMessage::system(std::move(system_prompt)));
    out.messages.push_back(ChatMessage::user(std::move(user_prompt)));
    ToolOutputs tool_outputs;

    for (std::uint64_t round = 0; round < max_tool_rounds; ++round) {
        ++out.round_count;
        // The whole conversation so far is sent each round.
        RoundReply reply = stream_round_with_callback(provider, out.messages, tools, on_text);
        if (reply.usage) add_usage(out.usage, *reply.usage);

        // A reply without tool calls ends the run; its reasoning is taken even when absent, and
        // blank text falls back to the tool summary.
        if (!reply.message.has_tool_calls()) {
            std::string text = text_of(reply.message) ? *text_of(reply.message) : std::string();
            out.reasoning_content = reply.message.reasoning_content;
            out.messages.push_back(std::move(reply.message));
            if (is_blank(text)) {
                auto summary = summarize_tool_outputs(tool_outputs);
                out.final_text = summary ? std::move(*summary) : std::string(no_final_text);
            } else {
                out.final_text = std::move(text);
            }
            return out;
        }

        // A copy is pushed because the loop below still iterates over reply.message's tool calls.
        out.messages.push_back(reply.message);
        for (const auto& call : *reply.message.tool_calls) {
            ++out.tool_call_count;
            const std::string& name = call.function.name;
            Tree arguments = parse_arguments(call.function.arguments);
            std::string text;
            bool pending = false;
            try {
                Tree result = executor(name, arguments);
                pending = is_pending_question(name, result);
                if (pending) out.pending_interaction = result;
                text = tool_message_text(result);
                // Only results returned without an exception are kept for summaries; errors go
                // only to the model.
                tool_outputs.emplace_back(name, std::move(result));
            } catch (const std::exception& e) {
                // A platform::Error shows its outermost message; anything else a tool let escape
                // (a JSON type error, say) also goes back to the model rather than ending the run.
                Tree error = Tree::object();
                error["error"] = e.what();
                text = tool_message_text(error);
            }
            // Every executed call gets its tool message, a pending one included, so the
            // conversation stays complete when resumed.
            out.messages.push_back(ChatMessage::tool_result_named(call.id, name, std::move(text)));
            // Stopping here leaves the reply's later tool calls unexecuted and without tool
            // messages.
            if (pending) {
                out.final_text = pending_text;
                out.reasoning_content = newest_reasoning(out.messages);
                return out;
            }
        }
    }

    // Still calling tools after the last round: the model's own words if it had any (as sent,
    // blanks included), else what the tools found.
    out.reasoning_content = newest_reasoning(out.messages);
    // The newest assistant message is the last round's reply, which still held tool calls.
    const ChatMessage* last_assistant = nullptr;
    for (auto it = out.messages.rbegin(); it != out.messages.rend() && !last_assistant; ++it)
        if (it->role == "assistant") last_assistant = &*it;
    const std::string* text = last_assistant ? text_of(*last_assistant) : nullptr;
    if (text && !text->empty()) {
        out.final_text = *text;
    } else if (auto summary = summarize_tool_outputs(tool_outputs)) {
        out.final_text = std::move(*summary);
    } else {
        // Reached only when the last reply had no text and no tool output could be summarised,
        // e.g. every call failed.
        out.final_text = fmt::format("达到最大工具调用轮数 {}，已执行 {} 次工具调用", max_tool_rounds, out.tool_call_count);
    }
    return out;
}

}  // namespace zovane::runtime::provider
