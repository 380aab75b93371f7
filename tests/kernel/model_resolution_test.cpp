/*
 * Checks how ZoVaneConfig turns a model reference into a provider and a model, through two entry
 * points: resolve_model, which only splits the reference and names the parts, and
 * resolve_provider_and_model, which finds the stored records. Each test starts from the preset
 * providers, may edit the provider map, and compares both answers. The cases fix the lookup order.
 * A reference is first split at its first slash. Otherwise it is matched as an exact model key
 * across providers, and as a last resort against the first word of a rule's name. Matching is
 * case-sensitive and the reference is never trimmed.
 */
#include <gtest/gtest.h>

#include "model/config/presets.hpp"
#include "model/config/zovane_config.hpp"

using namespace zovane::kernel::model::config;

namespace {

using Names = std::optional<std::pair<std::string, std::string>>;

class ModelResolution : public ::testing::Test {
protected:
    // gtest builds a new fixture for every TEST_F, so edits to the provider map in one test never
    // reach another.
    ModelResolution() { config.provider = preset_providers(); }

    Names names(std::string_view reference) const { return config.resolve_model(reference); }
    // "provider name|rule name|model key" of the answer, or "none".
    std::string records(std::string_view reference) const {
        auto r = config.resolve_provider_and_model(reference);
        if (!r) return "none";
        // A provider created through operator[] in a test has an empty display name, so its
        // answers begin with "|".
        return r->provider.name + "|" + r->rule.name + "|" + r->model_key;
    }

    ZoVaneConfig config;
};

Names pair(std::string a, std::string b) { return std::pair{std::move(a), std::move(b)}; }

}  // namespace

// resolve_model checks only that the provider before the first slash exists. A known provider with
// an absent or empty model part still yields a pair, while the record lookup yields none. Two
// slashes keep all text after the first as the model key. An empty provider part makes
// resolve_model fail, yet the record lookup still searches the rest as a bare key.
TEST_F(ModelResolution, ProviderSlashModelAndBareKeys) {
    struct Case {
        const char* reference;
        Names names;
        const char* records;
    } cases[] = {
        {"deepseek/deepseek-chat", pair("deepseek", "deepseek-chat"),
         "DeepSeek|deepseek-chat \xE9\x80\x9A\xE7\x94\xA8\xE6\xA8\xA1\xE5\x9E\x8B|deepseek-chat"},
        {"deepseek/gpt-4o", pair("deepseek", "gpt-4o"), "none"},
        {"nowhere/gpt-4o", std::nullopt, "none"},
        {"gpt-4o", pair("openai", "gpt-4o"), "OpenAI|gpt-4o|gpt-4o"},
        {"GPT-4o", std::nullopt, "none"},
        {"DeepSeek/deepseek-chat", std::nullopt, "none"},
        {" gpt-4o", std::nullopt, "none"},
        {"openai/gpt-4o/extra", pair("openai", "gpt-4o/extra"), "none"},
        {"/gpt-4o", std::nullopt, "OpenAI|gpt-4o|gpt-4o"},
        {"deepseek/", pair("deepseek", ""), "none"},
        {"", std::nullopt, "none"},
        {"/", std::nullopt, "none"},
        {"LongCat-Flash-Thinking", pair("longcat", "LongCat-Flash-Thinking"), "LongCat||LongCat-Flash-Thinking"},
        {"ollama/llama3", pair("ollama", "llama3"), "none"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(names(c.reference), c.names) << c.reference;
        EXPECT_EQ(records(c.reference), c.records) << c.reference;
    }
}

// Both providers now hold the same bare key, and the one whose map key sorts first, "aaa", wins
// both answers.
TEST_F(ModelResolution, BareKeyUnderTwoProvidersGoesToTheFirstKey) {
    config.provider["aaa"].models["gpt-4o"].name = "elsewhere";
    EXPECT_EQ(names("gpt-4o"), pair("aaa", "gpt-4o"));
    EXPECT_EQ(records("gpt-4o"), "|elsewhere|gpt-4o");
}

// The ideographic space and tab at the start of the name are skipped, so its first word is
// "solar-large". Only that word matches, not a later word or the whole name, and only the record
// lookup uses it.
TEST_F(ModelResolution, FirstWordOfARuleNameIsTheLastResort) {
    ModelRule rule;
    rule.name = "\u3000\tsolar-large some words";
    config.provider["custom"] = ProviderSpec{"Custom", "", "", {{"solar-key", rule}}};
    EXPECT_EQ(records("solar-large"), "Custom|" + rule.name + "|solar-key");
    EXPECT_EQ(records("some"), "none");
    EXPECT_EQ(records(rule.name), "none");
    EXPECT_EQ(names("solar-large"), std::nullopt);
    EXPECT_EQ(records("/solar-large"), "Custom|" + rule.name + "|solar-key");
}

// "aaa" sorts first and its rule name starts with the key, yet the exact key wins; only after the
// key is erased does the first-word match answer.
TEST_F(ModelResolution, ExactKeyAnywhereBeatsAnEarlierFirstWord) {
    config.provider["aaa"].models["other-key"].name = "gpt-4o lookalike";
    EXPECT_EQ(records("gpt-4o"), "OpenAI|gpt-4o|gpt-4o");
    config.provider["openai"].models.erase("gpt-4o");
    EXPECT_EQ(records("gpt-4o"), "|gpt-4o lookalike|other-key");
}

// A name of only whitespace, U+2028 included, has no first word; an empty model key is still found
// by exact match.
TEST_F(ModelResolution, EmptyAndBlankNamesHaveNoFirstWord) {
    config.provider["aaa"].models["k1"].name = " \u2028 ";
    EXPECT_EQ(records(""), "none");
    EXPECT_EQ(records(" "), "none");
    config.provider["aaa"].models[""].name = "found";
    EXPECT_EQ(records(""), "|found|");
    EXPECT_EQ(names(""), pair("aaa", ""));
}

// The answer refers to the stored provider and rule rather than copies, so it must not outlive
// config or the erasure of those entries.
TEST_F(ModelResolution, AnswersReferIntoTheConfiguration) {
    auto r = config.resolve_provider_and_model("openai/gpt-4o-mini");
    ASSERT_TRUE(r);
    EXPECT_EQ(&r->provider, &config.provider.at("openai"));
    EXPECT_EQ(&r->rule, &config.provider.at("openai").models.at("gpt-4o-mini"));
    EXPECT_EQ(r->rule.limit->output, 16384u);
}

TEST(ModelResolutionEmpty, NothingResolvesWithoutProviders) {
    ZoVaneConfig config;
    EXPECT_EQ(config.resolve_model("gpt-4o"), std::nullopt);
    EXPECT_FALSE(config.resolve_provider_and_model("gpt-4o"));
    EXPECT_FALSE(config.resolve_provider_and_model("openai/gpt-4o"));
}
