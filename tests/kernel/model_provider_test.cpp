/*
 * Checks how a model provider decides whether a model needs thinking. A ModelRule, when present,
 * decides; otherwise ChatRequest::needs_thinking judges the model name after full Unicode
 * lowercasing. Also checks that a copied ModelProvider is independent and that ProviderKind
 * compares custom kinds by label.
 */
#include <gtest/gtest.h>

#include "model/config/presets.hpp"
#include "model/provider/chat_request.hpp"
#include "model/provider/model_provider.hpp"

using namespace zovane::kernel::model;
using provider::ChatRequest;
using provider::ModelProvider;
using provider::ProviderKind;

// The cases show that a "my-" prefix before the match makes it fail, while a leading "vendor/"
// part does not. An exact reasoner name matches, but a longer one does not.
TEST(ThinkingByName, MimoAndDeepSeekNamesAfterLowerCasing) {
    struct Case {
        const char* model;
        bool thinks;
    } cases[] = {
        {"MiMo-V2.5-Pro", true},
        {"mimo", true},
        {"my-mimo", false},
        {"DeepSeek-V4-Flash", true},
        {"deepseek-v4", true},
        {"vendor/DEEPSEEK-V4-pro", true},
        {"DEEPSEEK-REASONER", true},
        {"deepseek-reasoner-2", false},
        {"deepseek-chat", false},
        {"LongCat-Flash-Thinking", false},
        {"gpt-4o", false},
        {"", false},
        {"mim", false},
        // Full case mapping, not ASCII alone: KELVIN SIGN lowers to "k", so this is deepseek-v4.
        {"DEEPSEE\u212A-V4", true},
        // U+0130 lowers to "i" with a combining dot above: no longer "mimo".
        {"M\u0130MO", false},
        // Full-width letters lower to full-width letters.
        {"\uFF2D\uFF29\uFF2D\uFF2F", false},
        {"\u039C\u0399\u039C\u039F", false},  // Greek capitals that look like MIMO
    };
    for (const auto& c : cases) EXPECT_EQ(ChatRequest::needs_thinking(c.model), c.thinks) << c.model;
}

// A rule whose thinking is unset overrides a name that would think; removing the rule lets the
// name decide again.
TEST(ModelProvider, ARuleDecidesOverTheName) {
    config::ModelRule not_thinking;
    config::ModelRule thinking;
    thinking.thinking = true;

    ModelProvider reasoner{ProviderKind::DeepSeek, "deepseek-reasoner", std::nullopt, std::nullopt, not_thinking};
    EXPECT_FALSE(reasoner.needs_thinking());
    reasoner.rule.reset();
    EXPECT_TRUE(reasoner.needs_thinking());

    ModelProvider gpt{ProviderKind::OpenAi, "gpt-4o", std::nullopt, std::nullopt, thinking};
    EXPECT_TRUE(gpt.needs_thinking());

    // That preset rule sets thinking, which the name alone would not.
    auto longcat = config::preset_providers().at("longcat").models.at("LongCat-Flash-Thinking");
    ModelProvider cat{ProviderKind::LongCat, "LongCat-Flash-Thinking", std::nullopt, std::nullopt, std::nullopt};
    EXPECT_FALSE(cat.needs_thinking());
    cat.rule = longcat;
    EXPECT_TRUE(cat.needs_thinking());
}

// The copy holds its own rule, so changing the rule, base_url or kind on the copy leaves the first
// provider as it was.
TEST(ModelProvider, CopiesAreIndependent) {
    config::ModelRule rule;
    rule.thinking = true;
    rule.name = "r";
    ModelProvider first{ProviderKind::Custom("openai-compatible"), "m", "http://h", "k", rule};
    ModelProvider copy = first;
    copy.rule->thinking = false;
    copy.rule->name = "changed";
    copy.base_url.reset();
    copy.kind = ProviderKind::Ollama;
    EXPECT_TRUE(first.needs_thinking());
    EXPECT_EQ(first.rule->name, "r");
    EXPECT_EQ(first.base_url, "http://h");
    EXPECT_EQ(first.kind, ProviderKind::Custom("openai-compatible"));
    EXPECT_FALSE(copy.needs_thinking());
}

// Custom kinds compare by label as well as family, built-in kinds have an empty label, and a
// default ProviderKind equals OpenAi.
TEST(ProviderKind, CustomKindsCarryTheirLabel) {
    ProviderKind custom = ProviderKind::Custom("openai-compatible");
    EXPECT_EQ(custom.family(), ProviderKind::Family::Custom);
    EXPECT_TRUE(custom.is_custom());
    EXPECT_EQ(custom.label(), "openai-compatible");
    EXPECT_NE(custom, ProviderKind::Custom("other"));
    EXPECT_NE(ProviderKind::Mimo, ProviderKind::LongCat);
    EXPECT_EQ(ProviderKind::Ollama.family(), ProviderKind::Family::Ollama);
    EXPECT_TRUE(ProviderKind::Ollama.label().empty());
    EXPECT_EQ(ProviderKind{}, ProviderKind::OpenAi);
}
