/*
 * Tests how a provider's kind is worked out from its base URL and model name, and how a catalog
 * entry or a config provider spec becomes a ModelProvider. It also covers the fixed fallback model
 * lists and fetch_models. fetch_models sends a GET for `/models` under the normalized base URL
 * with a bearer key, and returns the model ids sorted without repeats. A failed fetch throws one
 * of three kinds of message. A bad status gives the status line and body. A bad body gives the
 * JSON decoder's message with its position. A transport failure gives the URL, with a cause chain
 * that never holds the key.
 */
#include <gtest/gtest.h>

#include "cli/store_fixture.hpp"
#include "stores/provider_config.hpp"
#include "support/fake_chat_server.hpp"
#include "support/scoped_env.hpp"

namespace zovane::cli {
namespace {

using Reply = test::FakeChatServer::Reply;

TEST(ProviderKind, DetectedFromBaseUrlAndModel) {
    // Every URL or model that matches no rule gives this openai-compatible custom kind.
    const ProviderKind custom = ProviderKind::Custom("openai-compatible");
    struct Case {
        std::string base_url;
        std::string model;
        ProviderKind kind;
    };
    // The rows show the rules. One kind is found from either the URL or the model, and its model
    // rule is checked before any URL rule. Another is found only from its URL. The local kind
    // matches one exact port, so 11435 gives the custom kind, or the host name. All matching uses
    // full Unicode lower-casing and no trimming.
    const std::vector<Case> cases = {
        {"https://api.xiaomimimo.com/v1", "", ProviderKind::Mimo},
        {"https://token-plan-cn.example.com/v1", "x", ProviderKind::Mimo},
        {"https://api.deepseek.com", "MiMo-v2", ProviderKind::Mimo},  // the model rule comes first
        {"https://api.deepseek.com", "deepseek-chat", ProviderKind::DeepSeek},
        {"https://API.DEEPSEEK.COM", "", ProviderKind::DeepSeek},
        {"https://other.example", "deepseek-chat", custom},  // the model never says DeepSeek
        {"https://other.example", "LongCat-Flash-Chat", ProviderKind::LongCat},
        {"https://api.LONGCAT.chat/openai/v1", "", ProviderKind::LongCat},
        {"https://api.longcat.chat/deepseek", "", ProviderKind::LongCat},
        {"http://127.0.0.1:11434/v1", "qwen", ProviderKind::Ollama},
        {"http://127.0.0.1:11435/v1", "qwen", custom},
        {"https://my-Ollama.host/v1", "", ProviderKind::Ollama},
        {"https://api.openai.com/v1", "gpt-4o", custom},
        {"", "", custom},
        {"  https://h/v1  ", " mimo", custom},  // tested unchanged: no trimming
        // Unicode lower case: the Kelvin sign lowers to "k"; the dotted capital I to "i" and a
        // combining dot, which then no longer matches.
        {"https://api.DEEPSEE\u212A.com", "", ProviderKind::DeepSeek},
        {"https://X\u0130AOMIMIMO.com", "", custom},
        {"", "M\u0130MO", custom},
        {"", "\u039CIMO", custom},  // Greek capital mu is not "m"
        {"https://\u00C0\u00C9.OLLAMA", "", ProviderKind::Ollama},
    };
    for (const auto& c : cases) {
        // On failure the message prints both inputs, so the failing row can be found in the table.
        EXPECT_EQ(detect_provider_kind(c.base_url, c.model), c.kind) << c.base_url << " | " << c.model;
    }
}

TEST(ProviderKind, ChatTargetFromACatalogEntry) {
    // The URL is trimmed and its trailing slash dropped, and the kind is worked out from the
    // cleaned URL and the model.
    ProviderConfig entry{" https://api.deepseek.com/ ", "sk", "deepseek-chat"};
    ModelProvider p = entry.to_model_provider();
    EXPECT_EQ(p.kind, ProviderKind::DeepSeek);
    EXPECT_EQ(p.model, "deepseek-chat");
    EXPECT_EQ(p.base_url, "https://api.deepseek.com");
    EXPECT_EQ(p.api_key, "sk");
    // A catalog entry carries no per-model settings, so the provider has no rule.
    EXPECT_FALSE(p.rule.has_value());

    // A default entry gives a base URL and key that are present but empty, not missing.
    ModelProvider empty = ProviderConfig{}.to_model_provider();
    ASSERT_TRUE(empty.base_url.has_value());
    EXPECT_EQ(*empty.base_url, "");
    ASSERT_TRUE(empty.api_key.has_value());
    EXPECT_EQ(*empty.api_key, "");
    EXPECT_EQ(empty.model, "");
}

TEST(ProviderKind, ChatTargetFromAConfigProvider) {
    ProviderSpec spec;
    spec.base_url = "http://127.0.0.1:11434/v1/";
    spec.api_key = "key";
    spec.models["qwen"].name = "Qwen";
    spec.models["qwen"].thinking = true;

    // The rule is taken from spec.models under the exact model key. Here it brings the name "Qwen"
    // and thinking along.
    ModelProvider p = provider_spec_to_model_provider(spec, "qwen");
    EXPECT_EQ(p.kind, ProviderKind::Ollama);
    EXPECT_EQ(p.model, "qwen");
    EXPECT_EQ(p.base_url, "http://127.0.0.1:11434/v1");
    EXPECT_EQ(p.api_key, "key");
    ASSERT_TRUE(p.rule.has_value());
    EXPECT_EQ(p.rule->name, "Qwen");
    EXPECT_TRUE(p.rule->thinking);

    // Model keys are matched case-sensitively. "Qwen" finds no rule, yet the URL, key and model
    // are still filled in.
    ModelProvider other = provider_spec_to_model_provider(spec, "Qwen");
    EXPECT_FALSE(other.rule.has_value());
    EXPECT_EQ(other.base_url, "http://127.0.0.1:11434/v1");
    EXPECT_EQ(other.api_key, "key");
    EXPECT_EQ(other.model, "Qwen");
}

TEST(ProviderKind, FallbackModels) {
    // The lists are looked up by exact lowercase kind name.
    EXPECT_EQ(fallback_models("mimo"),
              (std::vector<std::string>{"mimo-v2.5-pro", "mimo-v2.5", "mimo-v2-pro", "mimo-v2-omni"}));
    EXPECT_EQ(fallback_models("ollama"), (std::vector<std::string>{"glm-4-flash", "deepseek-v3", "qwen2.5:7b"}));
    EXPECT_EQ(fallback_models("openai"), (std::vector<std::string>{"gpt-4o", "gpt-4o-mini", "gpt-4-turbo"}));
    EXPECT_EQ(fallback_models("longcat"),
              (std::vector<std::string>{"LongCat-2.0-Preview", "LongCat-Flash-Chat", "LongCat-Flash-Thinking",
                                        "LongCat-Flash-Thinking-2601", "LongCat-Flash-Lite", "LongCat-Flash-Omni-2603",
                                        "LongCat-Flash-Chat-2602-Exp"}));
    EXPECT_EQ(fallback_models("deepseek"),
              (std::vector<std::string>{"deepseek-v4-pro", "deepseek-v4-flash", "deepseek-chat", "deepseek-reasoner"}));
    // Different case, padding, a longer name or an empty name all give an empty list.
    for (std::string name : {"Mimo", " mimo", "my-deepseek", ""}) EXPECT_TRUE(fallback_models(name).empty()) << name;
}

class FetchModelsTest : public ::testing::Test {
protected:
    test::NoProxyEnv no_proxy_;
    test::FakeChatServer server;

    // The server URL is wrapped in spaces and given a doubled slash, so that each fetch also
    // checks URL cleaning. The request path must still come out as "/v1/models".
    ProviderConfig entry(std::string key = "sk-test") const {
        return {" " + server.base_url() + "// ", std::move(key), "m"};
    }
    std::string models_path() const { return "/v1/models"; }
};

TEST_F(FetchModelsTest, SortsAndDropsRepeatsWithTheBearerHeader) {
    // The ids are sorted by byte value and repeats are removed. "B" (capital) comes first, then
    // "a", "a-2", "b", and the second "b" is dropped.
    server.set_models({"b", "a", "b", "B", "a-2"});
    EXPECT_EQ(fetch_models(entry()), (std::vector<std::string>{"B", "a", "a-2", "b"}));
    ASSERT_EQ(server.request_count(), 1u);
    const auto request = server.requests().at(0);
    EXPECT_EQ(request.method, "GET");
    EXPECT_EQ(request.path, models_path());
    EXPECT_EQ(request.header("Authorization"), "Bearer sk-test");
    // The list is fetched with a bodiless GET.
    EXPECT_EQ(request.body, "");
}

TEST_F(FetchModelsTest, AnEmptyKeyIsStillSent) {
    server.set_models({"x"});
    // An empty key still produces an Authorization header starting with "Bearer", rather than no
    // header.
    fetch_models(entry(""));
    ASSERT_EQ(server.request_count(), 1u);
    auto auth = server.requests().at(0).header("Authorization");
    ASSERT_TRUE(auth.has_value());
    EXPECT_EQ(auth->substr(0, 6), "Bearer");
}

TEST_F(FetchModelsTest, RepliesAndTheirResults) {
    struct Case {
        Reply reply;
        std::vector<std::string> models;
        std::string error;
    };
    // Fields other than "id" are ignored, and the result is sorted ("z", "y" becomes "y", "z"). A
    // 200 reply whose body is not the expected shape is reported with the decoder's line and
    // column.
    const std::vector<Case> cases = {
        {Reply::json(200, R"({"data": []})"), {}, ""},
        {Reply::json(200, R"({"object": "list", "data": [{"id": "z", "owned_by": "me"}, {"id": "y"}]})"), {"y", "z"}, ""},
        {Reply::text(401, "bad key"), {}, "模型列表请求失败 (401 Unauthorized): bad key"},
        {Reply::text(503, ""), {}, "模型列表请求失败 (503 Service Unavailable): "},
        {Reply::json(200, R"({"object": "list"})"), {}, "missing field `data` at line 1 column 17"},
        {Reply::json(200, R"({"data": [{"name": "x"}]})"), {}, "missing field `id` at line 1 column 22"},
        {Reply::json(200, R"({"data": {}})"), {}, "invalid type: map, expected a sequence at line 1 column 10"},
        {Reply::text(200, "not json"), {}, "expected ident at line 1 column 2"},
    };
    for (const auto& c : cases) {
        // Each case replaces the reply for the models path before the fetch.
        server.reply_at(models_path(), c.reply);
        if (c.error.empty()) {
            EXPECT_EQ(fetch_models(entry()), c.models);
        } else {
            EXPECT_EQ(test::error_of([&] { fetch_models(entry()); }), c.error);
        }
    }
}

TEST(FetchModels, TransportFailureNamesTheUrl) {
    test::NoProxyEnv no_proxy;
    std::string url;
    {
        // The server is destroyed at the end of this block, so its address no longer accepts
        // connections when the fetch runs.
        test::FakeChatServer gone;
        url = gone.base_url();
    }
    try {
        fetch_models(ProviderConfig{url + "/", "sk-secret", ""});
        ADD_FAILURE() << "no error";
    } catch (const platform::Error& e) {
        // The trailing slash is trimmed before "/models" is added. The top message names the URL,
        // and the cause below it keeps the chain at two or more entries.
        EXPECT_EQ(e.message(), "请求模型列表失败: " + url + "/models");
        EXPECT_GE(e.chain().size(), 2u);
        // The key must not appear anywhere in the chained text.
        EXPECT_EQ(e.chained().find("sk-secret"), std::string::npos);
    }
}

}  // namespace
}  // namespace zovane::cli
