/*
 * Text helpers over UTF-8, almost all driven by decode_utf8 one step at a time; a step gives a
 * character, its byte length and whether it was well-formed. They cover validation and repair,
 * counting and cutting by characters or bytes, trimming and splitting, and ASCII case handling.
 * Case mapping beyond ASCII and decoding of other character sets go through ICU. Its functions are
 * bound from the shared library the first time either is needed and kept in one function-local
 * static. Quoting helpers render text for debug output, with controls escaped.
 */
#include "text.hpp"

#include <charconv>
#include <memory>

#include <fmt/format.h>
#include <unicode/ucasemap.h>
#include <unicode/ucnv.h>
#include <unicode/ucnv_cb.h>
#include <unicode/ucnv_err.h>
#include <unicode/utypes.h>
#include <unicode/uversion.h>

#include "error.hpp"
#include "shared_library.hpp"

namespace zovane::platform::text {

namespace {

constexpr char32_t replacement = 0xFFFD;

// A continuation byte has the form 10xxxxxx.
bool is_continuation(unsigned char b) { return (b & 0xC0) == 0x80; }

bool is_ascii(std::string_view s) {
    for (char ch : s) {
        if (static_cast<unsigned char>(ch) >= 0x80) return false;
    }
    return true;
}

// Start of the decoder step that ends exactly at `end`, or npos when the step covering the byte
// before `end` runs on past it (or the text is ill-formed there in a way that makes it so).
std::size_t start_of_last_char(std::string_view s, std::size_t end) {
    std::size_t j = end - 1;
    // No UTF-8 step is longer than four bytes, so looking further back cannot find its start;
    // `end` must be above 0.
    const std::size_t floor = end >= 4 ? end - 4 : 0;
    while (j > floor && is_continuation(static_cast<unsigned char>(s[j]))) --j;
    // The backward walk only finds a candidate; decoding forward from it checks that a step really
    // ends at `end`. Example: the bytes C3 A9 with end 2 walk back to 0, and the 2-byte step from
    // 0 ends at 2, so 0 is returned.
    std::size_t pos = j;
    while (pos < end) {
        const std::size_t next = pos + decode_utf8(s, pos).length;
        if (next == end) return pos;
        pos = next;
    }
    return std::string_view::npos;
}

// ICU is opened on the first text that needs it (case mapping beyond ASCII, a character set
// other than UTF-8), so that most commands never load it. Its C functions carry the major
// version in their names; the headers' own renaming macros give the names of the version built
// against.
#define ZOVANE_ICU_NAME2(x) #x
// Two levels, so that the argument is macro-expanded before # turns it into a string; the version
// number and ICU's renamed function names reach the string, not the macro names.
#define ZOVANE_ICU_NAME(x) ZOVANE_ICU_NAME2(x)

// Each pointer has the exact type of the ICU function it is bound to, taken from the headers with
// decltype.
struct Icu {
    decltype(&::ucasemap_open) casemap_open;
    decltype(&::ucasemap_close) casemap_close;
    decltype(&::ucasemap_utf8ToLower) utf8_to_lower;
    decltype(&::ucasemap_utf8ToUpper) utf8_to_upper;
    decltype(&::ucnv_open) cnv_open;
    decltype(&::ucnv_close) cnv_close;
    decltype(&::ucnv_setToUCallBack) cnv_set_to_u_callback;
    decltype(&::ucnv_toUnicode) cnv_to_unicode;
    decltype(&::ucnv_cbToUWriteUChars) cnv_cb_to_u_write_uchars;
    decltype(&::u_errorName) error_name;
};

Icu load_icu() {
    Icu icu{};
    try {
        const SharedLibrary library("libicuuc.so." ZOVANE_ICU_NAME(U_ICU_VERSION_MAJOR_NUM));
        library.bind(icu.casemap_open, ZOVANE_ICU_NAME(ucasemap_open));
        library.bind(icu.casemap_close, ZOVANE_ICU_NAME(ucasemap_close));
        library.bind(icu.utf8_to_lower, ZOVANE_ICU_NAME(ucasemap_utf8ToLower));
        library.bind(icu.utf8_to_upper, ZOVANE_ICU_NAME(ucasemap_utf8ToUpper));
        library.bind(icu.cnv_open, ZOVANE_ICU_NAME(ucnv_open));
        library.bind(icu.cnv_close, ZOVANE_ICU_NAME(ucnv_close));
        library.bind(icu.cnv_set_to_u_callback, ZOVANE_ICU_NAME(ucnv_setToUCallBack));
        library.bind(icu.cnv_to_unicode, ZOVANE_ICU_NAME(ucnv_toUnicode));
        library.bind(icu.cnv_cb_to_u_write_uchars, ZOVANE_ICU_NAME(ucnv_cbToUWriteUChars));
        library.bind(icu.error_name, ZOVANE_ICU_NAME(u_errorName));
    } catch (const Error& e) {
        // Any failure to open the library or to bind a name ends up as one Error naming the cause.
        throw Error::format("Unicode text support is unavailable: {}", e.what());
    }
    return icu;
}

const Icu& icu() {
    // Loaded once on first use; if the load throws, the static stays uninitialised and the next
    // call tries again.
    static const Icu loaded = load_icu();
    return loaded;
}

using CaseFunction = int32_t (*)(const UCaseMap*, char*, int32_t, const char*, int32_t, UErrorCode*);

// `which` selects the lower- or upper-casing member of the table, so one body serves both
// directions.
std::string map_case(std::string_view s, CaseFunction Icu::*which) {
    std::string valid;
    if (!is_valid_utf8(s)) {
        // ICU copies ill-formed bytes through; our text is always well-formed UTF-8.
        valid = lossy_utf8(s);
        s = valid;
    }
    const Icu& lib = icu();
    UErrorCode status = U_ZERO_ERROR;
    // The root locale: the same mapping whatever the user's locale.
    std::unique_ptr<UCaseMap, decltype(lib.casemap_close)> map(lib.casemap_open("", 0, &status), lib.casemap_close);
    if (U_FAILURE(status)) throw Error::format("case mapping failed: {}", lib.error_name(status));
    const CaseFunction apply = lib.*which;
    // A first guess with 16 bytes of slack. When ICU reports overflow it also returns the length
    // it needs, and the call is repeated with exactly that size.
    std::string out(s.size() + 16, '\0');
    const auto src_len = static_cast<int32_t>(s.size());
    int32_t n = apply(map.get(), out.data(), static_cast<int32_t>(out.size()), s.data(), src_len, &status);
    if (status == U_BUFFER_OVERFLOW_ERROR) {
        status = U_ZERO_ERROR;
        out.assign(static_cast<std::size_t>(n), '\0');
        n = apply(map.get(), out.data(), n, s.data(), src_len, &status);
    }
    if (U_FAILURE(status)) throw Error::format("case mapping failed: {}", lib.error_name(status));
    out.resize(static_cast<std::size_t>(n));
    return out;
}

}  // namespace

std::optional<Utf8Fault> first_invalid_utf8(std::string_view s) {
    std::size_t pos = 0;
    while (pos < s.size()) {
        if (static_cast<unsigned char>(s[pos]) < 0x80) {
            ++pos;
            continue;
        }
        const Utf8Step d = decode_utf8(s, pos);
        if (!d.ok) {
            const auto lead = static_cast<unsigned char>(s[pos]);
            // Incomplete means the bad sequence runs to the end of the text and starts with a byte
            // that can begin a multibyte character, so more input could complete it. A lone 0xE2
            // at the end is incomplete; a lone 0x80 is not.
            bool incomplete = pos + d.length == s.size() && lead >= 0xC2 && lead <= 0xF4;
            return Utf8Fault{pos, d.length, incomplete};
        }
        pos += d.length;
    }
    return std::nullopt;
}

bool is_valid_utf8(std::string_view s) { return !first_invalid_utf8(s); }

std::string lossy_utf8(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    std::size_t pos = 0;
    while (pos < s.size()) {
        // Each ill-formed step becomes one U+FFFD and well-formed steps are copied byte for byte,
        // so valid input comes back unchanged.
        const Utf8Step d = decode_utf8(s, pos);
        if (!d.ok) {
            append_utf8(out, replacement);
        } else {
            out.append(s.substr(pos, d.length));
        }
        pos += d.length;
    }
    return out;
}

// On ill-formed input this yields U+FFFD for each maximal subpart, as lossy_utf8 would.
char32_t next_char(std::string_view s, std::size_t& pos) {
    // Advances pos past the step whether or not it was well-formed.
    const Utf8Step d = decode_utf8(s, pos);
    pos += d.length;
    return d.c;
}

void append_utf8(std::string& out, char32_t c) {
    // Values above U+10FFFF and surrogates cannot be encoded, so they become U+FFFD.
    if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) c = replacement;
    if (c < 0x80) {
        out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        // Example: U+00E9 gives 0xC0 | 3 = 0xC3 and 0x80 | 0x29 = 0xA9.
        out.push_back(static_cast<char>(0xC0 | (c >> 6)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (c >> 12)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (c >> 18)));
        out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
}

std::size_t char_count(std::string_view s) {
    std::size_t n = 0;
    // Counts decoder steps, so each ill-formed step counts as one character.
    for (std::size_t pos = 0; pos < s.size(); ++n) pos += decode_utf8(s, pos).length;
    return n;
}

std::string_view take_chars(std::string_view s, std::size_t n) {
    std::size_t pos = 0;
    for (std::size_t k = 0; k < n && pos < s.size(); ++k) pos += decode_utf8(s, pos).length;
    return s.substr(0, pos);
}

std::string truncate_chars(std::string_view s, std::size_t max_chars, std::string_view mark) {
    const std::string_view head = take_chars(s, max_chars);
    std::string out(head);
    // The mark is added only when something was cut and is not counted in max_chars: "hello", 3,
    // "…" gives "hel…".
    if (head.size() < s.size()) out.append(mark);
    return out;
}

std::string_view cut_bytes(std::string_view s, std::size_t max_bytes) {
    if (s.size() <= max_bytes) return s;
    if (max_bytes == 0) return {};
    // The cut is a boundary unless the byte there continues a character begun before it.
    std::size_t lead = max_bytes;
    // `lead` starts at the first byte left out and walks back over at most three continuation
    // bytes to the start of the character that crosses the cut.
    const std::size_t floor = max_bytes >= 3 ? max_bytes - 3 : 0;
    while (lead > floor && is_continuation(static_cast<unsigned char>(s[lead]))) --lead;
    if (lead == max_bytes || is_continuation(static_cast<unsigned char>(s[lead]))) return s.substr(0, max_bytes);
    std::size_t pos = lead;
    while (true) {
        // Decodes forward from that start, and a step that would end past the cut is dropped
        // whole. Example: "a" then the bytes C3 A9, cut at 2, walks back to 1, whose 2-byte step
        // ends at 3, so "a" is returned.
        const std::size_t next = pos + decode_utf8(s, pos).length;
        if (next > max_bytes) return s.substr(0, pos);
        pos = next;
        if (pos == max_bytes) return s.substr(0, pos);
    }
}

// A fixed list of code points. Besides ASCII tab through carriage return and space, it includes
// U+0085 and the no-break spaces U+00A0 and U+202F.
bool is_white_space(char32_t c) {
    switch (c) {
        case 0x0009: case 0x000A: case 0x000B: case 0x000C: case 0x000D:
        case 0x0020: case 0x0085: case 0x00A0: case 0x1680:
        case 0x2000: case 0x2001: case 0x2002: case 0x2003: case 0x2004: case 0x2005:
        case 0x2006: case 0x2007: case 0x2008: case 0x2009: case 0x200A:
        case 0x2028: case 0x2029: case 0x202F: case 0x205F: case 0x3000:
            return true;
        default:
            return false;
    }
}

std::string_view trim_start(std::string_view s) {
    std::size_t pos = 0;
    while (pos < s.size()) {
        const Utf8Step d = decode_utf8(s, pos);
        if (!is_white_space(d.c)) break;
        pos += d.length;
    }
    return s.substr(pos);
}

std::string_view trim_end(std::string_view s) {
    std::size_t end = s.size();
    while (end > 0) {
        // Steps back one whole character at a time; an ill-formed tail that start_of_last_char
        // cannot place ends the trim.
        const std::size_t start = start_of_last_char(s, end);
        if (start == std::string_view::npos || !is_white_space(decode_utf8(s, start).c)) break;
        end = start;
    }
    return s.substr(0, end);
}

std::string_view trim(std::string_view s) { return trim_end(trim_start(s)); }

std::vector<std::string_view> split_lines(std::string_view s) {
    std::vector<std::string_view> lines;
    while (!s.empty()) {
        // Lines end at \n, and one \r just before it is dropped; any other \r stays, including one
        // ending an unterminated last line. A trailing \n adds no empty line, and empty input
        // gives none: "a\r\nb\n" gives "a" and "b", while "a\n\nb" gives "a", "" and "b".
        const auto end = s.find('\n');
        std::string_view line = s.substr(0, end);
        if (end != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);
        lines.push_back(line);
        if (end == std::string_view::npos) break;
        s.remove_prefix(end + 1);
    }
    return lines;
}

std::vector<std::string_view> split_whitespace(std::string_view s) {
    std::vector<std::string_view> words;
    std::size_t pos = 0;
    // Start of the current word, or npos between words, so runs of white space never yield empty
    // words.
    std::size_t word = std::string_view::npos;
    while (pos < s.size()) {
        const Utf8Step d = decode_utf8(s, pos);
        if (is_white_space(d.c)) {
            if (word != std::string_view::npos) words.push_back(s.substr(word, pos - word));
            word = std::string_view::npos;
        } else if (word == std::string_view::npos) {
            word = pos;
        }
        pos += d.length;
    }
    if (word != std::string_view::npos) words.push_back(s.substr(word));
    return words;
}

namespace {

// Every undecodable or unmapped sequence becomes U+FFFD (ICU's own substitute is U+001A for
// some character sets).
void to_replacement(const void*, UConverterToUnicodeArgs* args, const char*, int32_t, UConverterCallbackReason reason,
                    UErrorCode* err) {
    // Other callback reasons return without touching `err`.
    if (reason != UCNV_UNASSIGNED && reason != UCNV_ILLEGAL && reason != UCNV_IRREGULAR) return;
    static const UChar replacement_char = 0xFFFD;
    *err = U_ZERO_ERROR;
    // With the error cleared just above, one U+FFFD is written in place of the bad sequence and
    // conversion goes on.
    icu().cnv_cb_to_u_write_uchars(args, &replacement_char, 1, 0, err);
}

// UTF-16 as UTF-8, a lone surrogate becoming U+FFFD.
std::string utf16_to_utf8(const UChar* p, std::size_t n) {
    std::string out;
    out.reserve(n);
    for (std::size_t i = 0; i < n; ++i) {
        char32_t c = p[i];
        // A high surrogate followed by a low one forms one code point: 0xD83D, 0xDE00 gives
        // 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. Any other surrogate reaches append_utf8 alone
        // and becomes U+FFFD.
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < n && p[i + 1] >= 0xDC00 && p[i + 1] <= 0xDFFF) {
            c = 0x10000 + ((c - 0xD800) << 10) + (p[i + 1] - 0xDC00);
            ++i;
        }
        append_utf8(out, c);
    }
    return out;
}

}  // namespace

std::optional<std::string> decode_charset(std::string_view bytes, std::string_view charset) {
    const Icu& lib = icu();
    UErrorCode status = U_ZERO_ERROR;
    UConverter* raw = lib.cnv_open(std::string(charset).c_str(), &status);
    // An unknown character set name gives nullopt rather than an error.
    if (U_FAILURE(status) || !raw) return std::nullopt;
    std::unique_ptr<UConverter, decltype(lib.cnv_close)> conv(raw, lib.cnv_close);
    lib.cnv_set_to_u_callback(conv.get(), to_replacement, nullptr, nullptr, nullptr, &status);
    if (U_FAILURE(status)) return std::nullopt;
    // One UTF-16 unit per input byte plus 16 as a first guess.
    std::vector<UChar> buffer(bytes.size() + 16);
    const char* source = bytes.data();
    const char* const source_end = bytes.data() + bytes.size();
    std::size_t written = 0;
    while (true) {
        UChar* target = buffer.data() + written;
        status = U_ZERO_ERROR;
        // ICU advances `source` and `target`, so after an overflow the next call resumes where the
        // last one stopped, writing after the `written` units already kept. Flush is true because
        // all input is given in this one pass.
        lib.cnv_to_unicode(conv.get(), &target, buffer.data() + buffer.size(), &source, source_end, nullptr, true,
                           &status);
        written = static_cast<std::size_t>(target - buffer.data());
        if (status != U_BUFFER_OVERFLOW_ERROR) break;
        // The buffer doubles until the whole output fits; resize keeps the units already written.
        buffer.resize(buffer.size() * 2);
    }
    if (U_FAILURE(status)) return std::nullopt;
    return utf16_to_utf8(buffer.data(), written);
}

std::string to_lower(std::string_view s) {
    // ASCII-only text is mapped byte by byte without loading ICU.
    if (is_ascii(s)) {
        std::string out(s);
        for (char& ch : out) {
            if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
        }
        return out;
    }
    return map_case(s, &Icu::utf8_to_lower);
}

std::string to_upper(std::string_view s) {
    if (is_ascii(s)) {
        std::string out(s);
        for (char& ch : out) {
            if (ch >= 'a' && ch <= 'z') ch = static_cast<char>(ch - 'a' + 'A');
        }
        return out;
    }
    return map_case(s, &Icu::utf8_to_upper);
}

namespace {
char ascii_lower(char ch) { return ch >= 'A' && ch <= 'Z' ? static_cast<char>(ch - 'A' + 'a') : ch; }
}  // namespace

std::string to_ascii_lower(std::string_view s) {
    std::string out(s);
    // Only A to Z change; every other byte, including those of non-ASCII characters, is kept.
    for (char& ch : out) ch = ascii_lower(ch);
    return out;
}

bool eq_ignore_ascii_case(std::string_view a, std::string_view b) {
    // Compares byte by byte, so non-ASCII characters must match exactly.
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
    }
    return true;
}

std::optional<std::uint64_t> parse_unsigned_word(std::string_view word, std::uint64_t max) {
    // One leading '+' is allowed. A '-', blanks, an empty word, a value over `max` and one beyond
    // 64 bits (which from_chars reports) all give nullopt. Example: "+042" with max 100 gives 42.
    if (!word.empty() && word.front() == '+') word.remove_prefix(1);
    if (word.empty()) return std::nullopt;
    for (char c : word) {
        if (c < '0' || c > '9') return std::nullopt;
    }
    std::uint64_t value = 0;
    const auto [end, ec] = std::from_chars(word.data(), word.data() + word.size(), value);
    if (ec != std::errc{} || end != word.data() + word.size() || value > max) return std::nullopt;
    return value;
}

std::string debug_quote(std::string_view raw) {
    // Repaired first, so each ill-formed step shows as U+FFFD instead of raw bytes.
    const std::string valid = is_valid_utf8(raw) ? std::string(raw) : lossy_utf8(raw);
    const std::string_view s = valid;
    std::string out = "\"";
    std::size_t pos = 0;
    while (pos < s.size()) {
        const char32_t c = next_char(s, pos);
        switch (c) {
        case U'\t': out += "\\t"; break;
        case U'\r': out += "\\r"; break;
        case U'\n': out += "\\n"; break;
        case U'\0': out += "\\0"; break;
        case U'\\': out += "\\\\"; break;
        case U'"': out += "\\\""; break;
        default:
            if (c < 0x20 || (c >= 0x7f && c <= 0x9f))
                out += fmt::format("\\u{{{:x}}}", static_cast<std::uint32_t>(c));
            else
                append_utf8(out, c);
        }
    }
    out += '"';
    return out;
}

std::string debug_list(const std::vector<std::string>& items) {
    std::string out = "[";
    for (std::size_t i = 0; i < items.size(); ++i) {
        // Example: {"a", "b"} gives ["a", "b"].
        if (i) out += ", ";
        out += debug_quote(items[i]);
    }
    out += ']';
    return out;
}

}  // namespace zovane::platform::text
