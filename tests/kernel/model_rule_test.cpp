/*
 * Checks reading and writing ModelRule and its sub-records through the JSON text codec. It covers
 * defaults for missing keys, an array form that fills fields by position, exact error messages,
 * and float values that must survive a write and a read unchanged. The writer emits every field in
 * declared order, even when empty, and the reader skips keys it does not know.
 */
#include <gtest/gtest.h>

#include "json/codec.hpp"
#include "support/read_error.hpp"
#include "model/config/model_rule.hpp"

namespace json = zovane::platform::json;
using namespace zovane::kernel::model::config;
using zovane::test::read_error;
using zovane::test::read_error_bare;

namespace {

ModelRule rule_of(std::string_view text) { return json::from_text<ModelRule>(text); }
// Pretty layout puts each key on its own line, so golden strings show both key order and nulls.
std::string pretty(const ModelRule& rule) { return json::to_text(rule, json::Layout::Pretty); }

}  // namespace

// Optional fields are written as null rather than left out, so every key appears. They appear in
// the same order the array form fills them.
TEST(ModelRule, EmptyObjectTakesDefaultsAndWritesEveryKey) {
    ModelRule rule = rule_of("{}");
    EXPECT_TRUE(rule == ModelRule{});
    EXPECT_EQ(pretty(rule),
              "{\n"
              "  \"name\": \"\",\n"
              "  \"thinking\": false,\n"
              "  \"reasoning_effort\": null,\n"
              "  \"limit\": null,\n"
              "  \"temperature\": null,\n"
              "  \"top_p\": null,\n"
              "  \"modalities\": null,\n"
              "  \"pricing\": null\n"
              "}");
}

// A sub-record read from {} takes its defaults, so temperature's default is 0 with no range and no
// override. A limit given as [8192] fills its first field and leaves output at 0. The integer
// price 1 reads as a double and is written back as 1.0, and a missing modalities list is written
// as [].
TEST(ModelRule, SubRecordsTakeTheirDefaults) {
    ModelRule rule = rule_of(R"({"temperature": {}, "top_p": {"default": 0.5}, "limit": [8192],
                                 "modalities": {"input": ["text", "image"]}, "pricing": {"input_per_million": 1}})");
    ASSERT_TRUE(rule.temperature);
    EXPECT_EQ(rule.temperature->default_value, 0.0f);
    EXPECT_FALSE(rule.temperature->range);
    EXPECT_FALSE(rule.temperature->thinking_override);
    EXPECT_EQ(rule.top_p->default_value, 0.5f);
    EXPECT_TRUE(*rule.limit == (ModelLimit{8192, 0}));
    EXPECT_TRUE(*rule.modalities == (Modalities{{"text", "image"}, {}}));
    EXPECT_TRUE(*rule.pricing == (ModelPricing{1.0, 0.0}));
    EXPECT_EQ(json::to_text(*rule.pricing), R"({"input_per_million":1.0,"output_per_million":0.0})");
    EXPECT_EQ(json::to_text(*rule.modalities), R"({"input":["text","image"],"output":[]})");
    EXPECT_EQ(json::to_text(*rule.temperature), R"({"default":0.0,"range":null,"thinking_override":null})");
}

// Array elements fill name and then thinking, and the missing rest keep their defaults; [] equals
// a default rule.
TEST(ModelRule, ArrayFormFillsFieldsInOrder) {
    ModelRule rule = rule_of(R"(["m", true])");
    EXPECT_EQ(rule.name, "m");
    EXPECT_TRUE(rule.thinking);
    EXPECT_FALSE(rule.reasoning_effort || rule.limit || rule.temperature || rule.top_p || rule.modalities || rule.pricing);
    EXPECT_TRUE(rule_of("[]") == ModelRule{});
    EXPECT_TRUE(*rule_of(R"({"limit": [128000, 8192]})").limit == (ModelLimit{128000, 8192}));
}

// The range [2, 0] is kept as written: it is neither reordered nor checked against the default of
// 3.
TEST(ModelRule, RangesReadAsPairsAndKeepTheirValues) {
    ModelRule rule = rule_of(R"({"temperature": {"default": 3, "range": [2, 0]}, "top_p": {"range": null}})");
    EXPECT_EQ(rule.temperature->range, (FloatRange{2.0f, 0.0f}));
    EXPECT_EQ(rule.temperature->default_value, 3.0f);
    EXPECT_FALSE(rule.top_p->range);
    EXPECT_EQ(json::to_text(*rule.temperature), R"({"default":3.0,"range":[2.0,0.0],"thinking_override":null})");
}

TEST(ModelRule, Float32ValuesWriteInTheirOwnShortestForm) {
    ModelRule rule = rule_of(R"({"temperature": {"default": 0.95, "thinking_override": 0.6, "range": [1e-7, 1.5e13]}})");
    std::string text = json::to_text(*rule.temperature);
    EXPECT_EQ(text, R"({"default":0.95,"range":[1e-7,1.5e+13],"thinking_override":0.6})");
    EXPECT_TRUE(json::from_text<TemperatureRule>(text) == *rule.temperature);
    EXPECT_EQ(json::from_text<TemperatureRule>(text).default_value, 0.95f);
}

// Nulls are refused for strings, booleans and lists. A repeated key is refused even when its first
// value was null. Integer limits refuse floats such as 128000.0 and anything outside
// 0..4294967295, so 2^32 fails. A range needs exactly two values. 1e39 is a valid double but
// exceeds float32's largest finite value of about 3.4e38, while 1e400 exceeds even a double.
// Arrays longer than the record end as trailing characters, so the array form takes at most eight
// elements.
TEST(ModelRule, RefusesBadValues) {
    struct Case {
        const char* text;
        const char* error;
    } cases[] = {
        {"null", "invalid type: null, expected struct ModelRule"},
        {"\"m\"", "invalid type: string \"m\", expected struct ModelRule"},
        {R"({"name": null})", "invalid type: null, expected a string"},
        {R"({"thinking": "true"})", "invalid type: string \"true\", expected a boolean"},
        {R"({"thinking": null})", "invalid type: null, expected a boolean"},
        {R"({"reasoning_effort": null, "reasoning_effort": "high"})", "duplicate field `reasoning_effort`"},
        {R"({"limit": 5})", "invalid type: integer `5`, expected struct ModelLimit"},
        {R"({"limit": {"context": 128000.0}})", "invalid type: floating point `128000.0`, expected u32"},
        {R"({"limit": {"context": -1}})", "invalid value: integer `-1`, expected u32"},
        {R"({"limit": {"context": 4294967296}})", "invalid value: integer `4294967296`, expected u32"},
        {R"({"limit": {"output": "1"}})", "invalid type: string \"1\", expected u32"},
        {R"({"limit": [1, 2, 3]})", "trailing characters"},
        {R"({"temperature": {"range": [1]}})", "invalid length 1, expected a tuple of size 2"},
        {R"({"temperature": {"range": []}})", "invalid length 0, expected a tuple of size 2"},
        {R"({"temperature": {"range": [0, 1, 2]}})", "trailing characters"},
        {R"({"temperature": {"range": "0-1"}})", "invalid type: string \"0-1\", expected a tuple of size 2"},
        {R"({"temperature": {"default": "0.5"}})", "invalid type: string \"0.5\", expected f32"},
        {R"({"temperature": {"default": 1e39}})", "invalid value: floating point `1e39`, expected f32"},
        {R"({"top_p": {"range": [0, 1e400]}})", "invalid value: floating point `1e400`, expected f32"},
        {R"({"pricing": {"input_per_million": 1e400}})", "invalid value: floating point `1e400`, expected f64"},
        {R"({"modalities": {"input": ["text", 1]}})", "invalid type: integer `1`, expected a string"},
        {R"({"modalities": {"output": null}})", "invalid type: null, expected a sequence"},
        {R"(["m", true, null, null, null, null, null, null, 1])", "trailing characters"},
    };
    // read_error_bare gives the message without the position that read_error appends.
    for (const auto& c : cases) EXPECT_EQ(read_error_bare<ModelRule>(c.text), c.error) << c.text;
}

TEST(ModelRule, ErrorsNameLineAndColumn) {
    EXPECT_EQ(read_error<ModelRule>("{\n  \"limit\": {\"context\": -1}\n}"),
              "invalid value: integer `-1`, expected u32 at line 2 column 25");
}

// Keys match case-sensitively, so "Name": 5 is an unknown key and is skipped rather than failing
// as a type error. Unknown nested values are skipped whole.
TEST(ModelRule, UnknownKeysAreSkippedAndNotWrittenBack) {
    ModelRule rule = rule_of(R"({"max_tokens": {"a": [1, {"b": null}]}, "name": "x", "Name": 5})");
    EXPECT_EQ(rule.name, "x");
    EXPECT_EQ(pretty(rule).find("max_tokens"), std::string::npos);
}

// The values tested are float32's largest finite value and smallest subnormal, double's largest
// value and smallest subnormal, and negative zero. Because -0.0f compares equal to 0.0f, the sign
// is checked separately with signbit.
TEST(ModelRule, LargestFiniteFloatsSurviveAWriteAndRead) {
    ModelRule rule;
    rule.temperature = TemperatureRule{3.4028235e38f, FloatRange{-3.4028235e38f, 1e-45f}, -0.0f};
    rule.pricing = ModelPricing{1.7976931348623157e308, 5e-324};
    ModelRule back = rule_of(pretty(rule));
    EXPECT_TRUE(back == rule);
    EXPECT_TRUE(std::signbit(*back.temperature->thinking_override));
}
