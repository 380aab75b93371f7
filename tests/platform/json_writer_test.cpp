/*
 * Checks the writer: how floats are formatted, which characters strings escape, the pretty and
 * compact layouts, and how ill-formed UTF-8 in strings is replaced so that the output is always
 * valid and reads back. Every case compares exact text.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "json/tree.hpp"
#include "text.hpp"

using namespace zovane::platform::json;

TEST(JsonWriter, FloatForms) {
    struct F32 {
        float v;
        std::string_view text;
    } f32[] = {
        {0.95f, "0.95"}, {1.0f, "1.0"}, {0.0f, "0.0"}, {-0.0f, "-0.0"}, {1e-6f, "0.000001"},
        {1e-7f, "1e-7"}, {1e12f, "1000000000000.0"}, {1.5e13f, "1.5e+13"}, {0.6f, "0.6"},
        {3.4e38f, "3.4e+38"}, {-2.5f, "-2.5"}, {123.456f, "123.456"}, {1.1f, "1.1"},
    };
    // The cases fix the switch points for f32: 1e-6 is still written in full and 1e-7 with an
    // exponent, 1e12 in full and 1.5e13 with an exponent that carries an explicit plus sign.
    for (const auto& c : f32) EXPECT_EQ(format_f32(c.v), c.text) << c.text;

    struct F64 {
        double v;
        std::string_view text;
    } f64[] = {
        {0.00001, "0.00001"}, {1e-6, "1e-6"}, {1e15, "1000000000000000.0"}, {1e16, "1e+16"},
        {0.27, "0.27"},       {0.1 + 0.2, "0.30000000000000004"},         {-1e-300, "-1e-300"},
    };
    // For f64 the bounds differ: 0.00001 in full but 1e-6 with an exponent, 1e15 in full but 1e16
    // with one; 0.1 + 0.2 shows every digit needed to tell it from 0.3.
    for (const auto& c : f64) EXPECT_EQ(format_f64(c.v), c.text) << c.text;

    // NaN and the infinities have no JSON form and are written as null.
    EXPECT_EQ(format_f32(std::numeric_limits<float>::quiet_NaN()), "null");
    EXPECT_EQ(format_f64(-std::numeric_limits<double>::infinity()), "null");
}

TEST(JsonWriter, EscapesOnlyWhatJsonRequires) {
    std::string out;
    append_escaped(out, std::string_view("\"\\/\b\f\n\r\t\x01\x1f\x7f\xe4\xb8\xad", 14));
    // Only the quote, the backslash and control characters below 0x20 are escaped; the slash, 0x7f
    // and multibyte bytes pass through unchanged, and the result is wrapped in quotes.
    EXPECT_EQ(out, "\"\\\"\\\\/\\b\\f\\n\\r\\t\\u0001\\u001f\x7f\xe4\xb8\xad\"");
}

TEST(JsonWriter, PrettyLayout) {
    Tree t = parse_tree(R"({"b":[1,{}],"a":{"x":[]},"c":null})");
    // Pretty layout indents two spaces per level, writes ": " after keys and keeps empty
    // containers as [] and {}; both layouts sort keys.
    EXPECT_EQ(dump(t, Layout::Pretty),
              "{\n  \"a\": {\n    \"x\": []\n  },\n  \"b\": [\n    1,\n    {}\n  ],\n  \"c\": null\n}");
    EXPECT_EQ(dump(t), R"({"a":{"x":[]},"b":[1,{}],"c":null})");
}

TEST(JsonWriter, TreeNumbersKeepTheirKind) {
    // Integers are written without a fraction, an integral float keeps its ".0", and the largest
    // uint64 is written exactly.
    EXPECT_EQ(dump(parse_tree("[1,-2,1.0,2.5e-8,18446744073709551615]")), "[1,-2,1.0,2.5e-8,18446744073709551615]");
}

TEST(JsonWriter, IllFormedUtf8IsWrittenAsReplacementCharacters) {
    const std::string fffd = "\xEF\xBF\xBD";
    struct Case {
        std::string in;
        std::string written;  // between the quotes
    } cases[] = {
        {"\xff", fffd},
        {"a\xe4\xb8", "a" + fffd},                      // cut at the end: one for the whole start
        {"\xe4\xb8z\xe4\xb8\xad", fffd + "z\xe4\xb8\xad"},  // cut inside, a whole one after
        {"\xc0\xaf", fffd + fffd},                      // overlong
        {"\xed\xa0\x80", fffd + fffd + fffd},           // encoded surrogate
        {"\xf4\x90\x80\x80", fffd + fffd + fffd + fffd},  // past U+10FFFF
        {"\x80\n\xf0\x9f\x98\x80\"", fffd + "\\n\xf0\x9f\x98\x80\\\""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.in);
        std::string out;
        append_escaped(out, c.in);
        EXPECT_EQ(out, "\"" + c.written + "\"");
        EXPECT_TRUE(zovane::platform::text::is_valid_utf8(out));
        // The written text must be valid UTF-8 and must read back as the same string that
        // text::lossy_utf8 makes of the input, so the writer and that function replace bytes the
        // same way.
        EXPECT_EQ(parse_tree(out), Tree(zovane::platform::text::lossy_utf8(c.in)));
    }
}

TEST(JsonWriter, TreesWithIllFormedTextReadBack) {
    Tree t = Tree::object();
    // Ill-formed bytes in keys are replaced as well as those in values.
    t["\xffkey"] = Tree::array({"\xff", "ok\xe4\xb8"});
    std::string text = dump(t);
    EXPECT_EQ(text, "{\"\xEF\xBF\xBDkey\":[\"\xEF\xBF\xBD\",\"ok\xEF\xBF\xBD\"]}");
    // Both layouts read back to the same tree.
    EXPECT_EQ(parse_tree(text), parse_tree(dump(t, Layout::Pretty)));
}
