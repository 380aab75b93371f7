// The strict reader against the JSONTestSuite parsing cases: every y_ case reads, every n_ case
// is refused, and each implementation-defined i_ case has the outcome listed below.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "error.hpp"
#include "json/tree.hpp"

namespace fs = std::filesystem;
using zovane::platform::Error;
using zovane::platform::json::parse_tree;

namespace {

std::string slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

bool reads(const std::string& text) {
    try {
        parse_tree(text);
        return true;
    } catch (const Error&) {
        return false;
    }
}

// true: read; false: refused.
const std::map<std::string, bool> implementation_defined = {
    // Overflow to infinity is refused; underflow reads as zero; integers beyond 64 bits read as floats.
    {"i_number_double_huge_neg_exp.json", true},
    {"i_number_huge_exp.json", false},
    {"i_number_neg_int_huge_exp.json", false},
    {"i_number_pos_double_huge_exp.json", false},
    {"i_number_real_neg_overflow.json", false},
    {"i_number_real_pos_overflow.json", false},
    {"i_number_real_underflow.json", true},
    {"i_number_too_big_neg_int.json", true},
    {"i_number_too_big_pos_int.json", true},
    {"i_number_very_big_negative_int.json", true},
    // Lone surrogate escapes and ill-formed UTF-8 are refused: every string read is valid UTF-8.
    {"i_object_key_lone_2nd_surrogate.json", false},
    {"i_string_1st_surrogate_but_2nd_missing.json", false},
    {"i_string_1st_valid_surrogate_2nd_invalid.json", false},
    {"i_string_UTF-16LE_with_BOM.json", false},
    {"i_string_UTF-8_invalid_sequence.json", false},
    {"i_string_UTF8_surrogate_U+D800.json", false},
    {"i_string_incomplete_surrogate_and_escape_valid.json", false},
    {"i_string_incomplete_surrogate_pair.json", false},
    {"i_string_incomplete_surrogates_escape_valid.json", false},
    {"i_string_invalid_lonely_surrogate.json", false},
    {"i_string_invalid_surrogate.json", false},
    {"i_string_invalid_utf-8.json", false},
    {"i_string_inverted_surrogates_U+1D11E.json", false},
    {"i_string_iso_latin_1.json", false},
    {"i_string_lone_second_surrogate.json", false},
    {"i_string_lone_utf8_continuation_byte.json", false},
    {"i_string_not_in_unicode_range.json", false},
    {"i_string_overlong_sequence_2_bytes.json", false},
    {"i_string_overlong_sequence_6_bytes.json", false},
    {"i_string_overlong_sequence_6_bytes_null.json", false},
    {"i_string_truncated-utf-8.json", false},
    {"i_string_utf16BE_no_BOM.json", false},
    {"i_string_utf16LE_no_BOM.json", false},
    // 500 levels exceed the nesting limit of 127.
    {"i_structure_500_nested_arrays.json", false},
    // A byte order mark is not whitespace.
    {"i_structure_UTF-8_BOM_empty_object.json", false},
};

}  // namespace

TEST(JsonConformance, EveryCaseHasItsOutcome) {
    fs::path dir = fs::path(ZOVANE_TEST_DATA) / "JSONTestSuite" / "test_parsing";
    int seen = 0;
    for (const auto& entry : fs::directory_iterator(dir)) {
        std::string name = entry.path().filename().string();
        bool ok = reads(slurp(entry.path()));
        ++seen;
        switch (name[0]) {
            case 'y': EXPECT_TRUE(ok) << name << " must read"; break;
            case 'n': EXPECT_FALSE(ok) << name << " must be refused"; break;
            case 'i': {
                auto it = implementation_defined.find(name);
                ASSERT_NE(it, implementation_defined.end()) << name << " has no listed outcome";
                EXPECT_EQ(ok, it->second) << name;
                break;
            }
            default: ADD_FAILURE() << "unexpected file " << name;
        }
    }
    EXPECT_GT(seen, 300);
}
