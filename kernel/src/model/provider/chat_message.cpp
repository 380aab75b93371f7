/*
 * Builds chat messages and maps them to and from OpenAI-style JSON. The factory functions set the
 * role and the optional fields each kind of message uses. The record macros cover the plain
 * structs, while MessagePart and MessageContent get their own codecs. A part is an object tagged
 * by its "type" key, and a content has no tag and is chosen by the kind of JSON value.
 * ChatMessage's codec nests all of these, so one read decodes the content, its parts and the tool
 * calls together.
 */
#include "model/provider/chat_message.hpp"

#include "error.hpp"
#include "json/codec.hpp"

namespace zovane::kernel::model::provider {

ChatMessage ChatMessage::system(std::string text) {
    return {.role = "system", .content = MessageContent{std::move(text)}};
}

ChatMessage ChatMessage::user(std::string text) { return {.role = "user", .content = MessageContent{std::move(text)}}; }

ChatMessage ChatMessage::user_parts(std::vector<MessagePart> parts) {
    return {.role = "user", .content = MessageContent{std::move(parts)}};
}

// The tool's output becomes plain text content. tool_call_id links it to the assistant ToolCall
// with the same id, and name records the tool.
ChatMessage ChatMessage::tool_result_named(std::string tool_call_id, std::string name, std::string content) {
    return {.role = "tool",
            .content = MessageContent{std::move(content)},
            .tool_call_id = std::move(tool_call_id),
            .name = std::move(name)};
}

// Content is set only when given, so a reply that only calls tools has no content at all rather
// than an empty string.
ChatMessage ChatMessage::assistant_with_reasoning(std::optional<std::string> content,
                                                  std::optional<std::string> reasoning_content,
                                                  std::optional<std::vector<ToolCall>> tool_calls) {
    ChatMessage m{.role = "assistant"};
    if (content) m.content = MessageContent{std::move(*content)};
    m.reasoning_content = std::move(reasoning_content);
    m.tool_calls = std::move(tool_calls);
    return m;
}

}  // namespace zovane::kernel::model::provider

namespace json = zovane::platform::json;
using namespace zovane::kernel::model::provider;
using json::field;

namespace zovane::platform::json {
ZOVANE_JSON_RECORD(FunctionCall, "FunctionCall", Chat,
                   field("name", &FunctionCall::name),
                   field("arguments", &FunctionCall::arguments));
}
ZOVANE_JSON_RECORD_CODEC(FunctionCall)

namespace zovane::platform::json {
ZOVANE_JSON_RECORD(ToolCall, "ToolCall", Chat,
                   field("id", &ToolCall::id),
                   field("type", &ToolCall::type),
                   field("function", &ToolCall::function));
}
ZOVANE_JSON_RECORD_CODEC(ToolCall)

namespace zovane::platform::json {
ZOVANE_JSON_RECORD(ImageUrlPart, "ImageUrlPart", Chat,
                   field("url", &ImageUrlPart::url));
}
ZOVANE_JSON_RECORD_CODEC(ImageUrlPart)

// The variants' fields, read from the part once its tag is known.
namespace zovane::platform::json {
ZOVANE_JSON_RECORD(MessagePart::Text, "variant MessagePart::Text", Chat,
                   field("text", &MessagePart::Text::text));
ZOVANE_JSON_RECORD(MessagePart::ImageUrl, "variant MessagePart::ImageUrl", Chat,
                   field("image_url", &MessagePart::ImageUrl::image_url));
}

namespace {
// The order is significant: index 0 is text and index 1 is image_url, and read below branches on
// that index. The count 2 passed below must match the length of this array.
constexpr std::string_view part_tags[] = {"text", "image_url"};
}

void json::Codec<MessagePart, void>::read(const Value& v, MessagePart& out) {
    auto tagged = read_internally_tagged(v, "type", part_tags, 2, "MessagePart", /*allow_index=*/true);
    // Any index other than 0 is read as an image part, because only two tags exist.
    if (tagged.index == 0) {
        MessagePart::Text t;
        // The payload is read as the variant's own record, holding only its "text" key.
        read_record(tagged.payload, t);
        out.value = std::move(t);
    } else {
        MessagePart::ImageUrl i;
        read_record(tagged.payload, i);
        out.value = std::move(i);
    }
}

// The tag is written before the variant's single field. A text part comes out as
// {"type":"text","text":"hi"}.
void json::Codec<MessagePart, void>::write(Writer& w, const MessagePart& part) {
    w.begin_object();
    w.key("type");
    if (const auto* t = std::get_if<MessagePart::Text>(&part.value)) {
        w.string("text");
        w.key("text");
        w.string(t->text);
    } else {
        const auto& i = std::get<MessagePart::ImageUrl>(part.value);
        w.string("image_url");
        w.key("image_url");
        // The URL stays nested one level, giving {"type":"image_url","image_url":{"url":"..."}}.
        Codec<ImageUrlPart>::write(w, i.image_url);
    }
    w.end_object();
}

// Untagged: a string is a text; an array must read whole as parts; anything else, or a list with
// a bad part, matches no alternative (the part's own error is dropped).
void json::Codec<MessageContent, void>::read(const Value& v, MessageContent& out) {
    Value held = v.held();
    if (held.kind() == Kind::String) {
        out.value = std::string(held.str());
        return;
    }
    if (held.kind() == Kind::Array) {
        // parts is a local vector, so out keeps its old value when a part fails partway through
        // the list.
        try {
            std::vector<MessagePart> parts;
            Codec<std::vector<MessagePart>>::read(held, parts);
            out.value = std::move(parts);
            return;
        } catch (const zovane::platform::Error&) {
        }
    }
    // Numbers, objects and booleans end here, and so do arrays with any bad part.
    held.fail("data did not match any variant of untagged enum MessageContent");
}

void json::Codec<MessageContent, void>::write(Writer& w, const MessageContent& c) {
    // Text is written as a bare JSON string and parts as an array, the two shapes that read
    // accepts.
    if (const auto* t = c.text())
        w.string(*t);
    else
        Codec<std::vector<MessagePart>>::write(w, *c.parts());
}

namespace zovane::platform::json {
// role is the only member that is not optional. The other fields stay absent for messages that do
// not use them, such as tool_call_id outside tool results.
ZOVANE_JSON_RECORD(ChatMessage, "ChatMessage", Chat,
                   field("role", &ChatMessage::role),
                   field("content", &ChatMessage::content),
                   field("reasoning_content", &ChatMessage::reasoning_content),
                   field("tool_calls", &ChatMessage::tool_calls),
                   field("tool_call_id", &ChatMessage::tool_call_id),
                   field("name", &ChatMessage::name));
}
ZOVANE_JSON_RECORD_CODEC(ChatMessage)
