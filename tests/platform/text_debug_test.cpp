/*
 * Checks that debug_quote wraps text in double quotes and escapes quotes, backslashes, named
 * control characters, NUL and other control bytes, keeps printable Unicode and replaces invalid
 * bytes with U+FFFD, and that debug_list joins quoted items inside brackets.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "text.hpp"

using zovane::platform::text::debug_list;
using zovane::platform::text::debug_quote;

TEST(TextDebug, QuotesAndEscapesLikeADiagnostic) {
    struct Case {
        std::string in, out;
    };
    for (const Case& c : std::vector<Case>{
             {"plain", "\"plain\""},
             {"a\"b\\c", "\"a\\\"b\\\\c\""},
             {"t\tr\rn\n", "\"t\\tr\\rn\\n\""},
             {std::string("nul\0", 4), "\"nul\\0\""},
             {"\x01\x7f", "\"\\u{1}\\u{7f}\""},
             {"中文 é", "\"中文 é\""},
             {"bad\xff", "\"bad\uFFFD\""},
         })
        EXPECT_EQ(debug_quote(c.in), c.out) << c.in;
    EXPECT_EQ(debug_list({}), "[]");
    EXPECT_EQ(debug_list({"a", "b c"}), "[\"a\", \"b c\"]");
}
