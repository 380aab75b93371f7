#include "tui/event_loop.hpp"

#include <chrono>

#include "tui/async_actions.hpp"
#include "tui/key_handlers.hpp"
#include "tui/render/main_layout.hpp"

namespace zovane::cli::tui {

namespace term = platform::terminal;

bool handle_event(App& app, term::Event event) {
    if (auto* key = std::get_if<term::KeyEvent>(&event)) {
        if (key->kind == term::KeyKind::Release) return false;
        handle_key(app, *key);
        return true;
    }
    if (auto* paste = std::get_if<term::PasteEvent>(&event)) {
        handle_paste(app, std::move(paste->text));
        return true;
    }
    return true;  // a resize: the next frame lays out anew
}

void run_app(term::Terminal& terminal, term::EventReader& reader, App& app) {
    if (app.quit_requested) return;
    bool dirty = true;
    for (;;) {
        if (dirty) terminal.draw([&](term::Frame& frame) { render::ui(frame, app); });
        const auto timeout = std::chrono::milliseconds(app.run.busy ? 100 : 300);
        dirty = false;
        // Every event already decoded is handled before the next frame, so typing ahead of a slow
        // frame loses nothing and costs one frame.
        if (reader.poll(timeout)) {
            do {
                dirty |= handle_event(app, reader.read());
            } while (!app.quit_requested && reader.poll(std::chrono::milliseconds(0)));
        }
        if (drain_results(app)) dirty = true;
        if (app.run.busy) {
            app.spinner_frame = static_cast<std::uint8_t>((app.spinner_frame + 1) % 10);
            dirty = true;
        }
        if (app.quit_requested) return;
    }
}

}  // namespace zovane::cli::tui
