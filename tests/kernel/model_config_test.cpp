/*
 * Checks read_config and write_config on the ZoVaneConfig document, and the preset provider table.
 * Reading accepts an object or a positional array, ignores unknown keys and keeps values as
 * written. It refuses nulls, wrong types and repeated struct fields with fixed messages. Writing
 * emits every top-level field in a fixed layout, so a default config gives default_text, and the
 * presets must match a golden file byte for byte and read back equal.
 */
#include <gtest/gtest.h>

#include "fs.hpp"
#include "support/read_error.hpp"
#include "model/config/presets.hpp"
#include "model/config/zovane_config.hpp"

using namespace zovane::kernel::model::config;
using zovane::test::read_error;
using zovane::test::read_error_bare;

namespace {

// write_config output for a default config: two-space indent, fields in declaration order, an
// empty provider map as {} and no trailing newline.
constexpr std::string_view default_text =
    "{\n"
    "  \"model\": \"\",\n"
    "  \"small_model\": \"\",\n"
    "  \"outstyle\": \"\",\n"
    "  \"vim_mode\": false,\n"
    "  \"provider\": {},\n"
    "  \"model_routing\": {\n"
    "    \"overrides\": []\n"
    "  }\n"
    "}";

// Lists the keys in map iteration order, which for std::map is ascending byte order.
std::vector<std::string> keys_of(const std::map<std::string, ProviderSpec>& m) {
    std::vector<std::string> out;
    for (const auto& [k, v] : m) out.push_back(k);
    return out;
}

}  // namespace

TEST(ZoVaneConfig, EmptyDocumentsReadAsDefaultsAndWriteNineLines) {
    // An empty object, an empty array and surrounding whitespace all read as the default config.
    for (std::string_view text : {"{}", "[]", " \t\r\n{}\n\n"}) {
        ZoVaneConfig config = read_config(text);
        EXPECT_TRUE(config == ZoVaneConfig{}) << text;
        EXPECT_EQ(write_config(config), default_text);
    }
}

TEST(ZoVaneConfig, ReadsOnlyWhatTheDocumentHolds) {
    ZoVaneConfig config = read_config(R"({"model": "gpt-4o"})");
    EXPECT_EQ(config.model, "gpt-4o");
    EXPECT_TRUE(config.provider.empty());
    EXPECT_TRUE(config.model_routing.overrides.empty());

    // Only the exact key "outstyle" fills outstyle; "output_style" and other unknown keys are
    // skipped. Key matching is case-sensitive, as the Provider/Model line shows.
    EXPECT_EQ(read_config(R"({"outstyle": "concise", "output_style": "teaching"})").outstyle, "concise");
    EXPECT_EQ(read_config(R"({"output_style": "teaching", "language": "zh", "auto_compress": true})").outstyle, "");
    EXPECT_TRUE(read_config(R"({"vim_mode": true})").vim_mode);
    EXPECT_TRUE(read_config(R"({"Provider": {"x": {}}, "Model": "m"})") == ZoVaneConfig{});
    // In the array form fields are positional, so the second element fills small_model.
    EXPECT_EQ(read_config(R"(["a", "b", "c", true])").small_model, "b");
}

// Provider keys sort by bytes, so "Z" (0x5A) comes before the lowercase keys. A key repeated
// inside the provider map keeps the later value, unlike a repeated struct field, which is refused.
TEST(ZoVaneConfig, ProvidersAreOrderedByKeyAndLaterRepeatsWin) {
    ZoVaneConfig config = read_config(R"({"provider": {"b": {}, "a": {}, "Z": {}, "x": {"name": "one"},
                                                       "x": {"name": "two"}}})");
    EXPECT_EQ(keys_of(config.provider), (std::vector<std::string>{"Z", "a", "b", "x"}));
    EXPECT_EQ(config.provider.at("x").name, "two");
    std::string text = write_config(config);
    EXPECT_LT(text.find("\"Z\""), text.find("\"a\""));
    EXPECT_LT(text.find("\"a\""), text.find("\"b\""));
}

// Values are kept as read: base_url keeps its spaces and trailing slash, an array form fills name
// first, and an empty key is a valid entry.
TEST(ZoVaneConfig, ProviderFieldsAreHeldAsRead) {
    ZoVaneConfig config =
        read_config(R"({"provider": {"p": {"base_url": "  https://h/v1/  "}, "q": ["DeepSeek"], "": {}}})");
    const ProviderSpec& p = config.provider.at("p");
    EXPECT_EQ(p.name, "");
    EXPECT_EQ(p.base_url, "  https://h/v1/  ");
    EXPECT_EQ(p.api_key, "");
    EXPECT_TRUE(p.models.empty());
    EXPECT_EQ(config.provider.at("q").name, "DeepSeek");
    EXPECT_EQ(config.provider.count(""), 1u);
}

// Overrides keep their order, and the lists inside them keep duplicates and empty strings. An
// empty object becomes a default override.
TEST(ZoVaneConfig, RoutingOverridesKeepTheirOrderAndEntries) {
    ZoVaneConfig config = read_config(R"({"model_routing": {"overrides": [
        {"prefer": ["gpt-4o"]},
        {},
        {"match": {"languages": ["rust", "rust", ""], "surfaces": ["cli"]}, "prefer": ["openai/gpt-4o", "m"]}]}})");
    const auto& o = config.model_routing.overrides;
    ASSERT_EQ(o.size(), 3u);
    EXPECT_TRUE(o[0] == (ModelRouteOverride{{}, {"gpt-4o"}}));
    EXPECT_TRUE(o[1] == ModelRouteOverride{});
    EXPECT_EQ(o[2].match.languages, (std::vector<std::string>{"rust", "rust", ""}));
    EXPECT_EQ(o[2].match.surfaces, (std::vector<std::string>{"cli"}));
    EXPECT_EQ(o[2].prefer, (std::vector<std::string>{"openai/gpt-4o", "m"}));
    EXPECT_TRUE(read_config(R"({"model_routing": {}})") == ZoVaneConfig{});
    // The five nested arrays walk down the array forms: model_routing, then overrides, then the
    // first override, then its match, whose first element is the languages list ["x"].
    EXPECT_TRUE(read_config(R"({"model_routing": [[[[["x"]]]]]})").model_routing.overrides[0].match.languages ==
                std::vector<std::string>{"x"});
}

// Every struct level refuses a repeated field, nulls are never taken as defaults, and types are
// not converted: a string or an integer is no boolean, and 1.5 is no u32.
TEST(ZoVaneConfig, RefusesBadDocuments) {
    struct Case {
        const char* text;
        const char* error;
    } cases[] = {
        {"null", "invalid type: null, expected struct ZoVaneConfig"},
        {"5", "invalid type: integer `5`, expected struct ZoVaneConfig"},
        {R"({"model": null})", "invalid type: null, expected a string"},
        {R"({"model": "a", "model": "a"})", "duplicate field `model`"},
        {R"({"small_model": "", "small_model": ""})", "duplicate field `small_model`"},
        {R"({"outstyle": "", "outstyle": ""})", "duplicate field `outstyle`"},
        {R"({"vim_mode": false, "vim_mode": false})", "duplicate field `vim_mode`"},
        {R"({"provider": {}, "provider": {}})", "duplicate field `provider`"},
        {R"({"model_routing": {}, "model_routing": {}})", "duplicate field `model_routing`"},
        {R"({"vim_mode": "true"})", "invalid type: string \"true\", expected a boolean"},
        {R"({"vim_mode": 1})", "invalid type: integer `1`, expected a boolean"},
        {R"({"vim_mode": null})", "invalid type: null, expected a boolean"},
        {R"({"provider": []})", "invalid type: sequence, expected a map"},
        {R"({"provider": null})", "invalid type: null, expected a map"},
        {R"({"provider": {"x": null}})", "invalid type: null, expected struct ProviderSpec"},
        {R"({"provider": {"x": ["a", "b", "c", {}, 5]}})", "trailing characters"},
        {R"({"provider": {"x": {"name": "a", "name": "b"}}})", "duplicate field `name`"},
        {R"({"provider": {"x": {"base_url": "", "base_url": ""}}})", "duplicate field `base_url`"},
        {R"({"provider": {"x": {"api_key": "", "api_key": ""}}})", "duplicate field `api_key`"},
        {R"({"provider": {"x": {"models": {}, "models": {}}}})", "duplicate field `models`"},
        {R"({"provider": {"x": {"models": {"m": null}}}})", "invalid type: null, expected struct ModelRule"},
        {R"({"provider": {"x": {"models": {"m": {"limit": {"output": 1.5}}}}}})",
         "invalid type: floating point `1.5`, expected u32"},
        {R"({"model_routing": null})", "invalid type: null, expected struct ModelRoutingConfig"},
        {R"({"model_routing": {"overrides": null}})", "invalid type: null, expected a sequence"},
        {R"({"model_routing": {"overrides": [], "overrides": []}})", "duplicate field `overrides`"},
        {R"({"model_routing": {"overrides": [null]}})", "invalid type: null, expected struct ModelRouteOverride"},
        {R"({"model_routing": {"overrides": [{"match": {}, "match": {}}]}})", "duplicate field `match`"},
        {R"({"model_routing": {"overrides": [{"prefer": [], "prefer": []}]}})", "duplicate field `prefer`"},
        {R"({"model_routing": {"overrides": [{"match": "x"}]}})",
         "invalid type: string \"x\", expected struct ModelRouteMatch"},
        {R"({"model_routing": {"overrides": [{"match": {"languages": [], "languages": []}}]}})",
         "duplicate field `languages`"},
        {R"({"model_routing": {"overrides": [{"match": {"surfaces": [], "surfaces": []}}]}})",
         "duplicate field `surfaces`"},
        {R"({"model_routing": {"overrides": [{"prefer": [1]}]}})", "invalid type: integer `1`, expected a string"},
        {"{} x", "trailing characters"},
        {"", "EOF while parsing a value"},
    };
    for (const auto& c : cases) EXPECT_EQ(read_error_bare<ZoVaneConfig>(c.text), c.error) << c.text;
    EXPECT_EQ(read_error<ZoVaneConfig>("{\n  \"model\": \"a\",\n  \"model\": \"b\"\n}"),
              "duplicate field `model` at line 3 column 9");
}

// An unknown key's value is skipped however deep it nests: 300 levels of arrays under "settings"
// still let model be read.
TEST(ZoVaneConfig, SkippedValuesMayNestDeeply) {
    std::string deep(300, '[');
    deep += std::string(300, ']');
    EXPECT_EQ(read_config(R"({"settings": )" + deep + R"(, "model": "m"})").model, "m");
}

// The presets must write exactly as the golden file, and reading that text back must give an equal
// config that writes the same text again.
TEST(ProviderPresets, WriteAsTheGoldenFileAndReadBack) {
    ZoVaneConfig config;
    config.provider = preset_providers();
    std::string text = write_config(config);
    EXPECT_EQ(text, zovane::platform::fs::read_file(ZOVANE_TEST_DATA "/kernel/preset_config.json"));

    const std::string_view head =
              "{\n"
              "  \"model\": \"\",\n"
              "  \"small_model\": \"\",\n"
              "  \"outstyle\": \"\",\n"
              "  \"vim_mode\": false,\n"
              "  \"provider\": {\n"
              "    \"deepseek\": {\n"
              "      \"name\": \"DeepSeek\",\n"
              "      \"base_url\": \"https://api.deepseek.com\",\n";
    EXPECT_TRUE(text.starts_with(head));
    EXPECT_TRUE(text.ends_with("    }\n  },\n  \"model_routing\": {\n    \"overrides\": []\n  }\n}"));
    // Floats keep a decimal point (0.0, not 0), unset optional fields are written as null, and an
    // empty models map is written as {}.
    for (std::string_view piece : {"\"input_per_million\": 0.27,\n", "\"output_per_million\": 1.1\n",
                                   "\"range\": [\n              0.0,\n              1.0\n            ]",
                                   "\"default\": 0.6,", "\"default\": 0.95,", "\"api_key\": \"\",",
                                   "\"modalities\": null,", "\"thinking_override\": null\n", "\"models\": {}\n"})
        EXPECT_NE(text.find(piece), std::string::npos) << piece;
    // Each provider key must appear after the previous one, so providers are written in sorted key
    // order.
    std::size_t at = 0;
    for (std::string_view key : {"\"deepseek\": {", "\"longcat\": {", "\"mimo\": {", "\"ollama\": {", "\"openai\": {"}) {
        std::size_t next = text.find(key);
        EXPECT_GT(next, at) << key;
        at = next;
    }

    ZoVaneConfig back = read_config(text);
    EXPECT_TRUE(back == config);
    EXPECT_EQ(write_config(back), text);
}

// The preset table holds five providers. Model keys list in sorted order, and one provider has no
// models at all.
TEST(ProviderPresets, HoldTheFiveProvidersAndTheirModels) {
    auto presets = preset_providers();
    EXPECT_EQ(keys_of(presets), (std::vector<std::string>{"deepseek", "longcat", "mimo", "ollama", "openai"}));
    auto model_keys = [&](const char* provider) {
        std::vector<std::string> out;
        for (const auto& [k, v] : presets.at(provider).models) out.push_back(k);
        return out;
    };
    EXPECT_EQ(model_keys("openai"), (std::vector<std::string>{"gpt-4-turbo", "gpt-4o", "gpt-4o-mini"}));
    EXPECT_EQ(model_keys("mimo"), (std::vector<std::string>{"mimo-v2-omni", "mimo-v2.5", "mimo-v2.5-pro"}));
    EXPECT_EQ(model_keys("deepseek"), (std::vector<std::string>{"deepseek-chat", "deepseek-reasoner",
                                                                "deepseek-v4-flash", "deepseek-v4-pro"}));
    EXPECT_EQ(model_keys("longcat").front(), "LongCat-2.0-Preview");
    EXPECT_EQ(model_keys("longcat").size(), 7u);
    EXPECT_TRUE(presets.at("ollama").models.empty());

    // Of that provider's seven models, all but one have an empty name, and thinking is set exactly
    // when the key contains "Thinking". None gives a limit, temperature, top_p, modalities or
    // pricing.
    int unnamed = 0;
    for (const auto& [key, rule] : presets.at("longcat").models) {
        unnamed += rule.name.empty();
        EXPECT_EQ(rule.thinking, key.find("Thinking") != std::string::npos) << key;
        EXPECT_FALSE(rule.limit || rule.temperature || rule.top_p || rule.modalities || rule.pricing) << key;
    }
    EXPECT_EQ(unnamed, 6);
    EXPECT_EQ(presets.at("mimo").models.at("mimo-v2.5-pro").name,
              "mimo-v2.5-pro \xE6\x9C\x80\xE5\xBC\xBA\xE6\x8E\xA8\xE7\x90\x86\xE6\xA8\xA1\xE5\x9E\x8B"
              "\xEF\xBC\x8C\xE9\x80\x82\xE5\x90\x88\xE5\xA4\x8D\xE6\x9D\x82\xE4\xBB\xBB\xE5\x8A\xA1");
    EXPECT_FALSE(presets.at("deepseek").models.at("deepseek-chat").thinking);
    EXPECT_EQ(presets.at("deepseek").models.at("deepseek-v4-pro").reasoning_effort, "max");
    EXPECT_EQ(presets.at("openai").models.at("gpt-4o").temperature->default_value, 0.7f);

    // No preset carries an api key, and no base_url ends in a slash.
    for (const auto& [key, spec] : presets) {
        EXPECT_TRUE(spec.api_key.empty()) << key;
        EXPECT_FALSE(spec.base_url.ends_with("/")) << key;
    }
    EXPECT_EQ(presets.at("ollama").base_url, "http://127.0.0.1:11434/v1");
    EXPECT_TRUE(presets.at("longcat").base_url.ends_with("/openai/v1"));
    EXPECT_TRUE(presets.at("mimo").base_url.ends_with("/v1"));
}

// preset_providers returns a new table on each call. Erasing a provider and clearing a model map
// in one result leaves the next call's table whole.
TEST(ProviderPresets, EveryCallBuildsAFreshTable) {
    auto first = preset_providers();
    first.erase("openai");
    first.at("deepseek").models.clear();
    auto second = preset_providers();
    EXPECT_EQ(second.count("openai"), 1u);
    EXPECT_EQ(second.at("deepseek").models.size(), 4u);
}
