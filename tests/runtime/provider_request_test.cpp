// Endpoints, keys, request building and what goes on the wire.
#include <gtest/gtest.h>

#include "http.hpp"
#include "json/codec.hpp"
#include "json/tree.hpp"
#include "model/config/presets.hpp"
#include "provider/client.hpp"
#include "provider_fixture.hpp"
#include "text.hpp"

namespace json = zovane::platform::json;
namespace http = zovane::platform::http;
using namespace zovane::runtime::provider;
using zovane::kernel::model::config::ModelLimit;
using zovane::kernel::model::config::ModelRule;
using zovane::kernel::model::config::TemperatureRule;
using zovane::kernel::model::config::TopPRule;
using zovane::test::ProviderTest;
using zovane::test::ScopedEnv;

namespace {

// Builds a provider of the given kind with model "m". Base URL and key default to unset, so
// endpoint and key resolution fall back to the kind's defaults.
ModelProvider target(ProviderKind kind, std::optional<std::string> base_url = std::nullopt,
                     std::optional<std::string> api_key = std::nullopt) {
    ModelProvider p;
    p.kind = std::move(kind);
    p.model = "m";
    p.base_url = std::move(base_url);
    p.api_key = std::move(api_key);
    return p;
}

// A one-message conversation for tests where the messages do not matter.
std::vector<ChatMessage> hi() { return {ChatMessage::user("hi")}; }

}  // namespace

// Each kind has a fixed default base URL and an optional environment variable name. Ollama and
// Custom have no variable, and Custom's default URL is empty. No default ends in "/", which
// matters because the endpoint appends "/chat/completions" by plain concatenation.
TEST(ProviderEndpoints, DefaultBaseUrlsAndKeyVariablesPerKind) {
    struct Case {
        ProviderKind kind;
        std::string url;
        std::optional<std::string_view> variable;
    };
    const Case cases[] = {
        {ProviderKind::OpenAi, "https://api.openai.com/v1", "OPENAI_API_KEY"},
        {ProviderKind::DeepSeek, "https://api.deepseek.com", "DEEPSEEK_API_KEY"},
        {ProviderKind::Mimo, "https://api.xiaomimimo.com/v1", "MIMO_API_KEY"},
        {ProviderKind::LongCat, "https://api.longcat.chat/openai/v1", "LONGCAT_API_KEY"},
        {ProviderKind::Ollama, "http://127.0.0.1:11434/v1", std::nullopt},
        {ProviderKind::Custom("corp"), "", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(default_base_url(c.kind), c.url);
        EXPECT_EQ(env_key_name(c.kind), c.variable) << c.url;
        EXPECT_FALSE(c.url.ends_with("/"));
    }
    // The MiMo preset names another endpoint on purpose.
    EXPECT_NE(default_base_url(ProviderKind::Mimo), zovane::kernel::model::config::mimo_preset_base_url);
}

// The endpoint is the given base URL, or the kind's default, followed by "/chat/completions". A
// trailing slash therefore doubles, and an empty given URL or Custom's empty default leaves a path
// with no host.
TEST(ProviderEndpoints, EndpointIsTheBaseUrlAsGivenWithThePathAppended) {
    EXPECT_EQ(resolve_endpoint(target(ProviderKind::DeepSeek)), "https://api.deepseek.com/chat/completions");
    EXPECT_EQ(resolve_endpoint(target(ProviderKind::Ollama)), "http://127.0.0.1:11434/v1/chat/completions");
    EXPECT_EQ(resolve_endpoint(target(ProviderKind::OpenAi, "http://h/v1/")), "http://h/v1//chat/completions");
    EXPECT_EQ(resolve_endpoint(target(ProviderKind::OpenAi, "")), "/chat/completions");
    EXPECT_EQ(resolve_endpoint(target(ProviderKind::Custom("x"))), "/chat/completions");
}

// env_key reads the variable on each call: once the scope restores the unset variable, the same
// call returns nullopt. An empty value counts as a present key. A value that is not valid UTF-8
// counts as absent.
TEST(ProviderKeys, EnvironmentKeyIsReadAfreshAndMustBeUtf8) {
    {
        ScopedEnv key("DEEPSEEK_API_KEY", "sk-one");
        EXPECT_EQ(env_key(ProviderKind::DeepSeek), "sk-one");
    }
    EXPECT_EQ(env_key(ProviderKind::DeepSeek), std::nullopt);
    {
        ScopedEnv key("DEEPSEEK_API_KEY", "");
        EXPECT_EQ(env_key(ProviderKind::DeepSeek), "");
    }
    {
        ScopedEnv key("MIMO_API_KEY", "sk-\xFF");
        EXPECT_EQ(env_key(ProviderKind::Mimo), std::nullopt);
    }
    // OPENAI_API_KEY is set so the checks below show that Ollama finds no key, and that a Custom
    // kind's name is not read as a variable name.
    ScopedEnv openai("OPENAI_API_KEY", "sk-openai");
    EXPECT_EQ(env_key(ProviderKind::Ollama), std::nullopt);
    EXPECT_EQ(env_key(ProviderKind::Custom("OPENAI_API_KEY")), std::nullopt);
}

// The environment's key goes only to the kind's own default endpoint.
TEST(ProviderKeys, KeyRule) {
    // The three variables cover set, set but empty, and unset.
    ScopedEnv openai("OPENAI_API_KEY", "sk-env");
    ScopedEnv longcat("LONGCAT_API_KEY", "");
    ScopedEnv deepseek("DEEPSEEK_API_KEY", std::nullopt);
    struct Case {
        const char* what;
        ModelProvider provider;
        std::optional<std::string> key;
    };
    // The cases trace the rule in order. An explicit api_key, even an empty one, is returned
    // without reading the environment. Otherwise the environment key is used only when the
    // effective base URL equals the kind's default exactly. A trailing slash, a local URL or
    // another kind's default withholds it.
    const Case cases[] = {
        {"own key wins", target(ProviderKind::OpenAi, "http://elsewhere/v1", "sk-own"), "sk-own"},
        {"own empty key, environment unread", target(ProviderKind::OpenAi, std::nullopt, ""), ""},
        {"default endpoint", target(ProviderKind::OpenAi), "sk-env"},
        {"base URL equal to the default", target(ProviderKind::OpenAi, "https://api.openai.com/v1"), "sk-env"},
        {"base URL from settings", target(ProviderKind::OpenAi, "http://127.0.0.1:9/v1"), std::nullopt},
        {"default with a trailing slash is another URL", target(ProviderKind::OpenAi, "https://api.openai.com/v1/"),
         std::nullopt},
        {"another kind's default", target(ProviderKind::OpenAi, "https://api.deepseek.com"), std::nullopt},
        {"variable set but empty", target(ProviderKind::LongCat), ""},
        {"variable unset", target(ProviderKind::DeepSeek), std::nullopt},
        {"ollama has no variable", target(ProviderKind::Ollama), std::nullopt},
        {"custom has no variable", target(ProviderKind::Custom("c")), std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(resolve_api_key(c.provider), c.key) << c.what;
}

// http_request turns a resolved key into bearer_token, keeping an empty key as "" instead of
// dropping it. It adds no extra headers and sends a POST with a JSON content type. A
// default-constructed client bounds connect and idle time by 30 seconds each and sets no total
// time-out.
TEST(ProviderKeys, HttpRequestCarriesTheBearerOnlyWhenAKeyResolves) {
    // Default-constructed, unlike the fixture's client with 5-second bounds, so the 30-second
    // defaults show.
    ProviderClient client;
    ChatRequest body = build_request(target(ProviderKind::Ollama), hi(), std::nullopt, false);
    EXPECT_EQ(client.http_request(target(ProviderKind::Ollama), body).bearer_token, std::nullopt);
    auto empty = client.http_request(target(ProviderKind::Ollama, std::nullopt, ""), body);
    EXPECT_EQ(empty.bearer_token, "");
    EXPECT_TRUE(empty.headers.empty());
    EXPECT_EQ(empty.method, http::Method::Post);
    EXPECT_EQ(empty.content_type, "application/json");
    // Bounds on silence only; a long answer that keeps coming is never cut.
    EXPECT_EQ(empty.total_timeout, std::nullopt);
    EXPECT_EQ(empty.idle_timeout, std::chrono::seconds(30));
    EXPECT_EQ(empty.connect_timeout, std::chrono::seconds(30));
}

// build_request takes sampling fields from the provider's rule when there is one, otherwise it
// judges from the model name. Fields appear in a fixed order: temperature, top_p, max_tokens,
// stream, thinking, reasoning_effort.
TEST(ProviderRequests, RulesForThinkingTemperatureTopPLimitAndEffort) {
    // A rule named "m" with only the thinking flag set; every other rule field stays unset.
    auto rule = [](bool thinking) {
        ModelRule r;
        r.name = "m";
        r.thinking = thinking;
        return r;
    };
    ModelRule plain_with_rules = rule(false);
    // For a model that does not think, the first value (0.3) is sent as temperature and the third
    // is ignored. A thinking model sends only the third value, and only when it is set.
    plain_with_rules.temperature = TemperatureRule{0.3f, std::nullopt, 1.0f};
    plain_with_rules.top_p = TopPRule{0.9f, std::nullopt};
    // Only the second value reaches the request, as max_tokens 8192.
    plain_with_rules.limit = ModelLimit{128000, 8192};
    plain_with_rules.reasoning_effort = "low";

    ModelRule plain_bare = rule(false);
    plain_bare.top_p = TopPRule{0.95f, std::nullopt};

    // A thinking model drops top_p even when the rule has one. Its effort is sent twice: inside
    // "thinking" and at the top level.
    ModelRule thinking_effort = rule(true);
    thinking_effort.reasoning_effort = "high";
    thinking_effort.temperature = TemperatureRule{0.6f, std::nullopt, std::nullopt};
    thinking_effort.top_p = TopPRule{0.9f, std::nullopt};

    ModelRule thinking_override = rule(true);
    thinking_override.temperature = TemperatureRule{0.6f, std::nullopt, 1.0f};

    struct Case {
        const char* what;
        std::string model;
        std::optional<ModelRule> rule;
        std::string tail;  // the request's JSON after the messages
    };
    // Without a rule, names such as "DeepSeek-Reasoner" or "mimo-v2" are taken as thinking:
    // temperature is omitted and thinking type "enabled" is added. With a rule, its flag decides
    // even when the name suggests thinking. Without a temperature rule, 0.7 is sent.
    const Case cases[] = {
        {"no rule, plain model", "gpt-4o", std::nullopt, R"("temperature":0.7,"stream":false})"},
        {"no rule, thinking model", "DeepSeek-Reasoner", std::nullopt, R"("stream":false,"thinking":{"type":"enabled"}})"},
        {"no rule, mimo", "mimo-v2", std::nullopt, R"("stream":false,"thinking":{"type":"enabled"}})"},
        {"rule decides over the name", "deepseek-reasoner", rule(false), R"("temperature":0.7,"stream":false})"},
        {"rule without thinking and all rules", "m", plain_with_rules,
         R"("temperature":0.3,"top_p":0.9,"max_tokens":8192,"stream":false,"reasoning_effort":"low"})"},
        {"rule without thinking or temperature rule", "m", plain_bare,
         R"("temperature":0.7,"top_p":0.95,"stream":false})"},
        {"thinking with effort, no override", "m", thinking_effort,
         R"("stream":false,"thinking":{"type":"enabled","reasoning_effort":"high"},"reasoning_effort":"high"})"},
        {"thinking with override", "m", thinking_override,
         R"("temperature":1.0,"stream":false,"thinking":{"type":"enabled"}})"},
    };
    for (const auto& c : cases) {
        ModelProvider p = target(ProviderKind::OpenAi);
        p.model = c.model;
        p.rule = c.rule;
        ChatRequest request = build_request(p, hi(), std::nullopt, false);
        // The whole JSON text is compared, so field order and number formatting such as "1.0" are
        // part of what is checked.
        EXPECT_EQ(json::to_text(request),
                  R"({"model":")" + c.model + R"(","messages":[{"role":"user","content":"hi"}],)" + c.tail)
            << c.what;
    }
}

// build_request copies the messages as given, including an empty system message. It serialises
// tools as function definitions and sets stream from its last argument.
TEST(ProviderRequests, MessagesAndToolsAreTakenUnchanged) {
    auto tool = ToolDefinition::function_tool("fs.read", "Read a file", json::parse_tree(R"({"type":"object"})"));
    std::vector<ChatMessage> messages = {ChatMessage::system(""), ChatMessage::user("q")};
    ChatRequest request = build_request(target(ProviderKind::OpenAi), messages, std::vector{tool}, true);
    EXPECT_EQ(request.messages, messages);
    ASSERT_TRUE(request.tools);
    EXPECT_EQ(json::to_text(*request.tools),
              R"([{"type":"function","function":{"name":"fs.read","description":"Read a file","parameters":{"type":"object"}}}])");
    EXPECT_TRUE(request.stream);
    EXPECT_EQ(request.model, "m");
}

// The fake server records the exact wire request. Non-ASCII text goes out as raw UTF-8 with quotes
// escaped. The path is the base URL's "/v1" plus "/chat/completions". The provider's own key
// yields exactly one Authorization header.
TEST_F(ProviderTest, RequestGoesOutByteForByte) {
    server.reply(Reply::completion("ok"));
    ChatRequest request = build_request(provider(), {ChatMessage::system("sys"), ChatMessage::user("你好 \"q\"")},
                                        std::nullopt, false);
    client.chat(provider(), request);

    auto got = server.chat_requests();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].method, "POST");
    EXPECT_EQ(got[0].path, "/v1/chat/completions");
    EXPECT_EQ(got[0].body,
              R"({"model":"gpt-test","messages":[{"role":"system","content":"sys"},{"role":"user","content":"你好 \"q\""}],"temperature":0.7,"stream":false})");
    EXPECT_EQ(got[0].header("Content-Type"), "application/json");
    EXPECT_EQ(got[0].header("Authorization"), "Bearer sk-test");
    EXPECT_EQ(got[0].header_count("Authorization"), 1u);
}

// Keys are set in the environment, yet provider() points at the fake server rather than the kind's
// default. So only an explicit key reaches the wire.
TEST_F(ProviderTest, AuthorizationHeaderPerKeyRule) {
    ScopedEnv openai("OPENAI_API_KEY", "sk-env-openai");
    ScopedEnv deepseek("DEEPSEEK_API_KEY", "sk-env-deepseek");
    struct Case {
        const char* what;
        ProviderKind kind;
        std::optional<std::string> api_key;
        std::optional<std::string> header;
    };
    const Case cases[] = {
        {"own key", ProviderKind::DeepSeek, "sk-own", "Bearer sk-own"},
        // A base URL from settings never receives the environment's key.
        {"environment key withheld from a configured endpoint", ProviderKind::OpenAi, std::nullopt, std::nullopt},
        {"ollama", ProviderKind::Ollama, std::nullopt, std::nullopt},
        {"custom", ProviderKind::Custom("c"), std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        server.reply(Reply::completion("ok"));
        ModelProvider p = provider();
        p.kind = c.kind;
        p.api_key = c.api_key;
        client.simple_chat(p, "x");
        // back() takes this case's request, since each case adds one.
        auto got = server.chat_requests().back();
        EXPECT_EQ(got.header("Authorization"), c.header) << c.what;
    }
}

// An explicitly empty key still sends an Authorization header carrying only the scheme.
TEST_F(ProviderTest, EmptyKeySendsBearerAlone) {
    server.reply(Reply::completion("ok"));
    ModelProvider p = provider();
    p.api_key = "";
    client.simple_chat(p, "x");
    auto got = server.chat_requests().at(0);
    // ASSERT guards the dereference of the header value below.
    ASSERT_EQ(got.header_count("Authorization"), 1u);
    // The server drops the blank after "Bearer" when it reads the header; the client sends it.
    EXPECT_EQ(std::string(zovane::platform::text::trim(*got.header("Authorization"))), "Bearer");
}
