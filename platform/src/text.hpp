#pragma once
// UTF-8 text: decoding and validation, counting and cutting by characters, the Unicode
// White_Space property, and full Unicode case mapping (root locale).
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zovane::platform::text {

// True when `s` is well-formed UTF-8 (no overlongs, no encoded surrogates, nothing past U+10FFFF).
bool is_valid_utf8(std::string_view s);
// `s` with every ill-formed sequence replaced by U+FFFD, as lossy decoders do (maximal subparts).
std::string lossy_utf8(std::string_view s);
// Where well-formedness first fails: the offset of the bad sequence, the bytes of it that could
// still have begun a character (its maximal subpart), and whether the text simply ends inside it.
struct Utf8Fault {
    std::size_t offset;
    std::size_t length;
    bool incomplete;
};
std::optional<Utf8Fault> first_invalid_utf8(std::string_view s);
// One step of a decoder that follows the well-formed byte sequences of the Unicode standard.
// An ill-formed sequence takes the longest prefix that could still have begun a character, at
// least one byte, so every decoder that replaces maximal subparts agrees on the U+FFFD count.
// Inline: the JSON writer runs it on every non-ASCII character.
struct Utf8Step {
    char32_t c;          // the scalar value, or U+FFFD for an ill-formed sequence
    std::size_t length;  // bytes taken: the whole character, or the maximal subpart that failed
    bool ok = true;
};
inline Utf8Step decode_utf8(std::string_view s, std::size_t pos) {
    constexpr char32_t replacement = 0xFFFD;
    const auto b0 = static_cast<unsigned char>(s[pos]);
    if (b0 < 0x80) return {b0, 1, true};

    std::size_t need;         // continuation bytes after the lead
    unsigned char lo = 0x80;  // allowed range of the second byte; it rules out overlongs,
    unsigned char hi = 0xBF;  // surrogates and values past U+10FFFF
    char32_t c;
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        need = 1;
        c = b0 & 0x1F;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        need = 2;
        c = b0 & 0x0F;
        if (b0 == 0xE0) lo = 0xA0;
        if (b0 == 0xED) hi = 0x9F;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        need = 3;
        c = b0 & 0x07;
        if (b0 == 0xF0) lo = 0x90;
        if (b0 == 0xF4) hi = 0x8F;
    } else {
        return {replacement, 1, false};
    }

    std::size_t i = pos + 1;
    for (std::size_t k = 0; k < need; ++k, ++i) {
        if (i >= s.size()) return {replacement, i - pos, false};
        const auto b = static_cast<unsigned char>(s[i]);
        const unsigned char min = k == 0 ? lo : 0x80;
        const unsigned char max = k == 0 ? hi : 0xBF;
        if (b < min || b > max) return {replacement, i - pos, false};
        c = (c << 6) | (b & 0x3F);
    }
    return {c, need + 1, true};
}
// `bytes` in the character set named `charset` (an IANA name or alias such as "ISO-8859-1",
// "windows-1252", "Shift_JIS", "GBK") as UTF-8, each undecodable sequence becoming U+FFFD;
// nothing when the name is unknown.
std::optional<std::string> decode_charset(std::string_view bytes, std::string_view charset);
// Decodes the code point at `pos` of valid UTF-8 and moves `pos` past it.
char32_t next_char(std::string_view s, std::size_t& pos);
void append_utf8(std::string& out, char32_t c);

// Number of Unicode scalar values in valid UTF-8.
std::size_t char_count(std::string_view s);
// The first `n` characters (all of `s` when it has fewer).
std::string_view take_chars(std::string_view s, std::size_t n);
// `s` cut to `max_chars` characters with `mark` appended, only when it is longer.
std::string truncate_chars(std::string_view s, std::size_t max_chars, std::string_view mark);
// The longest prefix of at most `max_bytes` bytes that ends on a character boundary.
std::string_view cut_bytes(std::string_view s, std::size_t max_bytes);

// An unsigned decimal word: an optional "+", then ASCII digits only, at most `max`.
std::optional<std::uint64_t> parse_unsigned_word(std::string_view word, std::uint64_t max);

// Unicode White_Space property.
bool is_white_space(char32_t c);
std::string_view trim(std::string_view s);
std::string_view trim_start(std::string_view s);
std::string_view trim_end(std::string_view s);
// Runs of non-White_Space characters, in order.
std::vector<std::string_view> split_whitespace(std::string_view s);
// Lines ended by "\n", a "\r" right before it dropped too; a last piece without "\n" is a line
// when it is not empty, so a final "\n" starts no line and "" has none. A lone "\r" stays.
std::vector<std::string_view> split_lines(std::string_view s);

// Full case mapping of every character, independent of locale (U+0130 lowers to "i\u0307",
// U+212A to "k", "ß" uppers to "SS"; final sigma is contextual).
std::string to_lower(std::string_view s);
std::string to_upper(std::string_view s);
// Only A-Z folded to a-z, every other byte kept, so offsets into the result are offsets into `s`.
std::string to_ascii_lower(std::string_view s);
bool eq_ignore_ascii_case(std::string_view a, std::string_view b);

// The debug form of texts that diagnostics show: "\"a\\\"b\"" for a\"b, with \t \r \n \0 \\ and \"
// escaped and other control characters written as \u{hex}; a list as ["a", "b"].
std::string debug_quote(std::string_view s);
std::string debug_list(const std::vector<std::string>& items);

}  // namespace zovane::platform::text
