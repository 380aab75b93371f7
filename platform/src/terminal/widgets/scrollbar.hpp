#pragma once
// A vertical scrollbar in the rightmost column of an area: a track the height of the area with a
// thumb on it, no arrows at the ends.
//
// Thumb geometry, for a track of T rows, content of L rows of which V are visible (V is the
// track length when not given) and position P (the first visible row):
// - L <= V: nothing to scroll, the thumb fills the track;
// - otherwise the thumb is round(T * V / L) rows, at least 1 and at most T, and P is limited to
//   L - V; the thumb starts at round((T - thumb) * P / (L - V)), so it touches the top at P = 0
//   and the bottom at P = L - V.
// Rounding is half up.
#include <cstddef>
#include <cstdint>
#include <string>

#include "terminal/buffer.hpp"
#include "terminal/rect.hpp"
#include "terminal/style.hpp"

namespace zovane::platform::terminal {

struct ScrollbarState {
    std::size_t content_length = 0;
    std::size_t position = 0;
    std::size_t viewport_length = 0;  // 0: the track length
};

struct Scrollbar {
    std::string thumb_symbol = "█";
    std::string track_symbol = "║";
    Style thumb_style;
    Style track_style;

    struct Thumb {
        std::uint16_t start = 0;
        std::uint16_t length = 0;
        friend bool operator==(const Thumb&, const Thumb&) = default;
    };
    // Where the thumb lies on a track of `track_length` rows (see above).
    static Thumb thumb(std::uint16_t track_length, const ScrollbarState& state);

    void render(Rect area, Buffer& buf, const ScrollbarState& state) const;
};

}  // namespace zovane::platform::terminal
