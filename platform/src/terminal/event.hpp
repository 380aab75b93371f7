#pragma once
// What the terminal reports: keys, pastes and size changes.
#include <cstdint>
#include <string>
#include <variant>

namespace zovane::platform::terminal {

enum class KeyCode : std::uint8_t {
    Char,       // a character, in KeyEvent::ch
    Enter,
    Esc,
    Backspace,
    Tab,
    BackTab,    // Shift+Tab as terminals send it (ESC [ Z)
    Left,
    Right,
    Up,
    Down,
    Home,
    End,
    PageUp,
    PageDown,
    Insert,
    Delete,
    F,          // a function key, its number 1..12 in KeyEvent::function
};

enum class KeyModifiers : std::uint8_t {
    None = 0,
    Shift = 1 << 0,
    Control = 1 << 1,
    Alt = 1 << 2,
};
constexpr KeyModifiers operator|(KeyModifiers a, KeyModifiers b) {
    return static_cast<KeyModifiers>(static_cast<std::uint8_t>(a) | static_cast<std::uint8_t>(b));
}
constexpr KeyModifiers operator&(KeyModifiers a, KeyModifiers b) {
    return static_cast<KeyModifiers>(static_cast<std::uint8_t>(a) & static_cast<std::uint8_t>(b));
}
constexpr KeyModifiers& operator|=(KeyModifiers& a, KeyModifiers b) { return a = a | b; }

// Press for every key of the classic encodings; repeat and release come only from terminals that
// speak the kitty keyboard protocol.
enum class KeyKind : std::uint8_t { Press, Repeat, Release };

struct KeyEvent {
    KeyCode code = KeyCode::Char;
    char32_t ch = 0;             // KeyCode::Char only
    std::uint8_t function = 0;   // KeyCode::F only
    KeyModifiers modifiers = KeyModifiers::None;
    KeyKind kind = KeyKind::Press;

    bool has(KeyModifiers m) const { return (modifiers & m) == m && m != KeyModifiers::None; }
    bool is_char(char32_t c) const { return code == KeyCode::Char && ch == c; }

    static KeyEvent character(char32_t c, KeyModifiers m = KeyModifiers::None) {
        return {KeyCode::Char, c, 0, m, KeyKind::Press};
    }
    static KeyEvent key(KeyCode code, KeyModifiers m = KeyModifiers::None) { return {code, 0, 0, m, KeyKind::Press}; }
    static KeyEvent function_key(std::uint8_t n, KeyModifiers m = KeyModifiers::None) {
        return {KeyCode::F, 0, n, m, KeyKind::Press};
    }

    friend bool operator==(const KeyEvent&, const KeyEvent&) = default;
};

// A bracketed paste: the pasted text as one event, UTF-8 (ill-formed bytes as U+FFFD), line breaks
// as "\n" (terminals send them as "\r" or "\r\n"); any other byte, ESC included, is kept as pasted.
struct PasteEvent {
    std::string text;
    friend bool operator==(const PasteEvent&, const PasteEvent&) = default;
};

// The terminal's new size.
struct ResizeEvent {
    std::uint16_t columns = 0;
    std::uint16_t rows = 0;
    friend bool operator==(const ResizeEvent&, const ResizeEvent&) = default;
};

using Event = std::variant<KeyEvent, PasteEvent, ResizeEvent>;

// A readable form such as "Ctrl+Alt+Char('x') press", "Paste(\"a\\nb\")", "Resize(80x24)", for test
// messages and logs.
std::string describe(const Event& e);

}  // namespace zovane::platform::terminal
