/*
 * Turns values into JSON text. Floats become the shortest digits that read back to the same value,
 * in plain or exponent notation by range. Strings are escaped through a compile-time table of byte
 * classes, with multi-byte UTF-8 checked and ill-formed parts replaced. Writer appends tokens to
 * one string and keeps, per open container, whether anything was written yet, plus a flag set by
 * key(). Calls must nest: each end_* closes the innermost begin_*, and each key is followed by
 * exactly one value.
 */
#include "json/writer.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>

#include "text.hpp"

namespace zovane::platform::json {

namespace {

template <class F>
std::string format_float(F v, int min_exp, int max_exp) {
    if (!std::isfinite(v)) return "null";
    char buf[64];
    auto res = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
    std::string_view sci(buf, static_cast<std::size_t>(res.ptr - buf));
    bool negative = sci.front() == '-';
    if (negative) sci.remove_prefix(1);
    // From the shortest scientific form, e.g. 1.2345e+02, digits keeps the significant digits
    // (12345) and exp the decimal exponent (2); atoi reads the sign in +02 or -03.
    std::size_t e = sci.find('e');
    std::string digits;
    for (char c : sci.substr(0, e))
        if (c != '.') digits += c;
    int exp = std::atoi(std::string(sci.substr(e + 1)).c_str());
    // to_chars gives the shortest round-trip digits; trailing zeros only for the value zero.
    while (digits.size() > 1 && digits.back() == '0') digits.pop_back();

    std::string out = negative ? "-" : "";
    if (exp >= min_exp && exp <= max_exp) {
        // Traced: 123.45 gives int_len 3, so 123.45; 100 (digits 1, exp 2) is padded to 100.0;
        // 0.001 (exp -3) gives 0. then two zeros then 1.
        if (exp >= 0) {
            std::size_t int_len = static_cast<std::size_t>(exp) + 1;
            if (digits.size() <= int_len) {
                out += digits;
                out.append(int_len - digits.size(), '0');
                out += ".0";
            } else {
                out += digits.substr(0, int_len);
                out += '.';
                out += digits.substr(int_len);
            }
        } else {
            out += "0.";
            out.append(static_cast<std::size_t>(-exp - 1), '0');
            out += digits;
        }
    } else {
        // Outside the range, e.g. 1e16 as f64: one digit, the rest after a point, and an explicit
        // exponent sign, so 1e+16 or 1.5e-7.
        out += digits[0];
        if (digits.size() > 1) {
            out += '.';
            out += digits.substr(1);
        }
        out += 'e';
        out += exp < 0 ? '-' : '+';
        out += std::to_string(std::abs(exp));
    }
    return out;
}

// 0: plain; 1: escaped as a short form; 2: \u00XX; 3: starts a multi-byte sequence, checked.
constexpr unsigned char escape_class(unsigned char c) {
    // DEL (0x7F) is class 0 and is written raw; JSON requires escapes only for bytes below 0x20,
    // the quote and the backslash.
    if (c == '"' || c == '\\' || c == '\b' || c == '\t' || c == '\n' || c == '\f' || c == '\r') return 1;
    if (c >= 0x80) return 3;
    return c < 0x20 ? 2 : 0;
}

// Bytes of the well-formed character at `p`, or 0 with `bad` set to the length of the
// ill-formed part that one U+FFFD replaces (the rule of text::lossy_utf8).
std::size_t utf8_char_at(const char* p, const char* end, std::size_t& bad) {
    auto b = [&](std::size_t i) -> unsigned { return static_cast<unsigned char>(p[i]); };
    const auto avail = static_cast<std::size_t>(end - p);
    unsigned c0 = b(0);
    std::size_t len = 0;
    unsigned lo = 0x80, hi = 0xBF;
    // Lead bytes 0x80 to 0xC1 and 0xF5 to 0xFF leave len 0 and are ill-formed; the narrowed
    // second-byte bounds refuse overlong forms after E0 and F0, surrogates after ED, and code
    // points above U+10FFFF after F4.
    if (c0 >= 0xC2 && c0 <= 0xDF) {
        len = 2;
    } else if (c0 >= 0xE0 && c0 <= 0xEF) {
        len = 3;
        if (c0 == 0xE0) lo = 0xA0;
        if (c0 == 0xED) hi = 0x9F;
    } else if (c0 >= 0xF0 && c0 <= 0xF4) {
        len = 4;
        if (c0 == 0xF0) lo = 0x90;
        if (c0 == 0xF4) hi = 0x8F;
    }
    // len <= avail is tested before b(1), so a sequence cut off by the end of the text counts as
    // ill-formed.
    bool ok = len != 0 && len <= avail && b(1) >= lo && b(1) <= hi;
    for (std::size_t i = 2; ok && i < len; ++i) ok = b(i) >= 0x80 && b(i) <= 0xBF;
    if (ok) return len;
    // Rare: let the text module measure the ill-formed part.
    auto fault = text::first_invalid_utf8(std::string_view(p, std::min<std::size_t>(4, avail)));
    // When the four-byte window shows no fault, one byte is replaced.
    bad = fault ? fault->length : 1;
    return 0;
}

struct EscapeTable {
    unsigned char cls[256];
    constexpr EscapeTable() : cls{} {
        for (int i = 0; i < 256; ++i) cls[i] = escape_class(static_cast<unsigned char>(i));
    }
};
constexpr EscapeTable escapes;

}  // namespace

std::string format_f32(float v) { return format_float(v, -6, 12); }
std::string format_f64(double v) { return format_float(v, -5, 15); }

void append_escaped(std::string& out, std::string_view s) {
    out.reserve(out.size() + s.size() + 2);
    out += '"';
    const char* p = s.data();
    const char* end = p + s.size();
    const char* run = p;
    // Plain bytes are not copied one at a time: run marks the first byte not yet written, and each
    // escape or replacement first flushes the bytes from run up to p.
    for (; p < end; ++p) {
        unsigned char c = static_cast<unsigned char>(*p);
        unsigned char cls = escapes.cls[c];
        if (cls == 0) continue;
        if (cls == 3) {
            std::size_t bad = 0;
            std::size_t len = utf8_char_at(p, end, bad);
            if (len) {
                // Minus one because the loop's ++p steps over the last byte; the same holds for
                // bad below.
                p += len - 1;
                continue;
            }
            // Never write ill-formed UTF-8: no reader would take the text back.
            out.append(run, static_cast<std::size_t>(p - run));
            out += "\xEF\xBF\xBD";
            p += bad - 1;
            run = p + 1;
            continue;
        }
        out.append(run, static_cast<std::size_t>(p - run));
        run = p + 1;
        if (cls == 2) {
            static constexpr char hex[] = "0123456789abcdef";
            out += "\\u00";
            out += hex[c >> 4];
            out += hex[c & 15];
            continue;
        }
        out += '\\';
        switch (c) {
            case '\b': out += 'b'; break;
            case '\t': out += 't'; break;
            case '\n': out += 'n'; break;
            case '\f': out += 'f'; break;
            case '\r': out += 'r'; break;
            default: out += static_cast<char>(c);
        }
    }
    out.append(run, static_cast<std::size_t>(end - run));
    out += '"';
}

void Writer::newline_indent() {
    out_ += '\n';
    // Two spaces per open container; end_* pops first, so a closing bracket lines up with the line
    // that opened it.
    out_.append(first_.size() * 2, ' ');
}

void Writer::before_value() {
    // A value right after its key takes no comma or line break, since key() already placed them.
    if (after_key_) {
        after_key_ = false;
        return;
    }
    if (first_.empty()) return;
    if (!first_.back()) out_ += ',';
    first_.back() = false;
    if (layout_ == Layout::Pretty) newline_indent();
}

void Writer::null() {
    before_value();
    out_ += "null";
}
void Writer::boolean(bool v) {
    before_value();
    out_ += v ? "true" : "false";
}
void Writer::number(std::uint64_t v) {
    before_value();
    char buf[24];
    auto r = std::to_chars(buf, buf + sizeof buf, v);
    out_.append(buf, r.ptr);
}
void Writer::number(std::int64_t v) {
    before_value();
    char buf[24];
    auto r = std::to_chars(buf, buf + sizeof buf, v);
    out_.append(buf, r.ptr);
}
void Writer::number(float v) {
    before_value();
    out_ += format_f32(v);
}
void Writer::number(double v) {
    before_value();
    out_ += format_f64(v);
}
void Writer::string(std::string_view v) {
    before_value();
    append_escaped(out_, v);
}

void Writer::begin_object() {
    before_value();
    out_ += '{';
    first_.push_back(true);
}
void Writer::key(std::string_view k) {
    before_value();
    append_escaped(out_, k);
    out_ += layout_ == Layout::Pretty ? ": " : ":";
    after_key_ = true;
}
void Writer::end_object() {
    // An empty container closes at once as {}; otherwise, in pretty layout, {"a":1} ends with a
    // newline at the outer indent and then }. first_ must not be empty here.
    bool empty = first_.back();
    first_.pop_back();
    if (!empty && layout_ == Layout::Pretty) newline_indent();
    out_ += '}';
}
void Writer::begin_array() {
    before_value();
    out_ += '[';
    first_.push_back(true);
}
void Writer::end_array() {
    bool empty = first_.back();
    first_.pop_back();
    if (!empty && layout_ == Layout::Pretty) newline_indent();
    out_ += ']';
}

}  // namespace zovane::platform::json
