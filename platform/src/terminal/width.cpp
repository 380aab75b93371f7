/*
 * Measures characters from utf8proc's width data, with ASCII and control characters settled before
 * asking it. The string helpers apply char_columns over the text module's UTF-8 decoder, so
 * cutting and padding agree with display_width.
 */
#include "terminal/width.hpp"

#include <utf8proc.h>

#include "text.hpp"

namespace zovane::platform::terminal {

namespace {

bool is_control(char32_t c) { return c < 0x20 || (c >= 0x7F && c < 0xA0); }

}  // namespace

int char_width(char32_t c) {
    if (c < 0x7F) return 1;  // printable ASCII and C0 controls (drawn as blanks)
    if (is_control(c)) return 1;
    const int w = utf8proc_charwidth(static_cast<utf8proc_int32_t>(c));
    // A negative width from utf8proc counts as 1 and anything above 2 counts as 2, keeping every
    // result in 0..2.
    return w < 0 ? 1 : (w > 2 ? 2 : w);
}

int char_columns(char32_t c) {
    const int w = char_width(c);
    return w < 1 ? 1 : w;
}

std::size_t display_width(std::string_view s) {
    std::size_t total = 0;
    for (std::size_t i = 0; i < s.size();) {
        const auto b = static_cast<unsigned char>(s[i]);
        if (b < 0x80) {
            ++total;
            ++i;
            continue;
        }
        const auto step = text::decode_utf8(s, i);
        total += static_cast<std::size_t>(char_columns(step.c));
        i += step.length;
    }
    return total;
}

std::string_view cut_to_width(std::string_view s, std::size_t max_columns) {
    std::size_t used = 0;
    std::size_t i = 0;
    while (i < s.size()) {
        const auto step = text::decode_utf8(s, i);
        const auto w = static_cast<std::size_t>(char_columns(step.c));
        // Example: "a" then a wide character, at 2 columns: the wide one would need 3, so the
        // result is "a", and fit_to_width then pads it to "a ".
        if (used + w > max_columns) break;
        used += w;
        i += step.length;
    }
    return s.substr(0, i);
}

std::string pad_to_width(std::string_view s, std::size_t columns) {
    std::string out(s);
    const std::size_t w = display_width(s);
    if (w < columns) out.append(columns - w, ' ');
    return out;
}

std::string fit_to_width(std::string_view s, std::size_t columns) {
    return pad_to_width(cut_to_width(s, columns), columns);
}

}  // namespace zovane::platform::terminal
