/*
 * Checks the tree reader's error messages with their line and column, its nesting limit, that very
 * deep input is refused without exhausting the stack, how repeated keys and escapes end up in the
 * tree, and which kind each number is kept as.
 */
#include <gtest/gtest.h>

#include "error.hpp"
#include "json/tree.hpp"

using zovane::platform::Error;
using namespace zovane::platform::json;

namespace {

// Returns an empty string when the text reads, so a case that wrongly succeeds shows up as a
// mismatch against the expected message.
std::string error_of(std::string_view text) {
    try {
        parse_tree(text);
    } catch (const Error& e) {
        return e.what();
    }
    return "";
}

}  // namespace

TEST(JsonReader, SyntaxErrorsNameLineAndColumn) {
    struct Case {
        std::string_view text, error;
    } cases[] = {
        {"", "EOF while parsing a value at line 1 column 0"},
        {"[1,]", "trailing comma at line 1 column 4"},
        {"{\"a\":1}\n x", "trailing characters at line 2 column 2"},
        {"{\"a\"\n:", "EOF while parsing a value at line 2 column 1"},
        {"[\"\\q\"]", "invalid escape at line 1 column 4"},
        {"{1:2}", "key must be a string at line 1 column 2"},
        {"[\"\\ud800\"]", "unexpected end of hex escape at line 1 column 9"},
        {"[01]", "expected `,` or `]` at line 1 column 3"},
    };
    // The empty input reports column 0 because no character was read.
    for (const auto& c : cases) EXPECT_EQ(error_of(c.text), c.error) << c.text;
}

TEST(JsonReader, NestingLimitIsOneHundredTwentySevenLevels) {
    std::string ok = std::string(127, '[') + std::string(127, ']');
    EXPECT_NO_THROW(parse_tree(ok));
    std::string deep = std::string(128, '[') + std::string(128, ']');
    // The 128th '[' is the first one past the limit, so the error points at column 128.
    EXPECT_EQ(error_of(deep), "recursion limit exceeded at line 1 column 128");
}

TEST(JsonReader, DeepInputDoesNotExhaustTheStack) {
    std::string deep(100000, '[');
    // 100000 unclosed brackets must still produce some error rather than crash.
    EXPECT_NE(error_of(deep), "");
    // Parsed whole, then refused by the limit, without recursion.
    std::string closed = std::string(100000, '[') + std::string(100000, ']');
    EXPECT_NE(error_of(closed).find("recursion limit exceeded"), std::string::npos);
}

TEST(JsonReader, TreeKeepsLastOfRepeatedKeysAndDecodesEscapes) {
    Tree t = parse_tree(R"({"a":1,"b":"\u00e9\ud83d\ude00\n","a":2})");
    // Of the two "a" entries the later value, 2, is the one kept.
    EXPECT_EQ(t["a"], 2);
    EXPECT_EQ(t["b"], "\xc3\xa9\xf0\x9f\x98\x80\n");
}

TEST(JsonReader, NumbersInTrees) {
    Tree t = parse_tree("[0,-1,18446744073709551615,1.5,1e2,123e-99999]");
    // Non-negative integers are unsigned and negative ones integer; 1e2 is a float although its
    // value is integral, 123e-99999 underflows to 0.0, and 1e400 is refused.
    EXPECT_TRUE(t[0].is_number_unsigned());
    EXPECT_TRUE(t[1].is_number_integer());
    EXPECT_EQ(t[2].get<std::uint64_t>(), UINT64_MAX);
    EXPECT_TRUE(t[3].is_number_float());
    EXPECT_TRUE(t[4].is_number_float());
    EXPECT_EQ(t[5].get<double>(), 0.0);
    EXPECT_EQ(error_of("[1e400]"), "number out of range at line 1 column 6");
}
