#pragma once
// How a cell looks: foreground and background colour and a set of modifiers.
#include <cstdint>
#include <optional>

namespace zovane::platform::terminal {

// A colour as the terminal is told it: its own default, its black (palette colour 0), or 24-bit
// RGB. No other palette index is used.
struct Color {
    enum class Kind : std::uint8_t { Default, Black, Rgb };
    Kind kind = Kind::Default;
    std::uint8_t r = 0;
    std::uint8_t g = 0;
    std::uint8_t b = 0;

    static constexpr Color terminal_default() { return {}; }
    static constexpr Color black() { return {Kind::Black, 0, 0, 0}; }
    static constexpr Color rgb(std::uint8_t r, std::uint8_t g, std::uint8_t b) { return {Kind::Rgb, r, g, b}; }
    // 0xRRGGBB, as colours are written in themes.
    static constexpr Color hex(std::uint32_t v) {
        return rgb(static_cast<std::uint8_t>(v >> 16), static_cast<std::uint8_t>(v >> 8),
                   static_cast<std::uint8_t>(v));
    }

    friend bool operator==(const Color&, const Color&) = default;
};

enum class Modifier : std::uint8_t {
    None = 0,
    Bold = 1 << 0,
    Dim = 1 << 1,
    Italic = 1 << 2,
    Underlined = 1 << 3,
    Reversed = 1 << 4,
};
constexpr Modifier operator|(Modifier a, Modifier b) {
    return static_cast<Modifier>(static_cast<std::uint8_t>(a) | static_cast<std::uint8_t>(b));
}
constexpr Modifier operator&(Modifier a, Modifier b) {
    return static_cast<Modifier>(static_cast<std::uint8_t>(a) & static_cast<std::uint8_t>(b));
}
constexpr Modifier operator~(Modifier a) {
    return static_cast<Modifier>(~static_cast<std::uint8_t>(a) & 0x1F);
}
constexpr Modifier& operator|=(Modifier& a, Modifier b) { return a = a | b; }
constexpr bool has(Modifier set, Modifier m) { return (set & m) != Modifier::None; }

// A change to apply to a cell: colours that are set replace the cell's, unset ones leave them;
// `add_modifier` is switched on and `sub_modifier` off, other modifiers are left as they are.
// So a span without a background keeps the background its paragraph or block painted.
struct Style {
    std::optional<Color> fg;
    std::optional<Color> bg;
    Modifier add_modifier = Modifier::None;
    Modifier sub_modifier = Modifier::None;

    friend bool operator==(const Style&, const Style&) = default;

    // This style with `other` applied on top of it.
    constexpr Style patch(const Style& other) const {
        Style s = *this;
        if (other.fg) s.fg = other.fg;
        if (other.bg) s.bg = other.bg;
        s.add_modifier = (s.add_modifier & ~other.sub_modifier) | other.add_modifier;
        s.sub_modifier = (s.sub_modifier & ~other.add_modifier) | other.sub_modifier;
        return s;
    }
};

}  // namespace zovane::platform::terminal
