/*
 * Turns an Event into readable text for tests and logs. describe puts the modifier prefixes in a
 * fixed order (Ctrl, Alt, Shift), then the key name from key_name, then its kind. Pastes are shown
 * quoted by text::debug_quote, and resizes as columns by rows.
 */
#include "terminal/event.hpp"

#include <fmt/format.h>

#include "text.hpp"

namespace zovane::platform::terminal {

namespace {

std::string key_name(const KeyEvent& k) {
    switch (k.code) {
    case KeyCode::Char: {
        // The character is encoded back to UTF-8 and quoted, so a control character shows in
        // escaped form.
        std::string c;
        text::append_utf8(c, k.ch);
        return fmt::format("Char({})", text::debug_quote(c));
    }
    case KeyCode::Enter: return "Enter";
    case KeyCode::Esc: return "Esc";
    case KeyCode::Backspace: return "Backspace";
    case KeyCode::Tab: return "Tab";
    case KeyCode::BackTab: return "BackTab";
    case KeyCode::Left: return "Left";
    case KeyCode::Right: return "Right";
    case KeyCode::Up: return "Up";
    case KeyCode::Down: return "Down";
    case KeyCode::Home: return "Home";
    case KeyCode::End: return "End";
    case KeyCode::PageUp: return "PageUp";
    case KeyCode::PageDown: return "PageDown";
    case KeyCode::Insert: return "Insert";
    case KeyCode::Delete: return "Delete";
    case KeyCode::F: return fmt::format("F{}", k.function);
    }
    // Reached only for a code value outside the enumerators.
    return "?";
}

}  // namespace

std::string describe(const Event& e) {
    if (const auto* k = std::get_if<KeyEvent>(&e)) {
        std::string out;
        if (k->has(KeyModifiers::Control)) out += "Ctrl+";
        if (k->has(KeyModifiers::Alt)) out += "Alt+";
        if (k->has(KeyModifiers::Shift)) out += "Shift+";
        out += key_name(*k);
        // Any kind other than Press and Repeat is named "release".
        out += k->kind == KeyKind::Press ? " press" : k->kind == KeyKind::Repeat ? " repeat" : " release";
        return out;
    }
    if (const auto* p = std::get_if<PasteEvent>(&e)) return fmt::format("Paste({})", text::debug_quote(p->text));
    // A variant that is neither a key nor a paste can only be a resize.
    const auto& r = std::get<ResizeEvent>(e);
    return fmt::format("Resize({}x{})", r.columns, r.rows);
}

}  // namespace zovane::platform::terminal
