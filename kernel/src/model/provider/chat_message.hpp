/*
 * Message types for a chat-completion conversation, with their JSON codecs declared at the end. A
 * ChatMessage carries a role, an optional content, reasoning text, the tool calls an assistant
 * makes, and the id and name of a tool result. Content is either one string or a list of parts,
 * and each part is a text or an image URL. The static factories set the role and exactly the
 * fields each kind of message uses.
 */
#pragma once
// Messages of a conversation with a chat-completion model, in the OpenAI-compatible shape.
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "json/fwd.hpp"

namespace zovane::kernel::model::provider {

struct FunctionCall {
    std::string name;
    std::string arguments;  // JSON text exactly as the model produced it; never parsed here
    bool operator==(const FunctionCall&) const = default;
};

// id is the value that a later tool-result message repeats as its tool_call_id; type is kept as it
// was received.
struct ToolCall {
    std::string id;
    std::string type;
    FunctionCall function;
    bool operator==(const ToolCall&) const = default;
};

struct ImageUrlPart {
    std::string url;
    bool operator==(const ImageUrlPart&) const = default;
};

// One part of a message's content, tagged by "type".
struct MessagePart {
    struct Text {
        std::string text;
        bool operator==(const Text&) const = default;
    };
    struct ImageUrl {
        ImageUrlPart image_url;
        bool operator==(const ImageUrl&) const = default;
    };
    // Exactly one alternative is held, and the codec picks the "type" tag from which one it is.
    std::variant<Text, ImageUrl> value;

    static MessagePart text(std::string t) { return {Text{std::move(t)}}; }
    // The URL is wrapped twice, in ImageUrlPart and then in ImageUrl, to match the nested
    // "image_url" object in JSON.
    static MessagePart image_url(std::string url) { return {ImageUrl{ImageUrlPart{std::move(url)}}}; }
    bool operator==(const MessagePart&) const = default;
};

// A message's content: one text, or a list of parts. No tag of its own.
struct MessageContent {
    // The string must stay at index 0, because is_text compares the index directly.
    std::variant<std::string, std::vector<MessagePart>> value;

    bool is_text() const { return value.index() == 0; }
    // text() and parts() return null when the other alternative is held, so callers test the
    // pointer instead of catching an exception.
    const std::string* text() const { return std::get_if<std::string>(&value); }
    const std::vector<MessagePart>* parts() const { return std::get_if<std::vector<MessagePart>>(&value); }
    bool operator==(const MessageContent&) const = default;
};

struct ChatMessage {
    std::string role;
    std::optional<MessageContent> content;
    std::optional<std::string> reasoning_content;
    std::optional<std::vector<ToolCall>> tool_calls;
    std::optional<std::string> tool_call_id;
    std::optional<std::string> name;

    static ChatMessage system(std::string text);
    static ChatMessage user(std::string text);
    static ChatMessage user_parts(std::vector<MessagePart> parts);
    static ChatMessage tool_result_named(std::string tool_call_id, std::string name, std::string content);
    static ChatMessage assistant_with_reasoning(std::optional<std::string> content,
                                                std::optional<std::string> reasoning_content,
                                                std::optional<std::vector<ToolCall>> tool_calls);

    // A tool_calls list that is present but empty counts as having no tool calls.
    bool has_tool_calls() const { return tool_calls && !tool_calls->empty(); }
    bool operator==(const ChatMessage&) const = default;
};

}  // namespace zovane::kernel::model::provider

ZOVANE_JSON_DECLARE(zovane::kernel::model::provider::FunctionCall);
ZOVANE_JSON_DECLARE(zovane::kernel::model::provider::ToolCall);
ZOVANE_JSON_DECLARE(zovane::kernel::model::provider::ImageUrlPart);
ZOVANE_JSON_DECLARE(zovane::kernel::model::provider::MessagePart);
ZOVANE_JSON_DECLARE(zovane::kernel::model::provider::MessageContent);
ZOVANE_JSON_DECLARE(zovane::kernel::model::provider::ChatMessage);
