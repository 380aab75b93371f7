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

// Full case mapping of every character, independent of locale (U+0130 lowers to "i\u0307",
// U+212A to "k", "ß" uppers to "SS"; final sigma is contextual).
std::string to_lower(std::string_view s);
std::string to_upper(std::string_view s);
// Only A-Z folded to a-z, every other byte kept, so offsets into the result are offsets into `s`.
std::string to_ascii_lower(std::string_view s);
bool eq_ignore_ascii_case(std::string_view a, std::string_view b);

}  // namespace zovane::platform::text
