#pragma once
// Screen geometry in cells: positions, sizes and rectangles. Column x grows to the right, row y
// downwards; (0, 0) is the top-left cell. Sums saturate at 65535 so no rectangle wraps around.
#include <algorithm>
#include <cstdint>

namespace zovane::platform::terminal {

struct Position {
    std::uint16_t x = 0;
    std::uint16_t y = 0;
    friend bool operator==(const Position&, const Position&) = default;
};

struct Size {
    std::uint16_t width = 0;   // columns
    std::uint16_t height = 0;  // rows
    friend bool operator==(const Size&, const Size&) = default;
};

struct Rect {
    std::uint16_t x = 0;
    std::uint16_t y = 0;
    std::uint16_t width = 0;
    std::uint16_t height = 0;

    friend bool operator==(const Rect&, const Rect&) = default;

    constexpr std::uint16_t left() const { return x; }
    constexpr std::uint16_t top() const { return y; }
    // One past the last column / row.
    constexpr std::uint16_t right() const { return saturating_add(x, width); }
    constexpr std::uint16_t bottom() const { return saturating_add(y, height); }
    constexpr std::uint32_t area() const { return std::uint32_t{width} * height; }
    constexpr bool is_empty() const { return width == 0 || height == 0; }
    constexpr Size size() const { return {width, height}; }

    // x <= column < x + width and y <= row < y + height.
    constexpr bool contains(Position p) const {
        return p.x >= x && p.x < right() && p.y >= y && p.y < bottom();
    }

    // The overlap of the two; empty (width or height 0) when they do not meet.
    constexpr Rect intersection(const Rect& o) const {
        const std::uint16_t l = std::max(x, o.x);
        const std::uint16_t t = std::max(y, o.y);
        const std::uint16_t r = std::min(right(), o.right());
        const std::uint16_t b = std::min(bottom(), o.bottom());
        if (r <= l || b <= t) return {l, t, 0, 0};
        return {l, t, static_cast<std::uint16_t>(r - l), static_cast<std::uint16_t>(b - t)};
    }

    // The rectangle shrunk by `horizontal` columns on each side and `vertical` rows at top and
    // bottom; empty when it is too small for that.
    constexpr Rect inner(std::uint16_t horizontal, std::uint16_t vertical) const {
        if (width < 2 * horizontal || height < 2 * vertical) return {x, y, 0, 0};
        return {static_cast<std::uint16_t>(x + horizontal), static_cast<std::uint16_t>(y + vertical),
                static_cast<std::uint16_t>(width - 2 * horizontal),
                static_cast<std::uint16_t>(height - 2 * vertical)};
    }

    static constexpr std::uint16_t saturating_add(std::uint16_t a, std::uint16_t b) {
        const std::uint32_t s = std::uint32_t{a} + b;
        return s > 0xFFFF ? std::uint16_t{0xFFFF} : static_cast<std::uint16_t>(s);
    }
};

}  // namespace zovane::platform::terminal
