#pragma once
// Colour themes: a display name and seventeen colours that every renderer reads by slot.
#include <optional>
#include <string>
#include <string_view>

#include "terminal/style.hpp"

namespace zovane::cli::tui {

using platform::terminal::Color;

struct ThemePalette {
    std::string name;
    Color background;
    Color border;
    Color accent;
    // The three execution-mode colours are consecutive: plan, build, yolo.
    Color mode_plan;
    Color mode_build;
    Color mode_yolo;
    Color highlight;
    Color user_marker;
    Color assistant_marker;
    Color text;
    Color muted;
    Color dim;
    Color info;
    Color warning;
    Color selection_fg;
    Color selection_bg;
    Color scrollbar;

    static ThemePalette github();
    static ThemePalette vscode();
    static ThemePalette idea();
    // Trimmed and lower-cased: "github"; "vscode", "vs-code", "vs_code"; "idea", "intellij",
    // "intellij-idea", "intellij_idea". Anything else: nothing.
    static std::optional<ThemePalette> from_name(std::string_view name);

    bool operator==(const ThemePalette&) const = default;
};

}  // namespace zovane::cli::tui
