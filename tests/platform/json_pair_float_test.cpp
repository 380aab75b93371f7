/*
 * Checks how std::pair<float, float> and float move between JSON text and values through the
 * codec: the exact messages for wrongly shaped input, how an integer is rounded to float, and
 * which values are refused as out of range. read_error_text turns a thrown Error into its message,
 * so each table case is a plain string comparison.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <utility>

#include "error.hpp"
#include "json/codec.hpp"
#include "json/tree.hpp"

namespace json = zovane::platform::json;
using zovane::platform::Error;

namespace {

using Pair = std::pair<float, float>;

// Gives the message of the Error that reading a Pair throws, or "no error" when the text reads, so
// a case that wrongly succeeds fails on the comparison instead of escaping the test.
std::string read_error_text(std::string_view text) {
    try {
        json::from_text<Pair>(text);
    } catch (const Error& e) {
        return e.message();
    }
    return "no error";
}

TEST(JsonPair, ReadsTwoElementsAndWritesThemBack) {
    Pair p = json::from_text<Pair>("[0, 2]");
    EXPECT_EQ(p.first, 0.0f);
    EXPECT_EQ(p.second, 2.0f);
    // A float with no fraction is written with ".0", so 0 and 2 become 0.0 and 2.0; the pretty
    // layout puts each element on its own line, indented by two spaces.
    EXPECT_EQ(json::to_text(p), "[0.0,2.0]");
    EXPECT_EQ(json::to_text(p, json::Layout::Pretty), "[\n  0.0,\n  2.0\n]");
}

TEST(JsonPair, RefusesOtherShapes) {
    struct Case {
        const char* text;
        const char* error;
    } cases[] = {
        {"[]", "invalid length 0, expected a tuple of size 2 at line 1 column 1"},
        {"[1]", "invalid length 1, expected a tuple of size 2 at line 1 column 2"},
        {"[1,2,3]", "trailing characters at line 1 column 6"},
        {"\"x\"", "invalid type: string \"x\", expected a tuple of size 2 at line 1 column 3"},
        {"null", "invalid type: null, expected a tuple of size 2 at line 1 column 4"},
        {"[\"a\"]", "invalid type: string \"a\", expected f32 at line 1 column 4"},
    };
    // The column is where reading stopped: for "[1,2,3]" the pair takes two elements and the third
    // is reported as trailing characters at column 6.
    for (const auto& c : cases) EXPECT_EQ(read_error_text(c.text), c.error) << c.text;
}

TEST(JsonPair, SurplusFromTreeNamesTheLength) {
    try {
        // A tree has no text positions, so the surplus is reported by its length with no line or
        // column.
        json::from_tree<Pair>(json::parse_tree("[1,2,3]"));
        FAIL();
    } catch (const Error& e) {
        EXPECT_EQ(e.message(), "invalid length 3, expected fewer elements in array");
    }
}

TEST(JsonFloat, IntegerRoundsOnceToNearestF32) {
    // 2^53 + 2^29 + 1: a double rounds it to a tie that a float then rounds down to 2^53.
    float f = json::from_text<float>("9007199791611905");
    EXPECT_EQ(f, 9007200328482816.0f);
    EXPECT_EQ(json::from_text<float>("-3"), -3.0f);
    // "-0" keeps its sign bit, which an equality test against 0.0f could not see.
    EXPECT_TRUE(std::signbit(json::from_text<float>("-0")));
}

TEST(JsonFloat, RefusesValuesBeyondTheType) {
    for (auto [text, error] : {std::pair{"1e39", "invalid value: floating point `1e39`, expected f32"},
                               std::pair{"1e400", "invalid value: floating point `1e400`, expected f32"}}) {
        try {
            json::from_text<float>(text);
            ADD_FAILURE() << text;
        } catch (const Error& e) {
            // Only the prefix is compared, so anything the message adds after "expected f32" does
            // not fail the case.
            EXPECT_EQ(e.message().substr(0, std::strlen(error)), error);
        }
    }
    // Underflow reads as zero rather than failing; 1e39 is too large only for float, while 1e400
    // is refused for double as well.
    EXPECT_EQ(json::from_text<float>("1e-50"), 0.0f);
    EXPECT_THROW(json::from_text<double>("1e400"), Error);
    EXPECT_EQ(json::from_text<double>("1e39"), 1e39);
}

}  // namespace
