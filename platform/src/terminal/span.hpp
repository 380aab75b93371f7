#pragma once
// Styled text: a span is a text in one style, a line a row of spans.
#include <cstddef>
#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "terminal/style.hpp"

namespace zovane::platform::terminal {

struct Span {
    std::string content;
    Style style;

    Span() = default;
    Span(std::string content, Style style = {}) : content(std::move(content)), style(style) {}
    Span(std::string_view content, Style style = {}) : content(content), style(style) {}
    Span(const char* content, Style style = {}) : content(content), style(style) {}

    // Columns, as `display_width` measures them.
    std::size_t width() const;

    friend bool operator==(const Span&, const Span&) = default;
};

// One row of text. A line never contains a line break: a "\n" in a span is drawn like any other
// control character (one blank cell); split text into lines before drawing it.
struct Line {
    std::vector<Span> spans;
    // Applied under every span (a span's own style is patched over it).
    Style style;

    Line() = default;
    Line(std::vector<Span> spans, Style style = {}) : spans(std::move(spans)), style(style) {}
    Line(std::initializer_list<Span> spans) : spans(spans) {}
    // One span of `text` in `style`.
    Line(std::string text, Style style = {}) { spans.emplace_back(std::move(text), style); }
    Line(std::string_view text, Style style = {}) { spans.emplace_back(text, style); }
    Line(const char* text, Style style = {}) { spans.emplace_back(text, style); }

    // Columns of all spans, as `display_width` measures them.
    std::size_t width() const;

    friend bool operator==(const Line&, const Line&) = default;
};

}  // namespace zovane::platform::terminal
