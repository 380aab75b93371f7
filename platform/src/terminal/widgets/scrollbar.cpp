/*
 * Works out where the thumb lies using 64-bit integers, then paints the rightmost column of the
 * area one row at a time with the thumb or the track symbol and style. `thumb` is static, so
 * callers can get the same geometry that render uses.
 */
#include "terminal/widgets/scrollbar.hpp"

#include <algorithm>

namespace zovane::platform::terminal {

namespace {

// round(n / d), halves up; d > 0.
std::uint64_t rounded_div(std::uint64_t n, std::uint64_t d) { return (2 * n + d) / (2 * d); }

}  // namespace

Scrollbar::Thumb Scrollbar::thumb(std::uint16_t track, const ScrollbarState& state) {
    if (track == 0) return {0, 0};
    const std::uint64_t viewport = state.viewport_length ? state.viewport_length : track;
    const std::uint64_t content = state.content_length;
    if (content <= viewport) return {0, track};
    // Example: track 10, viewport 10, content 40 gives round(100 / 40) = 3 rows. At position 15 of
    // span 30 the start is round(7 * 15 / 30) = 4.
    const std::uint64_t length = std::clamp<std::uint64_t>(rounded_div(std::uint64_t{track} * viewport, content), 1, track);
    const std::uint64_t span = content - viewport;
    const std::uint64_t position = std::min<std::uint64_t>(state.position, span);
    const std::uint64_t start = rounded_div((track - length) * position, span);
    return {static_cast<std::uint16_t>(start), static_cast<std::uint16_t>(length)};
}

void Scrollbar::render(Rect area, Buffer& buf, const ScrollbarState& state) const {
    area = area.intersection(buf.area());
    if (area.is_empty()) return;
    const auto x = static_cast<std::uint16_t>(area.right() - 1);
    const Thumb t = thumb(area.height, state);
    for (std::uint16_t row = 0; row < area.height; ++row) {
        const bool on_thumb = row >= t.start && row < t.start + t.length;
        buf.set_symbol(x, static_cast<std::uint16_t>(area.y + row), on_thumb ? thumb_symbol : track_symbol,
                       on_thumb ? thumb_style : track_style);
    }
}

}  // namespace zovane::platform::terminal
