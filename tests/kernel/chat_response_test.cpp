/*
 * Tests reading ChatResponse and ChatUsage from JSON. They cover which members are required, which
 * may be null or absent, that unknown members are skipped at any depth, and that a struct may also
 * be given as an array of its fields by position. Bad input is checked against exact messages:
 * `read_error_bare` gives the message alone, `read_error` adds line and column, and `tree_error`
 * reads from an already parsed Tree. The last test writes ChatUsage as text, inside a pretty
 * Writer, and as a tree.
 */
#include <gtest/gtest.h>

#include "json/codec.hpp"
#include "json/tree.hpp"
#include "support/read_error.hpp"
#include "model/provider/chat_response.hpp"

namespace json = zovane::platform::json;
using namespace zovane::kernel::model::provider;
using zovane::test::read_error;
using zovane::test::read_error_bare;
using zovane::test::tree_error;

namespace {

// Parses the whole text as one ChatResponse; the failing cases go through the `read_error` helpers
// instead of this function.
ChatResponse reply(std::string_view text) { return json::from_text<ChatResponse>(text); }

}  // namespace

// Unknown members at every level are skipped, including ones holding nested objects and arrays
// such as refusal and prompt_tokens_details.
TEST(ChatResponse, ReadsAReplyAndIgnoresExtraMembers) {
    ChatResponse r = reply(R"({"id": "r1", "object": "chat.completion", "created": 1, "model": "deepseek-chat",
        "choices": [{"index": 0, "logprobs": null,
                     "message": {"role": "assistant", "content": "hello", "refusal": {"a": [1]},
                                 "tool_calls": [{"id": "c", "type": "function", "index": 0,
                                                 "function": {"name": "fs.read", "arguments": "{}"}}]},
                     "finish_reason": "tool_calls"}],
        "usage": {"prompt_tokens": 12, "completion_tokens": 3, "total_tokens": 99,
                  "prompt_tokens_details": {"cached_tokens": 0}},
        "system_fingerprint": "fp"}
        )");
    EXPECT_EQ(r.id, "r1");
    EXPECT_EQ(r.model, "deepseek-chat");
    ASSERT_EQ(r.choices.size(), 1u);
    EXPECT_EQ(r.choices[0].index, 0u);
    EXPECT_EQ(r.choices[0].finish_reason, "tool_calls");
    EXPECT_TRUE(r.choices[0].message.has_tool_calls());
    // Content is optional and its text is optional again, so both are checked before comparing.
    EXPECT_EQ(r.choices[0].message.content->text() ? *r.choices[0].message.content->text() : "", "hello");
    // total_tokens is taken as given: 99 is kept even though 12 + 3 is 15.
    EXPECT_TRUE(r.usage == (ChatUsage{12, 3, 99}));
}

// Choices keep their order in the text rather than being sorted by index, and a null finish_reason
// reads as an empty optional.
TEST(ChatResponse, OptionalMembersAndOrder) {
    ChatResponse r = reply(R"({"id": null, "model": "m", "choices": [
        {"index": 1, "message": {"role": "assistant"}, "finish_reason": null},
        {"index": 0, "message": {"role": "assistant"}}], "usage": null})");
    EXPECT_FALSE(r.id);
    EXPECT_FALSE(r.usage);
    ASSERT_EQ(r.choices.size(), 2u);
    EXPECT_EQ(r.choices[0].index, 1u);
    EXPECT_EQ(r.choices[1].index, 0u);
    EXPECT_FALSE(r.choices[0].finish_reason);

    // An absent id and an absent usage both read as nullopt.
    EXPECT_TRUE(reply(R"({"model": "m", "choices": []})") == (ChatResponse{std::nullopt, "m", {}, std::nullopt}));
    // In the array form, fields go by position: id, model, choices, usage.
    EXPECT_TRUE(reply(R"(["a", "b", [], null])") == (ChatResponse{"a", "b", {}, std::nullopt}));
    EXPECT_TRUE(reply(R"({"model": "m", "choices": [], "usage": [1, 2, 3]})").usage == (ChatUsage{1, 2, 3}));
    // Arrays nest. A choice is [index, message, finish_reason], and its message is a six-slot
    // array starting with role.
    EXPECT_EQ(reply(R"({"model": "m", "choices": [[0, ["assistant", null, null, null, null, null], "stop"]]})")
                  .choices[0]
                  .finish_reason,
              "stop");
    // 4294967295 is the largest u32 and is accepted; the refusal cases show that one more is
    // rejected.
    EXPECT_EQ(reply(R"({"model": "m", "choices": [], "usage": {"prompt_tokens": 4294967295,
                        "completion_tokens": 0, "total_tokens": 0}})")
                  .usage->prompt_tokens,
              4294967295u);
}

// Missing fields are reported in declaration order, so an empty usage object names prompt_tokens
// even when total_tokens is present. Integer-valued floats such as 10.0 or 1e1 are refused as u32.
// An array with too few fields gives "invalid length", while extra elements after a complete array
// are reported by the text reader as trailing characters.
TEST(ChatResponse, RefusesBadReplies) {
    struct Case {
        const char* text;
        const char* error;
    } cases[] = {
        {"null", "invalid type: null, expected struct ChatResponse"},
        {"\"x\"", "invalid type: string \"x\", expected struct ChatResponse"},
        {"{}", "missing field `model`"},
        {R"({"model": "m"})", "missing field `choices`"},
        {R"({"model": "m", "choices": null})", "invalid type: null, expected a sequence"},
        {R"({"model": null, "choices": []})", "invalid type: null, expected a string"},
        {R"({"model": "m", "model": "m", "choices": []})", "duplicate field `model`"},
        {R"({"id": 5, "model": "m", "choices": []})", "invalid type: integer `5`, expected a string"},
        {R"({"model": "m", "choices": [], "usage": {}})", "missing field `prompt_tokens`"},
        {R"({"model": "m", "choices": [], "usage": {"total_tokens": 1}})", "missing field `prompt_tokens`"},
        {R"({"model": "m", "choices": [], "usage": {"prompt_tokens": 1, "completion_tokens": 1}})",
         "missing field `total_tokens`"},
        {R"({"model": "m", "choices": [], "usage": {"prompt_tokens": 4294967296}})",
         "invalid value: integer `4294967296`, expected u32"},
        {R"({"model": "m", "choices": [], "usage": {"prompt_tokens": -1}})", "invalid value: integer `-1`, expected u32"},
        {R"({"model": "m", "choices": [], "usage": {"prompt_tokens": 10.0}})",
         "invalid type: floating point `10.0`, expected u32"},
        {R"({"model": "m", "choices": [], "usage": {"prompt_tokens": 1e1}})",
         "invalid type: floating point `10.0`, expected u32"},
        {R"({"model": "m", "choices": [], "usage": {"prompt_tokens": "1"}})", "invalid type: string \"1\", expected u32"},
        {R"({"model": "m", "choices": [], "usage": 5})", "invalid type: integer `5`, expected struct ChatUsage"},
        {R"({"model": "m", "choices": [], "usage": [1, 2]})", "invalid length 2, expected struct ChatUsage with 3 elements"},
        {R"({"model": "m", "choices": [null]})", "invalid type: null, expected struct ChatChoice"},
        {R"({"model": "m", "choices": [{"message": {"role": "assistant"}}]})", "missing field `index`"},
        {R"({"model": "m", "choices": [{"index": 0}]})", "missing field `message`"},
        {R"({"model": "m", "choices": [{"index": 0, "message": null}]})",
         "invalid type: null, expected struct ChatMessage"},
        {R"({"model": "m", "choices": [{"index": 0, "message": {}}]})", "missing field `role`"},
        {R"({"model": "m", "choices": [{"index": 0, "index": 0, "message": {"role": "a"}}]})", "duplicate field `index`"},
        {R"({"model": "m", "choices": [[0, {"role": "a"}]]})", "invalid length 2, expected struct ChatChoice with 3 elements"},
        {R"(["a", "b", []])", "invalid length 3, expected struct ChatResponse with 4 elements"},
        {R"(["a", "b", [], null, 1])", "trailing characters"},
        {R"({"model": "m", "choices": []} x)", "trailing characters"},
    };
    // `read_error_bare` returns only the message, without a position, so these strings must match
    // exactly.
    for (const auto& c : cases) EXPECT_EQ(read_error_bare<ChatResponse>(c.text), c.error) << c.text;
    // With `read_error` the position points into the usage object on the second line, not at the
    // start of the text.
    EXPECT_EQ(read_error<ChatResponse>("{\"model\": \"m\",\n \"choices\": [], \"usage\": {}}"),
              "missing field `prompt_tokens` at line 2 column 26");
    // Whitespace, including CR LF and tabs, is allowed before and after the value; only other
    // characters after it count as trailing.
    EXPECT_NO_THROW(reply("\r\n {\"model\": \"m\", \"choices\": []} \t\n"));
}

TEST(ChatUsage, ReadFromAParsedValue) {
    using json::Tree;
    // From a tree, key order does not matter and an unknown key holding a nested value is skipped.
    EXPECT_TRUE(json::from_tree<ChatUsage>(json::parse_tree(
                    R"({"total_tokens": 15, "x": {"y": [1]}, "prompt_tokens": 12, "completion_tokens": 3})")) ==
                (ChatUsage{12, 3, 15}));
    EXPECT_TRUE(json::from_tree<ChatUsage>(Tree::array({1, 2, 3})) == (ChatUsage{1, 2, 3}));
    struct Case {
        Tree value;
        const char* error;
    } cases[] = {
        {Tree(nullptr), "invalid type: null, expected struct ChatUsage"},
        {Tree("x"), "invalid type: string \"x\", expected struct ChatUsage"},
        {Tree::array({1, 2, 3, 4}), "invalid length 4, expected fewer elements in array"},
        {Tree::array({1, 2}), "invalid length 2, expected struct ChatUsage with 3 elements"},
        {Tree::object(), "missing field `prompt_tokens`"},
        {json::parse_tree(R"({"prompt_tokens": -1, "completion_tokens": 1.5, "total_tokens": 1})"),
         "invalid type: floating point `1.5`, expected u32"},
        {json::parse_tree(R"({"prompt_tokens": 1, "completion_tokens": 4294967296, "total_tokens": 1})"),
         "invalid value: integer `4294967296`, expected u32"},
        {json::parse_tree(R"({"prompt_tokens": 1, "completion_tokens": 1})"), "missing field `total_tokens`"},
    };
    // The failing value is dumped as the trace so a mismatch shows which case failed.
    for (const auto& c : cases) EXPECT_EQ(tree_error<ChatUsage>(c.value), c.error) << json::dump(c.value);
}

TEST(ChatUsage, WrittenIntoTextAndIntoAValue) {
    ChatUsage usage{12, 3, 15};
    // Text output follows declaration order: prompt, completion, total.
    EXPECT_EQ(json::to_text(usage), R"({"prompt_tokens":12,"completion_tokens":3,"total_tokens":15})");
    // A pretty Writer indents by two spaces per level. `Codec::write` can fill the value after a
    // key the caller has already written.
    json::Writer w(json::Layout::Pretty);
    w.begin_object();
    w.key("usage");
    json::Codec<ChatUsage>::write(w, usage);
    w.end_object();
    EXPECT_EQ(w.str(),
              "{\n  \"usage\": {\n    \"prompt_tokens\": 12,\n    \"completion_tokens\": 3,\n    \"total_tokens\": 15\n  }\n}");
    // Through a tree the keys come out sorted, which changes the order from the text form.
    EXPECT_EQ(json::dump(json::to_tree(usage)), R"({"completion_tokens":3,"prompt_tokens":12,"total_tokens":15})");
    // An empty optional is written as null.
    EXPECT_EQ(json::to_text(std::optional<ChatUsage>{}), "null");
}
