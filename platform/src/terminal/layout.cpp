/*
 * Divides an extent among constraints and lays the results out as rectangles. `solve_lengths`
 * gives each band its wanted size in 32 bits, then hands surplus to Min bands (or the last band)
 * or takes a deficit back from the end; the sizes then sum exactly to the total. `split` places
 * the bands one after another along the chosen axis, and `centered_rect` runs two such splits to
 * pick the middle cell.
 */
#include "terminal/layout.hpp"

#include <algorithm>

namespace zovane::platform::terminal {

std::vector<std::uint16_t> solve_lengths(std::uint16_t total, const std::vector<Constraint>& constraints) {
    // Kept in 32 bits so total times a percentage fits: 65535 * 65535 is below 2^32.
    std::vector<std::uint32_t> size(constraints.size());
    std::uint32_t sum = 0;
    std::size_t min_count = 0;
    for (std::size_t i = 0; i < constraints.size(); ++i) {
        const Constraint& c = constraints[i];
        switch (c.kind) {
        case Constraint::Kind::Length: size[i] = c.value; break;
        case Constraint::Kind::Min:
            size[i] = c.value;
            ++min_count;
            break;
        case Constraint::Kind::Percentage: size[i] = std::uint32_t{total} * c.value / 100; break;
        }
        sum += size[i];
    }
    // Example: total 11, [Min 1, Min 1, Length 2] gives sum 4, extra 7, share 3, rest 1, so sizes
    // 5, 4, 2.
    if (sum < total && !constraints.empty()) {
        std::uint32_t extra = total - sum;
        if (min_count == 0) {
            size.back() += extra;
        } else {
            const std::uint32_t share = extra / static_cast<std::uint32_t>(min_count);
            std::uint32_t rest = extra % static_cast<std::uint32_t>(min_count);
            for (std::size_t i = 0; i < constraints.size(); ++i) {
                if (constraints[i].kind != Constraint::Kind::Min) continue;
                size[i] += share + (rest > 0 ? 1 : 0);
                if (rest > 0) --rest;
            }
        }
    } else if (sum > total) {
        // Example: total 5, [Length 4, Min 3] gives deficit 2, taken from the Min band in pass 0,
        // so 4, 1.
        std::uint32_t deficit = sum - total;
        // Min bands give way first, then the others; the last band of each kind first.
        for (int pass = 0; pass < 2 && deficit > 0; ++pass) {
            for (std::size_t k = constraints.size(); k-- > 0 && deficit > 0;) {
                const bool is_min = constraints[k].kind == Constraint::Kind::Min;
                if (is_min != (pass == 0)) continue;
                const std::uint32_t take = std::min(size[k], deficit);
                size[k] -= take;
                deficit -= take;
            }
        }
    }
    // Each size now is at most `total`, because the sizes sum to it, so narrowing to 16 bits
    // cannot overflow.
    return {size.begin(), size.end()};
}

std::vector<Rect> Layout::split(Rect area) const {
    const bool vertical = direction_ == Direction::Vertical;
    const auto lengths = solve_lengths(vertical ? area.height : area.width, constraints_);
    std::vector<Rect> out;
    out.reserve(lengths.size());
    std::uint16_t at = vertical ? area.y : area.x;
    for (std::uint16_t n : lengths) {
        if (vertical)
            out.push_back({area.x, at, area.width, n});
        else
            out.push_back({at, area.y, n, area.height});
        at = static_cast<std::uint16_t>(at + n);
    }
    return out;
}

Rect centered_rect(Rect area, std::uint16_t percent_x, std::uint16_t percent_y) {
    // Example: percent_y 55 gives side 22, so 22 + 55 + 22 = 99 percent; the leftover rounding
    // goes to the last band, since none is Min, and the middle keeps its share.
    const auto side_y = static_cast<std::uint16_t>((100 - std::min<int>(percent_y, 100)) / 2);
    const auto side_x = static_cast<std::uint16_t>((100 - std::min<int>(percent_x, 100)) / 2);
    const Rect row = Layout::vertical({Constraint::percentage(side_y), Constraint::percentage(percent_y),
                                       Constraint::percentage(side_y)})
                         .split(area)[1];
    return Layout::horizontal({Constraint::percentage(side_x), Constraint::percentage(percent_x),
                               Constraint::percentage(side_x)})
        .split(row)[1];
}

}  // namespace zovane::platform::terminal
