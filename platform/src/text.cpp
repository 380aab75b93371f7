#include "text.hpp"

#include <charconv>
#include <memory>

#include <unicode/bytestream.h>
#include <unicode/casemap.h>
#include <unicode/ucnv.h>
#include <unicode/ucnv_cb.h>
#include <unicode/ucnv_err.h>
#include <unicode/unistr.h>
#include <unicode/utypes.h>

#include "error.hpp"

namespace zovane::platform::text {

namespace {

constexpr char32_t replacement = 0xFFFD;

struct Decoded {
    char32_t c;         // the scalar value, or U+FFFD for an ill-formed sequence
    std::size_t length; // bytes taken: the whole character, or the maximal subpart that failed
    bool ok = true;
};

bool is_continuation(unsigned char b) { return (b & 0xC0) == 0x80; }

// One step of a decoder that follows the well-formed byte sequences of the Unicode standard.
// An ill-formed sequence takes the longest prefix that could still have begun a character, at
// least one byte, so every decoder that replaces maximal subparts agrees on the U+FFFD count.
Decoded decode(std::string_view s, std::size_t pos) {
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
    const std::size_t floor = end >= 4 ? end - 4 : 0;
    while (j > floor && is_continuation(static_cast<unsigned char>(s[j]))) --j;
    std::size_t pos = j;
    while (pos < end) {
        const std::size_t next = pos + decode(s, pos).length;
        if (next == end) return pos;
        pos = next;
    }
    return std::string_view::npos;
}

template <class Map>
std::string map_case(std::string_view s, Map map) {
    std::string valid;
    if (!is_valid_utf8(s)) {
        // ICU copies ill-formed bytes through; our text is always well-formed UTF-8.
        valid = lossy_utf8(s);
        s = valid;
    }
    std::string out;
    out.reserve(s.size());
    icu::StringByteSink<std::string> sink(&out);
    UErrorCode status = U_ZERO_ERROR;
    map(icu::StringPiece(s.data(), static_cast<int32_t>(s.size())), sink, status);
    if (U_FAILURE(status)) throw Error::format("case mapping failed: {}", u_errorName(status));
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
        const Decoded d = decode(s, pos);
        if (!d.ok) {
            const auto lead = static_cast<unsigned char>(s[pos]);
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
        const Decoded d = decode(s, pos);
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
    const Decoded d = decode(s, pos);
    pos += d.length;
    return d.c;
}

void append_utf8(std::string& out, char32_t c) {
    if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) c = replacement;
    if (c < 0x80) {
        out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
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
    for (std::size_t pos = 0; pos < s.size(); ++n) pos += decode(s, pos).length;
    return n;
}

std::string_view take_chars(std::string_view s, std::size_t n) {
    std::size_t pos = 0;
    for (std::size_t k = 0; k < n && pos < s.size(); ++k) pos += decode(s, pos).length;
    return s.substr(0, pos);
}

std::string truncate_chars(std::string_view s, std::size_t max_chars, std::string_view mark) {
    const std::string_view head = take_chars(s, max_chars);
    std::string out(head);
    if (head.size() < s.size()) out.append(mark);
    return out;
}

std::string_view cut_bytes(std::string_view s, std::size_t max_bytes) {
    if (s.size() <= max_bytes) return s;
    if (max_bytes == 0) return {};
    // The cut is a boundary unless the byte there continues a character begun before it.
    std::size_t lead = max_bytes;
    const std::size_t floor = max_bytes >= 3 ? max_bytes - 3 : 0;
    while (lead > floor && is_continuation(static_cast<unsigned char>(s[lead]))) --lead;
    if (lead == max_bytes || is_continuation(static_cast<unsigned char>(s[lead]))) return s.substr(0, max_bytes);
    std::size_t pos = lead;
    while (true) {
        const std::size_t next = pos + decode(s, pos).length;
        if (next > max_bytes) return s.substr(0, pos);
        pos = next;
        if (pos == max_bytes) return s.substr(0, pos);
    }
}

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
        const Decoded d = decode(s, pos);
        if (!is_white_space(d.c)) break;
        pos += d.length;
    }
    return s.substr(pos);
}

std::string_view trim_end(std::string_view s) {
    std::size_t end = s.size();
    while (end > 0) {
        const std::size_t start = start_of_last_char(s, end);
        if (start == std::string_view::npos || !is_white_space(decode(s, start).c)) break;
        end = start;
    }
    return s.substr(0, end);
}

std::string_view trim(std::string_view s) { return trim_end(trim_start(s)); }

std::vector<std::string_view> split_whitespace(std::string_view s) {
    std::vector<std::string_view> words;
    std::size_t pos = 0;
    std::size_t word = std::string_view::npos;
    while (pos < s.size()) {
        const Decoded d = decode(s, pos);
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
    if (reason != UCNV_UNASSIGNED && reason != UCNV_ILLEGAL && reason != UCNV_IRREGULAR) return;
    static const UChar replacement_char = 0xFFFD;
    *err = U_ZERO_ERROR;
    ucnv_cbToUWriteUChars(args, &replacement_char, 1, 0, err);
}

}  // namespace

std::optional<std::string> decode_charset(std::string_view bytes, std::string_view charset) {
    UErrorCode status = U_ZERO_ERROR;
    UConverter* raw = ucnv_open(std::string(charset).c_str(), &status);
    if (U_FAILURE(status) || !raw) return std::nullopt;
    std::unique_ptr<UConverter, void (*)(UConverter*)> conv(raw, ucnv_close);
    ucnv_setToUCallBack(conv.get(), to_replacement, nullptr, nullptr, nullptr, &status);
    if (U_FAILURE(status)) return std::nullopt;
    icu::UnicodeString decoded(bytes.data(), static_cast<int32_t>(bytes.size()), conv.get(), status);
    if (U_FAILURE(status)) return std::nullopt;
    std::string out;
    decoded.toUTF8String(out);
    return out;
}

std::string to_lower(std::string_view s) {
    if (is_ascii(s)) {
        std::string out(s);
        for (char& ch : out) {
            if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
        }
        return out;
    }
    return map_case(s, [](icu::StringPiece in, icu::ByteSink& sink, UErrorCode& status) {
        icu::CaseMap::utf8ToLower("", 0, in, sink, nullptr, status);
    });
}

std::string to_upper(std::string_view s) {
    if (is_ascii(s)) {
        std::string out(s);
        for (char& ch : out) {
            if (ch >= 'a' && ch <= 'z') ch = static_cast<char>(ch - 'a' + 'A');
        }
        return out;
    }
    return map_case(s, [](icu::StringPiece in, icu::ByteSink& sink, UErrorCode& status) {
        icu::CaseMap::utf8ToUpper("", 0, in, sink, nullptr, status);
    });
}

namespace {
char ascii_lower(char ch) { return ch >= 'A' && ch <= 'Z' ? static_cast<char>(ch - 'A' + 'a') : ch; }
}  // namespace

std::string to_ascii_lower(std::string_view s) {
    std::string out(s);
    for (char& ch : out) ch = ascii_lower(ch);
    return out;
}

bool eq_ignore_ascii_case(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
    }
    return true;
}

std::optional<std::uint64_t> parse_unsigned_word(std::string_view word, std::uint64_t max) {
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

}  // namespace zovane::platform::text
