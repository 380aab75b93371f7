#pragma once
// Display width of text in terminal columns, from the Unicode width data of utf8proc.
//
// Two measures, on purpose:
// - `char_width` is what the cell buffer draws: 2 for East Asian Wide and Fullwidth characters
//   and emoji, 0 for combining marks and other zero-width characters (they join the cell before
//   them), 1 for everything else. A control character (U+0000..U+001F, U+007F..U+009F) is drawn
//   as one blank cell, so it is 1 here.
// - `char_columns` is what the renderers measure text with when they wrap, cut and pad: the same,
//   but never less than 1, so every character takes at least one column. Text laid out with it
//   never needs more columns than the buffer gives it.
// All text is UTF-8; ill-formed bytes count as U+FFFD.
#include <cstddef>
#include <string>
#include <string_view>

namespace zovane::platform::terminal {

int char_width(char32_t c);
int char_columns(char32_t c);

// Sum of `char_columns` over the characters of `s`.
std::size_t display_width(std::string_view s);

// The longest prefix of `s` that takes at most `max_columns` columns (whole characters only).
std::string_view cut_to_width(std::string_view s, std::size_t max_columns);
// `s` followed by blanks up to `columns` columns; unchanged when it is already as wide or wider.
std::string pad_to_width(std::string_view s, std::size_t columns);
// `s` cut to `columns` columns, then padded to exactly that width (a wide character that no longer
// fits is left out and its place padded).
std::string fit_to_width(std::string_view s, std::size_t columns);

}  // namespace zovane::platform::terminal
