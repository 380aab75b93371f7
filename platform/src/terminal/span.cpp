/*
 * Measures text in terminal columns: a span through display_width, a line as the sum of its spans.
 */
#include "terminal/span.hpp"

#include "terminal/width.hpp"

namespace zovane::platform::terminal {

std::size_t Span::width() const { return display_width(content); }

std::size_t Line::width() const {
    std::size_t w = 0;
    for (const Span& s : spans) w += s.width();
    return w;
}

}  // namespace zovane::platform::terminal
