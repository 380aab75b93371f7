/*
 * Builds the three built-in colour palettes and maps a typed theme name to one of them, returning
 * a fresh palette by value on each call.
 */
#include "tui/theme.hpp"

#include "text.hpp"

namespace zovane::cli::tui {

namespace {
constexpr Color hex(std::uint32_t v) { return Color::hex(v); }
}  // namespace

// Values are positional: after the display name come the seventeen colours in ThemePalette's field
// order. Reordering those fields would silently move colours between slots.
ThemePalette ThemePalette::github() {
    return {"GitHub",      hex(0x0c0e12), hex(0x30363d), hex(0x58a6ff), hex(0x3b82f6), hex(0x10b981),
            hex(0xf59e0b), hex(0x8b5cf6), hex(0x58a6ff), hex(0xc9d1d9), hex(0xc9d1d9), hex(0x8b949e),
            hex(0x484f58), hex(0x60a5fa), hex(0xfbbf24), hex(0xffffff), hex(0x1f6feb), hex(0x30363d)};
}

ThemePalette ThemePalette::vscode() {
    return {"VSCode",      hex(0x181818), hex(0x3c3c3c), hex(0x3794ff), hex(0x3794ff), hex(0x4ec9b0),
            hex(0xdcdcaa), hex(0xbe8cff), hex(0x569cd6), hex(0xd4d4d4), hex(0xd4d4d4), hex(0x9ca3af),
            hex(0x6a737d), hex(0x569cd6), hex(0xdcdcaa), hex(0xffffff), hex(0x094771), hex(0x333333)};
}

ThemePalette ThemePalette::idea() {
    return {"IntelliJ IDEA", hex(0x2b2b2b), hex(0x4a4a4a), hex(0x6897bb), hex(0x6897bb), hex(0xa6c261),
            hex(0xffc66d),   hex(0xa87fff), hex(0x6897bb), hex(0xa9b7c6), hex(0xa9b7c6), hex(0x808080),
            hex(0x606366),   hex(0x6897bb), hex(0xffc66d), hex(0xffffff), hex(0x214283), hex(0x4a4a4a)};
}

std::optional<ThemePalette> ThemePalette::from_name(std::string_view name) {
    // Trimmed and lower-cased first, so " VS-Code " becomes "vs-code" and yields vscode(); an
    // empty or unknown name gives nothing.
    const std::string n = platform::text::to_lower(platform::text::trim(name));
    if (n == "github") return github();
    if (n == "vscode" || n == "vs-code" || n == "vs_code") return vscode();
    if (n == "idea" || n == "intellij" || n == "intellij-idea" || n == "intellij_idea") return idea();
    return std::nullopt;
}

}  // namespace zovane::cli::tui
