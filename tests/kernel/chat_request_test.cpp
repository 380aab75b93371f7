/*
 * Tests that a ChatRequest is written as compact JSON with a fixed member order, and that each
 * optional member appears only when it is set. `request_for` copies a ModelProvider's rule into a
 * request, and `preset_target` takes that rule from the preset table. Together they let the tail
 * cases check settings from preset config all the way to the wire text. The other tests pin down
 * number formatting, tool definitions, the keys of each message kind and the two forms of
 * ThinkingConfig.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "json/codec.hpp"
#include "json/tree.hpp"
#include "model/config/presets.hpp"
#include "model/provider/chat_request.hpp"
#include "model/provider/model_provider.hpp"

namespace json = zovane::platform::json;
using namespace zovane::kernel::model;
using namespace zovane::kernel::model::provider;

namespace {

// Every expected string in this file is compact, with no spaces between tokens, so comparisons are
// exact byte matches of `json::to_text` output.
std::string body(const ChatRequest& request) { return json::to_text(request); }

// Fills sampling, limit and thinking settings from a target the way the provider client does.
ChatRequest request_for(const ModelProvider& target, bool stream) {
    // There is a single user message "hi", so every expected tail in the preset cases starts at
    // that message's closing content key.
    ChatRequest r{.model = target.model, .messages = {ChatMessage::user("hi")}, .stream = stream};
    // A target with no rule leaves every sampling and limit field unset, so those keys are left
    // out of the body (see the last two cases).
    if (const auto& rule = target.rule) {
        r.reasoning_effort = rule->reasoning_effort;
        if (rule->limit) r.max_tokens = rule->limit->output;
        // With thinking on, temperature takes `thinking_override`, which is itself optional, so a
        // thinking rule can drop temperature entirely; the thinking preset tails carry no
        // temperature.
        if (rule->temperature)
            r.temperature = rule->thinking ? rule->temperature->thinking_override
                                           : std::optional(rule->temperature->default_value);
        // top_p is dropped whenever the rule has thinking on, whatever its default value.
        if (rule->top_p && !rule->thinking) r.top_p = rule->top_p->default_value;
    }
    // Whether thinking is needed is decided by the target, not only its rule: the rule-less target
    // in the fifth case still gets `{"type":"enabled"}`, with no effort because `target.rule` is
    // empty.
    if (target.needs_thinking()) {
        r.thinking = ThinkingConfig::enabled();
        // The effort is copied into both the thinking object and the top-level field, so thinking
        // bodies carry `reasoning_effort` twice, as the tails show.
        if (target.rule) r.thinking->reasoning_effort = target.rule->reasoning_effort;
    }
    return r;
}

// The two nullopt members are left empty and the model rule comes from the presets; `.at` throws
// std::out_of_range if either name is missing from the table, which fails the test.
ModelProvider preset_target(const char* provider, const char* model, ProviderKind kind) {
    return {kind, model, std::nullopt, std::nullopt, config::preset_providers().at(provider).models.at(model)};
}

}  // namespace

// A default request still writes the empty messages array and `"stream":false`; every optional
// member is left out.
TEST(ChatRequest, MinimalRequest) {
    EXPECT_EQ(body(ChatRequest{.model = "m"}), R"({"model":"m","messages":[],"stream":false})");
}

// Only the tails are compared, because the heads differ only by model name; the order shown is
// temperature, top_p, max_tokens, stream, thinking, reasoning_effort.
TEST(ChatRequest, BodyTailsOfTypicalTargets) {
    struct Case {
        ModelProvider target;
        bool stream;
        const char* tail;
    } cases[] = {
        {preset_target("deepseek", "deepseek-chat", ProviderKind::DeepSeek), false,
         R"("content":"hi"}],"temperature":0.6,"top_p":0.95,"max_tokens":8192,"stream":false})"},
        {preset_target("openai", "gpt-4o", ProviderKind::OpenAi), true,
         R"("content":"hi"}],"temperature":0.7,"top_p":0.95,"max_tokens":16384,"stream":true})"},
        {preset_target("deepseek", "deepseek-reasoner", ProviderKind::DeepSeek), true,
         R"("content":"hi"}],"max_tokens":8192,"stream":true,"thinking":{"type":"enabled","reasoning_effort":"high"},"reasoning_effort":"high"})"},
        {preset_target("deepseek", "deepseek-v4-pro", ProviderKind::DeepSeek), false,
         R"("content":"hi"}],"max_tokens":8192,"stream":false,"thinking":{"type":"enabled","reasoning_effort":"max"},"reasoning_effort":"max"})"},
        {ModelProvider{ProviderKind::Mimo, "MiMo-V2.5", std::nullopt, std::nullopt, std::nullopt}, true,
         R"({"model":"MiMo-V2.5","messages":[{"role":"user","content":"hi"}],"stream":true,"thinking":{"type":"enabled"}})"},
        {ModelProvider{ProviderKind::Ollama, "llama3", std::nullopt, std::nullopt, std::nullopt}, false,
         R"({"model":"llama3","messages":[{"role":"user","content":"hi"}],"stream":false})"},
    };
    for (const auto& c : cases) {
        std::string text = body(request_for(c.target, c.stream));
        EXPECT_TRUE(text.ends_with(c.tail)) << text;
        // Any space, tab or line break would show a non-compact layout; the strings in these
        // bodies contain none, so the check applies to the whole text.
        EXPECT_EQ(text.find_first_of(" \t\r\n"), std::string::npos) << text;
    }
}

// A float is written at its own precision, so 0.6f gives 0.6 rather than the longer digits of its
// widened double. Whole values keep a ".0" suffix. 1e-6 stays plain but 1e-7 switches to exponent
// form, and 1e12 stays plain while 1.5e13 gives "1.5e+13". NaN and infinity become null.
TEST(ChatRequest, NumbersInTheirShortestForms) {
    struct Case {
        float value;
        const char* text;
    } cases[] = {
        {0.6f, "0.6"},   {1.0f, "1.0"},         {0.0f, "0.0"},        {-0.0f, "-0.0"},
        {0.95f, "0.95"}, {0.000001f, "0.000001"}, {1e-7f, "1e-7"},      {1e12f, "1000000000000.0"},
        {1.5e13f, "1.5e+13"}, {3.4e38f, "3.4e+38"}, {std::nanf(""), "null"},
        {std::numeric_limits<float>::infinity(), "null"},
    };
    for (const auto& c : cases) {
        ChatRequest r{.model = "m", .temperature = c.value};
        EXPECT_EQ(body(r), std::string(R"({"model":"m","messages":[],"temperature":)") + c.text + R"(,"stream":false})")
            << c.text;
    }
    // A max_tokens of zero is still written: presence is decided by the optional being set, not by
    // the value.
    ChatRequest r{.model = "m", .top_p = 0.95f, .max_tokens = 0};
    EXPECT_EQ(body(r), R"({"model":"m","messages":[],"top_p":0.95,"max_tokens":0,"stream":false})");
}

TEST(ChatRequest, ToolsArePresentOnlyWhenGiven) {
    // An empty tools vector is still written as `"tools":[]`; only an unset optional leaves the
    // key out.
    ChatRequest r{.model = "m", .tools = std::vector<ToolDefinition>{}, .max_tokens = 5};
    EXPECT_EQ(body(r), R"({"model":"m","messages":[],"tools":[],"max_tokens":5,"stream":false})");

    // Although "type" is inserted first, the expected parameters come out as properties, required,
    // type, so a Tree object writes its keys in sorted order.
    json::Tree schema = json::Tree::object();
    schema["type"] = "object";
    schema["properties"] = {{"path", {{"type", "string"}}}};
    schema["required"] = json::Tree::array({"path"});
    r.tools->push_back(ToolDefinition::function_tool("fs.read", "", schema));
    // The quote and newline in the description are escaped, while the non-ASCII characters and '/'
    // are written unescaped; the expected text uses a normal literal there so it holds those raw
    // characters. An empty object schema is written as `{}`.
    r.tools->push_back(ToolDefinition::function_tool("say", "\"quoted\"\n\u4f60\u597d/", json::Tree::object()));
    EXPECT_EQ(body(r), R"({"model":"m","messages":[],"tools":[)"
                       R"({"type":"function","function":{"name":"fs.read","description":"",)"
                       R"("parameters":{"properties":{"path":{"type":"string"}},"required":["path"],"type":"object"}}},)"
                       R"({"type":"function","function":{"name":"say","description":"\"quoted\"\n)"
                       "\u4f60\u597d/"
                       R"(","parameters":{}}}],"max_tokens":5,"stream":false})");
}

// Messages keep their given order. The tool result carries tool_call_id and name after content,
// while the system and user messages write only role and content.
TEST(ChatRequest, MessagesInOrderWithTheirOwnKeys) {
    ChatRequest r{.model = "deepseek-chat",
                  .messages = {ChatMessage::system("s"), ChatMessage::user("u"),
                               ChatMessage::tool_result_named("c1", "fs.read", "{}")}};
    EXPECT_EQ(body(r), R"({"model":"deepseek-chat","messages":[{"role":"system","content":"s"},)"
                       R"({"role":"user","content":"u"},)"
                       R"({"role":"tool","content":"{}","tool_call_id":"c1","name":"fs.read"}],"stream":false})");
}

TEST(ThinkingConfig, EnabledAloneAndWithEffort) {
    EXPECT_EQ(json::to_text(ThinkingConfig::enabled()), R"({"type":"enabled"})");
    // The two-string form fills type and then reasoning_effort; the effort key is omitted when
    // absent, as the first check shows.
    EXPECT_EQ(json::to_text(ThinkingConfig{"enabled", "high"}), R"({"type":"enabled","reasoning_effort":"high"})");
}
