/*
 * Exercises UTF-8 handling: validation, lossy repair with one U+FFFD per maximal subpart, encoding
 * and decoding single code points, and counting, taking and byte-cutting by character. Further
 * tests cover the White_Space set with trimming, word and line splitting, full and ASCII-only case
 * mapping, locating the first bad sequence, bounded number parsing and decoding named charsets.
 * Most tests are tables of inputs and expected outputs. R holds the encoded replacement character
 * so that expectations can be built by concatenation.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "text.hpp"

using namespace zovane::platform::text;

namespace {

const std::string R = "\xEF\xBF\xBD";  // U+FFFD

struct Utf8Case {
    const char* name;
    std::string bytes;
};

}  // namespace

// Valid input must pass validation and come back byte for byte from lossy_utf8, including the
// first and last code point of each length and both sides of the surrogate gap.
TEST(TextUtf8, AcceptsWellFormedSequences) {
    const std::vector<Utf8Case> cases = {
        {"empty", ""},
        {"ascii", "plain ascii ~\x7F"},
        {"nul", std::string("a\0b", 3)},
        {"U+0080", "\xC2\x80"},
        {"U+07FF", "\xDF\xBF"},
        {"U+0800", "\xE0\xA0\x80"},
        {"U+D7FF", "\xED\x9F\xBF"},
        {"U+E000", "\xEE\x80\x80"},
        {"U+FFFD", "\xEF\xBF\xBD"},
        {"U+FFFF", "\xEF\xBF\xBF"},
        {"U+10000", "\xF0\x90\x80\x80"},
        {"U+10FFFF", "\xF4\x8F\xBF\xBF"},
        {"chinese", "中文模型"},
        {"emoji", "ok 😀👍🏽"},
    };
    for (const auto& c : cases) {
        EXPECT_TRUE(is_valid_utf8(c.bytes)) << c.name;
        EXPECT_EQ(lossy_utf8(c.bytes), c.bytes) << c.name;
    }
}

// Each case breaks one rule: an overlong form, an encoded surrogate, a value above U+10FFFF, an
// impossible lead byte, a continuation without a lead, or a sequence cut short by the end or by
// another byte.
TEST(TextUtf8, RefusesIllFormedSequences) {
    const std::vector<Utf8Case> cases = {
        {"overlong NUL", "\xC0\x80"},
        {"overlong 2-byte", "\xC1\xBF"},
        {"overlong 3-byte", "\xE0\x80\x80"},
        {"overlong 3-byte top", "\xE0\x9F\xBF"},
        {"overlong 4-byte", "\xF0\x8F\xBF\xBF"},
        {"high surrogate", "\xED\xA0\x80"},
        {"low surrogate", "\xED\xBF\xBF"},
        {"past U+10FFFF", "\xF4\x90\x80\x80"},
        {"lead F5", "\xF5\x80\x80\x80"},
        {"byte FF", "\xFF"},
        {"lone continuation", "a\x80"},
        {"truncated 2-byte at end", "a\xC3"},
        {"truncated 3-byte", "\xE4\xB8"},
        {"truncated 4-byte", "\xF0\x9F\x98"},
        {"lead then ascii", "\xC3" "a"},
        {"valid then stray", "中\xAD"},
    };
    for (const auto& c : cases) EXPECT_FALSE(is_valid_utf8(c.bytes)) << c.name;
}

// A valid but unfinished prefix becomes one U+FFFD, while a byte that can never follow its lead
// ends the subpart at once: E4 B8 before E6 is one replacement and E6 96 87 then decodes, but 80
// cannot follow E0, so E0 80 80 gives three.
TEST(TextUtf8, LossyReplacesMaximalSubparts) {
    struct Case {
        std::string in;
        std::string out;
    };
    const std::vector<Case> cases = {
        // The standard's own example: a truncated lead and its continuations form one subpart.
        {"\x61\xF1\x80\x80\xE1\x80\xC2\x62\x80\x63\x80\xBF\x64", "a" + R + R + R + "b" + R + "c" + R + R + "d"},
        {"\xC0\x80", R + R},
        {"\xE0\x80\x80", R + R + R},
        {"\xED\xA0\x80", R + R + R},
        {"\xF4\x90\x80\x80", R + R + R + R},
        {"\xF0\x9F\x98", R},
        {"\xF0\x9F\x98" "a", R + "a"},
        {"\xE4\xB8\xE6\x96\x87", R + "文"},
        {"\xFF\xFE", R + R},
        {"ok\x80", "ok" + R},
        {"\xF0\x9F\x98\x80\xF0", "😀" + R},
    };
    for (const auto& c : cases) {
        const std::string out = lossy_utf8(c.in);
        EXPECT_EQ(out, c.out) << testing::PrintToString(c.in);
        EXPECT_TRUE(is_valid_utf8(out));
    }
}

// Encodes code points at each length boundary and decodes them with next_char, which must advance
// pos exactly to the end.
TEST(TextUtf8, NextCharAndAppendRoundTrip) {
    const std::u32string points = {U'a', 0x7F, 0x80, 0x7FF, 0x800, 0xD7FF, 0xE000, 0xFFFF, 0x10000, 0x1F600, 0x10FFFF};
    std::string encoded;
    for (char32_t c : points) append_utf8(encoded, c);
    EXPECT_TRUE(is_valid_utf8(encoded));
    std::size_t pos = 0;
    std::u32string decoded;
    while (pos < encoded.size()) decoded.push_back(next_char(encoded, pos));
    EXPECT_EQ(pos, encoded.size());
    EXPECT_EQ(decoded, points);

    // append_utf8 writes U+FFFD for a surrogate and for a value above U+10FFFF instead of encoding
    // them.
    std::string bad;
    append_utf8(bad, 0xD800);
    append_utf8(bad, 0x110000);
    EXPECT_EQ(bad, R + R);

    // next_char consumes the unfinished two-byte prefix as one U+FFFD and stops before 'a', so pos
    // lands at 2 and the next call reads the letter.
    const std::string ill = "\xE4\xB8" "a";
    pos = 0;
    EXPECT_EQ(next_char(ill, pos), U'\uFFFD');
    EXPECT_EQ(pos, 2u);
    EXPECT_EQ(next_char(ill, pos), U'a');
}

// An unfinished prefix counts as one character, so E4 B8 followed by 'a' counts 2.
TEST(TextChars, CountsTakesAndTruncatesByCharacter) {
    const std::string s = "中文😀a";  // 3 + 3 + 4 + 1 bytes
    EXPECT_EQ(char_count(""), 0u);
    EXPECT_EQ(char_count(s), 4u);
    EXPECT_EQ(char_count("\xE4\xB8" "a"), 2u);

    EXPECT_EQ(take_chars(s, 0), "");
    EXPECT_EQ(take_chars(s, 1), "中");
    EXPECT_EQ(take_chars(s, 3), "中文😀");
    EXPECT_EQ(take_chars(s, 4), s);
    EXPECT_EQ(take_chars(s, 99), s);

    // The mark is added only when characters are dropped and does not count against the limit:
    // limit 3 keeps three characters and then appends it.
    EXPECT_EQ(truncate_chars(s, 4, "…"), s);  // exactly at the limit: no mark
    EXPECT_EQ(truncate_chars(s, 99, "…"), s);
    EXPECT_EQ(truncate_chars(s, 3, "…"), "中文😀…");
    EXPECT_EQ(truncate_chars(s, 0, "..."), "...");
    EXPECT_EQ(truncate_chars("", 0, "..."), "");
}

// Limits 2 and 3 fall inside the three bytes of 中, so the cut backs off to byte 1; limits 5 to 7
// fall inside the emoji in the same way.
TEST(TextChars, CutBytesStopsAtCharacterBoundary) {
    const std::string s = "a中😀b";  // boundaries at 0, 1, 4, 8, 9
    const std::vector<std::pair<std::size_t, std::string>> cases = {
        {0, ""}, {1, "a"}, {2, "a"}, {3, "a"}, {4, "a中"}, {5, "a中"}, {7, "a中"}, {8, "a中😀"}, {9, s}, {50, s},
    };
    for (const auto& [limit, want] : cases) EXPECT_EQ(cut_bytes(s, limit), want) << limit;
}

// For every limit from 0 to one past the length, the cut is a prefix within the limit, and
// repairing both halves separately equals repairing the whole, so no character or maximal subpart
// is split.
TEST(TextChars, CutBytesNeverSplitsACharacter) {
    const std::vector<std::string> texts = {"中文模型名称", "😀👍🏽🇨🇳", "aé中😀", "x\xC3\xA9\x80\x80\x80\x80y"};
    for (const auto& t : texts) {
        for (std::size_t limit = 0; limit <= t.size() + 1; ++limit) {
            const std::string_view cut = cut_bytes(t, limit);
            ASSERT_LE(cut.size(), limit);
            ASSERT_EQ(t.compare(0, cut.size(), cut), 0);
            EXPECT_EQ(lossy_utf8(cut) + lossy_utf8(std::string_view(t).substr(cut.size())), lossy_utf8(t))
                << "cut " << limit << " of " << testing::PrintToString(t);
            // The longest such prefix: the next character would not fit.
            if (cut.size() < t.size()) {
                // Reads one more character from the cut point; its end must lie past the limit,
                // otherwise a longer prefix would have fit.
                std::size_t pos = cut.size();
                next_char(t, pos);
                EXPECT_GT(pos, limit) << "cut " << limit << " of " << testing::PrintToString(t);
            }
        }
    }
    // Stray continuation bytes are characters of their own.
    EXPECT_EQ(cut_bytes("a\x80\x80\x80\x80" "b", 3), "a\x80\x80");
}

// Tests every code point up to U+10FFFF; a total of 25 that matches the listed set rules out any
// other code point counting as white space.
TEST(TextWhiteSpace, MatchesTheWhiteSpaceProperty) {
    const std::vector<char32_t> white = {0x09, 0x0A, 0x0B, 0x0C, 0x0D, 0x20, 0x85, 0xA0, 0x1680,
                                         0x2000, 0x2001, 0x2002, 0x2003, 0x2004, 0x2005, 0x2006, 0x2007,
                                         0x2008, 0x2009, 0x200A, 0x2028, 0x2029, 0x202F, 0x205F, 0x3000};
    int count = 0;
    for (char32_t c = 0; c <= 0x10FFFF; ++c) {
        if (is_white_space(c)) ++count;
    }
    EXPECT_EQ(count, 25);
    for (char32_t c : white) EXPECT_TRUE(is_white_space(c)) << std::hex << static_cast<unsigned>(c);
    // Look-alikes that are not White_Space: zero-width space and joiners, the BOM, the Mongolian
    // vowel separator, information separators, soft hyphen.
    for (char32_t c : {0x200B, 0x200C, 0x200D, 0x2060, 0xFEFF, 0x180E, 0x1C, 0x1F, 0x08, 0xAD, 0x0}) {
        EXPECT_FALSE(is_white_space(c)) << std::hex << static_cast<unsigned>(c);
    }
}

// Only White_Space code points are trimmed: the zero-width space U+200B and a stray continuation
// byte stay in place.
TEST(TextWhiteSpace, TrimsUnicodeWhiteSpace) {
    struct Case {
        std::string in, both, start, end;
    };
    const std::vector<Case> cases = {
        {"", "", "", ""},
        {" \t\r\n", "", "", ""},
        {"  hi  ", "hi", "hi  ", "  hi"},
        {"\u3000模型\u3000", "模型", "模型\u3000", "\u3000模型"},
        {"\u00A0\u2028x y\u205F\u0085", "x y", "x y\u205F\u0085", "\u00A0\u2028x y"},
        {"\u200Bword\u200B", "\u200Bword\u200B", "\u200Bword\u200B", "\u200Bword\u200B"},
        {" 中", "中", "中", " 中"},
        {" \x80 ", "\x80", "\x80 ", " \x80"},
        {"a \xE3\x80", "a \xE3\x80", "a \xE3\x80", "a \xE3\x80"},  // a cut U+3000 is not white space
    };
    for (const auto& c : cases) {
        const auto shown = testing::PrintToString(c.in);
        EXPECT_EQ(trim(c.in), c.both) << shown;
        EXPECT_EQ(trim_start(c.in), c.start) << shown;
        EXPECT_EQ(trim_end(c.in), c.end) << shown;
    }
}

// Words are views into the input, and a run of any White_Space, including U+3000, U+00A0 or
// U+2029, is one separator.
TEST(TextWhiteSpace, SplitsOnRunsOfWhiteSpace) {
    using Words = std::vector<std::string_view>;
    EXPECT_EQ(split_whitespace(""), Words{});
    EXPECT_EQ(split_whitespace(" \t\u3000 "), Words{});
    EXPECT_EQ(split_whitespace("one"), Words{"one"});
    EXPECT_EQ(split_whitespace("  DeepSeek  V3\tchat\n"), (Words{"DeepSeek", "V3", "chat"}));
    EXPECT_EQ(split_whitespace("中文\u3000模型\u00A0名\u2029x"), (Words{"中文", "模型", "名", "x"}));
    EXPECT_EQ(split_whitespace("a\u200Bb c"), (Words{"a\u200Bb", "c"}));
}

// A final line feed ends the last line instead of starting an empty one, and only a carriage
// return directly before a line feed is dropped, so "a" plus CR, CR, LF keeps one CR.
TEST(TextLines, SplitsAtLineFeedsDroppingTheCarriageReturnBeforeThem) {
    using Lines = std::vector<std::string_view>;
    const struct {
        std::string_view in;
        Lines lines;
    } cases[] = {
        {"", {}},
        {"\n", {""}},
        {"a", {"a"}},
        {"a\n", {"a"}},
        {"a\r\nb\nc", {"a", "b", "c"}},
        {"x\n\n", {"x", ""}},
        {"\r\n\r\n", {"", ""}},
        {"a\rb\r", {"a\rb\r"}},
        {"a\r\r\n", {"a\r"}},
    };
    for (const auto& c : cases) EXPECT_EQ(split_lines(c.in), c.lines) << testing::PrintToString(c.in);
}

// Mappings can change length: U+0130 lowers to two code points, ß uppercases to SS and U+FB01 to
// FI, and titlecase U+01C5 has separate lower and upper forms.
TEST(TextCase, MapsFullUnicodeCase) {
    struct Case {
        std::string in, lower, upper;
    };
    const std::vector<Case> cases = {
        {"", "", ""},
        {"MiMo-V2.5-Pro", "mimo-v2.5-pro", "MIMO-V2.5-PRO"},
        {"gpt-4o", "gpt-4o", "GPT-4O"},
        {"\u0130", "i\u0307", "\u0130"},          // dotted capital I: two code points lower
        {"M\u0130MO", "mi\u0307mo", "M\u0130MO"},  // so it no longer begins with "mimo"
        {"\u212A", "k", "\u212A"},                 // Kelvin sign
        {"i", "i", "I"},                           // root locale: no Turkish dotted I
        {"straße", "straße", "STRASSE"},
        {"\uFB01x", "\uFB01x", "FIX"},
        {"ÀÉÎ", "àéî", "ÀÉÎ"},
        {"\u01C5", "\u01C6", "\u01C4"},
        {"中文模型", "中文模型", "中文模型"},
        {"Ωmega😀", "ωmega😀", "ΩMEGA😀"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(to_lower(c.in), c.lower) << c.in;
        EXPECT_EQ(to_upper(c.in), c.upper) << c.in;
    }
}

// A capital sigma lowers by position: it takes the final form at the end of a word after a cased
// letter, but a lone sigma or one followed by a letter does not.
TEST(TextCase, LowersSigmaByContext) {
    EXPECT_EQ(to_lower("ΟΔΟΣ"), "οδος");
    EXPECT_EQ(to_lower("ΟΔΟΣ ΣΟΦΟΣ."), "οδος σοφος.");
    EXPECT_EQ(to_lower("Σ"), "σ");     // no cased letter before it: not final
    EXPECT_EQ(to_lower("ΑΣΑ"), "ασα");  // followed by a letter: not final
    EXPECT_EQ(to_upper("οδος"), "ΟΔΟΣ");
}

// U+0390 is 2 bytes but uppercases to three code points in 6 bytes, so 400 input bytes become
// 1200; the leading "a" shifts every character by one byte.
TEST(TextCase, AMappingThreeTimesLongerThanItsTextIsWhole) {
    std::string in, upper;
    for (int i = 0; i < 200; ++i) {
        in += "\u0390";                    // 2 bytes
        upper += "\u0399\u0308\u0301";  // 6 bytes
    }
    EXPECT_EQ(to_upper(in), upper);
    EXPECT_EQ(to_upper("a" + in), "A" + upper);
}

// Only A to Z change, so the sizes match and offsets stay valid in both texts; other bytes pass
// through, even an invalid FF.
TEST(TextCase, AsciiFoldingKeepsEveryOtherByte) {
    // Offsets into the folded text must stay offsets into the original.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"", ""},
        {"Use TABS, 4 Spaces", "use tabs, 4 spaces"},
        {"ÀÉ İ Ω 中文 A", "ÀÉ İ Ω 中文 a"},
        {"A\xFF", "a\xFF"},
    };
    for (const auto& [in, folded] : cases) {
        EXPECT_EQ(to_ascii_lower(in), folded) << in;
        EXPECT_EQ(to_ascii_lower(in).size(), in.size()) << in;
    }
    EXPECT_TRUE(eq_ignore_ascii_case("Use Tabs", "uSE tABS"));
    EXPECT_TRUE(eq_ignore_ascii_case("", ""));
    EXPECT_FALSE(eq_ignore_ascii_case("É", "é"));
    EXPECT_FALSE(eq_ignore_ascii_case("tabs", "tabs "));
    EXPECT_FALSE(eq_ignore_ascii_case("a[", "A{"));  // '[' and '{' are 32 apart but not letters
}

TEST(TextCase, ReplacesIllFormedInput) {
    EXPECT_EQ(to_lower("A\xFF"), "a" + R);
    EXPECT_EQ(to_upper("\xC3" "ä"), R + "Ä");
}

// The fault gives where the first bad sequence starts, its length, and whether the end of input
// cut it short: E4 BD at the end is incomplete but not when y follows, and ED A0 fails at one byte
// because A0 cannot follow ED.
TEST(Text, FirstInvalidUtf8NamesTheFault) {
    struct Case {
        std::string_view s;
        std::size_t offset, length;
        bool incomplete;
    } cases[] = {
        {"ab\xFF", 2, 1, false},
        {"\xE4\xBD", 0, 2, true},
        {"x\xE4\xBDy", 1, 2, false},
        {"\xED\xA0\x80", 0, 1, false},
        {"\xF0\x9F\x98", 0, 3, true},
    };
    for (const auto& c : cases) {
        auto fault = zovane::platform::text::first_invalid_utf8(c.s);
        ASSERT_TRUE(fault);
        EXPECT_EQ(fault->offset, c.offset);
        EXPECT_EQ(fault->length, c.length);
        EXPECT_EQ(fault->incomplete, c.incomplete);
    }
    EXPECT_FALSE(zovane::platform::text::first_invalid_utf8("中文 ok"));
}

// The bound is inclusive; a leading plus sign is accepted and a minus sign is refused.
TEST(TextUnsignedWord, Bounds) {
    EXPECT_EQ(parse_unsigned_word("65535", 65535), 65535u);
    EXPECT_EQ(parse_unsigned_word("65536", 65535), std::nullopt);
    EXPECT_EQ(parse_unsigned_word("+80", 65535), 80u);
    EXPECT_EQ(parse_unsigned_word("-1", 65535), std::nullopt);
}

// Aliases such as latin1 are accepted, and bytes a charset cannot decode become U+FFFD; an unknown
// name gives nullopt, while empty input gives an empty string.
TEST(TextCharset, DecodesNamedCharsetsToUtf8) {
    struct Case {
        const char* charset;
        std::string bytes;
        std::string text;
    };
    for (const Case& c : std::vector<Case>{
             {"ISO-8859-1", "caf\xe9", "caf\u00e9"},
             {"latin1", "\xfc", "\u00fc"},
             {"windows-1252", "\x80", "\u20ac"},
             {"Shift_JIS", "\x93\xfa\x96\x7b", "\u65e5\u672c"},
             {"GBK", "\xc4\xe3\xba\xc3", "\u4f60\u597d"},
             {"utf-8", "ok\xff", "ok" + R},
             {"Shift_JIS", "a\x81", "a" + R},
         })
        EXPECT_EQ(decode_charset(c.bytes, c.charset), c.text) << c.charset;
    EXPECT_EQ(decode_charset("x", "no-such-charset"), std::nullopt);
    EXPECT_EQ(decode_charset("", "latin1"), "");
}
