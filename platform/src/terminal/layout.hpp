#pragma once
// Splitting an area into bands by constraints.
//
// The bands lie one after another in the order given (top to bottom, or left to right) and
// together cover the area exactly. Each band first gets its wanted size: Length(n) n cells,
// Min(n) n cells, Percentage(p) p percent of the whole, rounded down.
// - Room left over goes to the Min bands, shared equally, earlier bands taking one more cell
//   while the rest does not divide evenly; without a Min band the last band takes it.
// - Too little room: Min bands give up cells first, the last Min band first, each down to 0; then
//   the other bands, the last first, each down to 0. The order of the bands never changes and no
//   band is ever negative, so a 7-row area split [Length 2, Min 10, Length 3, Length 1] gives the
//   rows 2, 1, 3, 1.
#include <cstdint>
#include <utility>
#include <vector>

#include "terminal/rect.hpp"

namespace zovane::platform::terminal {

struct Constraint {
    enum class Kind : std::uint8_t { Length, Min, Percentage };
    Kind kind = Kind::Length;
    std::uint16_t value = 0;

    static constexpr Constraint length(std::uint16_t n) { return {Kind::Length, n}; }
    static constexpr Constraint min(std::uint16_t n) { return {Kind::Min, n}; }
    static constexpr Constraint percentage(std::uint16_t p) { return {Kind::Percentage, p}; }

    friend bool operator==(const Constraint&, const Constraint&) = default;
};

enum class Direction : std::uint8_t { Vertical, Horizontal };

class Layout {
public:
    Layout(Direction direction, std::vector<Constraint> constraints)
        : direction_(direction), constraints_(std::move(constraints)) {}
    static Layout vertical(std::vector<Constraint> constraints) {
        return {Direction::Vertical, std::move(constraints)};
    }
    static Layout horizontal(std::vector<Constraint> constraints) {
        return {Direction::Horizontal, std::move(constraints)};
    }

    // One rectangle per constraint, in order.
    std::vector<Rect> split(Rect area) const;

private:
    Direction direction_;
    std::vector<Constraint> constraints_;
};

// The sizes of the bands for a total of `total` cells, by the rules above.
std::vector<std::uint16_t> solve_lengths(std::uint16_t total, const std::vector<Constraint>& constraints);

// The middle of `area`: split vertically [(100 - percent_y) / 2 %, percent_y %, (100 - percent_y) / 2 %]
// and the middle row horizontally likewise with percent_x (integer halves).
Rect centered_rect(Rect area, std::uint16_t percent_x, std::uint16_t percent_y);

}  // namespace zovane::platform::terminal
