/*
 * Tests the JSON form of chat messages, message parts and tool calls. Builders must write keys in
 * a fixed order and round-trip, and absent optional fields are left out. The reader accepts both
 * an object and a positional array, ignores unknown keys, and treats a null optional as absent.
 * Failures must give exact error texts, which read_error_bare returns without decoration.
 */
#include <gtest/gtest.h>

#include "error.hpp"
#include "json/codec.hpp"
#include "model/provider/chat_message.hpp"
#include "support/read_error.hpp"

namespace json = zovane::platform::json;
using namespace zovane::kernel::model::provider;

namespace {

// Every call built here has the type "function".
ToolCall call(std::string id, std::string name, std::string args) {
    return ToolCall{std::move(id), "function", FunctionCall{std::move(name), std::move(args)}};
}

}  // namespace

// Key order is role, content, reasoning_content, tool_calls, and for tool results tool_call_id
// then name. Content given as nullopt is left out, but an empty string or an empty list is
// written. The last case checks that a quote, a backslash and a newline are escaped while wide
// characters are written as they are.
TEST(ChatMessage, BuildersWriteTheirKeysInOrder) {
    struct Case {
        ChatMessage message;
        std::string_view json;
    } cases[] = {
        {ChatMessage::system("s"), R"({"role":"system","content":"s"})"},
        {ChatMessage::user(""), R"({"role":"user","content":""})"},
        {ChatMessage::user_parts({}), R"({"role":"user","content":[]})"},
        {ChatMessage::tool_result_named("c1", "fs.read", "ok"),
         R"({"role":"tool","content":"ok","tool_call_id":"c1","name":"fs.read"})"},
        {ChatMessage::assistant_with_reasoning(std::nullopt, "think", std::vector{call("c1", "fs.read", "{}")}),
         R"({"role":"assistant","reasoning_content":"think","tool_calls":[{"id":"c1","type":"function","function":{"name":"fs.read","arguments":"{}"}}]})"},
        {ChatMessage::assistant_with_reasoning("", "", std::vector<ToolCall>{}),
         R"({"role":"assistant","content":"","reasoning_content":"","tool_calls":[]})"},
        {ChatMessage::user_parts({MessagePart::text("look"), MessagePart::image_url("data:image/png;base64,AAAA")}),
         R"({"role":"user","content":[{"type":"text","text":"look"},{"type":"image_url","image_url":{"url":"data:image/png;base64,AAAA"}}]})"},
        {ChatMessage::user("q\"\\\n中"), "{\"role\":\"user\",\"content\":\"q\\\"\\\\\\n中\"}"},
    };
    // Each case is checked both ways, writing and reading back.
    for (const auto& c : cases) {
        EXPECT_EQ(json::to_text(c.message), c.json);
        EXPECT_EQ(json::from_text<ChatMessage>(c.json), c.message) << c.json;
    }
}

TEST(ChatMessage, HasToolCalls) {
    EXPECT_FALSE(ChatMessage::user("x").has_tool_calls());
    // An empty tool-call list does not count as having tool calls.
    EXPECT_FALSE(ChatMessage::assistant_with_reasoning("x", std::nullopt, std::vector<ToolCall>{}).has_tool_calls());
    EXPECT_TRUE(ChatMessage::assistant_with_reasoning(std::nullopt, std::nullopt, std::vector{call("a", "b", "")})
                    .has_tool_calls());
}

TEST(ChatMessage, Reading) {
    // A null content reads as absent, and the unknown "extra" key is skipped along with its nested
    // value, so writing the message back gives the role alone.
    auto only_role = json::from_text<ChatMessage>(R"({"role":"assistant","content":null,"extra":{"a":[1,{"b":2}]}})");
    EXPECT_EQ(only_role, ChatMessage{.role = "assistant"});
    EXPECT_EQ(json::to_text(only_role), R"({"role":"assistant"})");

    // The array form has six positional fields, with null for each absent optional.
    auto arr = json::from_text<ChatMessage>(R"(["user","hi",null,null,null,null])");
    EXPECT_EQ(arr, ChatMessage::user("hi"));

    // An empty list stays parts content rather than becoming absent.
    auto parts = json::from_text<ChatMessage>(R"({"role":"user","content":[]})");
    ASSERT_TRUE(parts.content && parts.content->parts());
    EXPECT_TRUE(parts.content->parts()->empty());
}

TEST(ChatMessage, ErrorTexts) {
    const std::string untagged = "data did not match any variant of untagged enum MessageContent";
    struct Case {
        std::string_view text;
        std::string error;
    } cases[] = {
        {R"({"content":"x"})", "missing field `role`"},
        {R"({"role":null})", "invalid type: null, expected a string"},
        {R"({"role":"user","content":null,"content":"x"})", "duplicate field `content`"},
        {R"({"role":"user","content":{"type":"text","text":"x"}})", untagged},
        {R"({"role":"user","content":5})", untagged},
        {R"({"role":"user","content":true})", untagged},
        {R"({"role":"user","content":[{"text":"x"}]})", untagged},
        {R"({"role":"user","name":1})", "invalid type: integer `1`, expected a string"},
        {R"({"role":"user","tool_calls":{}})", "invalid type: map, expected a sequence"},
        {R"(["user","hi"])", "invalid length 2, expected struct ChatMessage with 6 elements"},
        {R"(["user","hi",null,null,null,null,null])", "trailing characters"},
        {"null", "invalid type: null, expected struct ChatMessage"},
    };
    for (const auto& c : cases) EXPECT_EQ(zovane::test::read_error_bare<ChatMessage>(c.text), c.error) << c.text;
}

TEST(MessagePart, ReadsEveryForm) {
    struct Case {
        std::string_view text;
        MessagePart part;
    } cases[] = {
        {R"({"text":"a","type":"text"})", MessagePart::text("a")},
        {R"({"type":"text","text":"a","image_url":{"url":"u"}})", MessagePart::text("a")},
        {R"({"type":"image_url","image_url":{"url":"u","detail":"high"}})", MessagePart::image_url("u")},
        {R"({"type":0,"text":"a"})", MessagePart::text("a")},
        {R"({"type":1,"image_url":{"url":"u"}})", MessagePart::image_url("u")},
        {R"(["text","a"])", MessagePart::text("a")},
        {R"(["image_url",["u"]])", MessagePart::image_url("u")},
        {R"({"type":"text","text":""})", MessagePart::text("")},
    };
    for (const auto& c : cases) EXPECT_EQ(json::from_text<MessagePart>(c.text), c.part) << c.text;
    // Writing drops the unknown "x" inside image_url.
    EXPECT_EQ(json::to_text(json::from_text<MessagePart>(R"({"type":"image_url","image_url":{"url":"u","x":1}})")),
              R"({"type":"image_url","image_url":{"url":"u"}})");
}

TEST(MessagePart, ErrorTexts) {
    struct Case {
        std::string_view text, error;
    } cases[] = {
        {"5", "invalid type: integer `5`, expected internally tagged enum MessagePart"},
        {R"({"text":"a"})", "missing field `type`"},
        {"[]", "missing field `type`"},
        {R"({"type":"text","type":"text","text":"a"})", "duplicate field `type`"},
        {R"({"type":"Text","text":"a"})", "unknown variant `Text`, expected `text` or `image_url`"},
        {R"({"type":2,"text":"a"})", "invalid value: integer `2`, expected variant index 0 <= i < 2"},
        {R"({"type":-1})", "invalid type: integer `-1`, expected variant identifier"},
        {R"({"type":null})", "invalid type: null, expected variant identifier"},
        {R"({"type":"text"})", "missing field `text`"},
        {R"({"type":"text","text":null})", "invalid type: null, expected a string"},
        {R"({"type":"text","text":"a","text":"b"})", "duplicate field `text`"},
        {R"({"type":"image_url"})", "missing field `image_url`"},
        {R"(["text"])", "invalid length 0, expected struct variant MessagePart::Text with 1 element"},
        {R"(["image_url"])", "invalid length 0, expected struct variant MessagePart::ImageUrl with 1 element"},
        {R"(["text","a","b"])", "invalid length 2, expected 1 element in sequence"},
        {R"({"type":"image_url","image_url":"u"})", "invalid type: string \"u\", expected struct ImageUrlPart"},
        {R"({"type":"image_url","image_url":{}})", "missing field `url`"},
        {R"({"type":"image_url","image_url":{"url":"a","url":"b"}})", "duplicate field `url`"},
        {R"({"type":"image_url","image_url":[]})", "invalid length 0, expected struct ImageUrlPart with 1 element"},
        {R"({"type":"image_url","image_url":["a","b"]})", "invalid length 2, expected 1 element in sequence"},
        {R"({"type":"image_url","image_url":{"url":7}})", "invalid type: integer `7`, expected a string"},
    };
    for (const auto& c : cases) EXPECT_EQ(zovane::test::read_error_bare<MessagePart>(c.text), c.error) << c.text;
    // One bad part drops the whole list.
    EXPECT_EQ(zovane::test::read_error_bare<std::vector<MessagePart>>(R"([{"type":"text","text":"a"},{"type":"x"}])"),
              "unknown variant `x`, expected `text` or `image_url`");
    EXPECT_TRUE(json::from_text<std::vector<MessagePart>>("[]").empty());
}

TEST(ToolCall, ReadsAndRoundTrips) {
    // Keys may come in any order and the extra "index" is ignored. Arguments are kept as a raw
    // string even when they are not JSON.
    auto c = json::from_text<ToolCall>(R"({"function":{"arguments":"not json","name":"fs.read"},"index":3,"type":"function","id":"x"})");
    EXPECT_EQ(c, (ToolCall{"x", "function", {"fs.read", "not json"}}));
    EXPECT_EQ(json::from_text<ToolCall>(R"(["x","function",["n",""]])"), (ToolCall{"x", "function", {"n", ""}}));
    // A quote, a backslash, a control byte and wide characters all survive a round trip.
    ToolCall odd{"\"\\\x01", "", {"中文", "{\"a\":[1]}"}};
    EXPECT_EQ(json::from_text<ToolCall>(json::to_text(odd)), odd);
    // A default ToolCall still writes every field, as empty strings.
    EXPECT_EQ(json::to_text(ToolCall{}), R"({"id":"","type":"","function":{"name":"","arguments":""}})");
}

TEST(ToolCall, ErrorTexts) {
    struct Case {
        std::string_view text, error;
    } cases[] = {
        {R"({"ID":"x","Type":"function","function":{"name":"n","arguments":""}})", "missing field `id`"},
        {R"({"id":"x","function":{"name":"n","arguments":""}})", "missing field `type`"},
        {R"({"function":{"name":"n","arguments":""}})", "missing field `id`"},
        {R"({"id":"x","type":"f","function":{"arguments":""}})", "missing field `name`"},
        {R"({"id":"x","id":"x"})", "duplicate field `id`"},
        {R"({"id":null})", "invalid type: null, expected a string"},
        {R"({"id":"x","type":"f","function":{"name":"n","arguments":{}}})", "invalid type: map, expected a string"},
        {R"(["x","f"])", "invalid length 2, expected struct ToolCall with 3 elements"},
        {R"(["x","f",["n",""],1])", "trailing characters"},
        {R"({"id":"x","type":"f","function":["n"]})", "invalid length 1, expected struct FunctionCall with 2 elements"},
        {R"({"id":"x","type":"f","function":null})", "invalid type: null, expected struct FunctionCall"},
    };
    for (const auto& c : cases) EXPECT_EQ(zovane::test::read_error_bare<ToolCall>(c.text), c.error) << c.text;
    // A null element fails a list read.
    EXPECT_EQ(zovane::test::read_error_bare<std::vector<ToolCall>>("[null]"), "invalid type: null, expected struct ToolCall");
}
