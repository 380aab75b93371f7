/*
 * Copies text to the system clipboard. It tries a helper program first and falls back to an OSC 52
 * sequence written to standard output. set_text picks the route, run_helper pipes the text into
 * the helper and throws on failure, and base64 encodes the text for the terminal route.
 */
#include "tui/clipboard.hpp"

#include <cstdlib>
#include <string>

#include <unistd.h>

#include <fmt/format.h>

#include "error.hpp"
#include "text.hpp"
#include "process.hpp"
#include "terminal/session.hpp"

namespace zovane::cli::tui::clipboard {

namespace {

// Standard padded base64: each three bytes become four characters, and a trailing one or two bytes
// end in "==" or "=". For example "M" gives "TQ==", "Ma" gives "TWE=" and "Man" gives "TWFu".
std::string base64(std::string_view in) {
    static constexpr char table[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    out.reserve((in.size() + 2) / 3 * 4);
    std::size_t i = 0;
    for (; i + 2 < in.size(); i += 3) {
        const unsigned v = (static_cast<unsigned char>(in[i]) << 16) | (static_cast<unsigned char>(in[i + 1]) << 8) |
                           static_cast<unsigned char>(in[i + 2]);
        out += table[(v >> 18) & 63];
        out += table[(v >> 12) & 63];
        out += table[(v >> 6) & 63];
        out += table[v & 63];
    }
    if (i < in.size()) {
        unsigned v = static_cast<unsigned char>(in[i]) << 16;
        if (i + 1 < in.size()) v |= static_cast<unsigned char>(in[i + 1]) << 8;
        out += table[(v >> 18) & 63];
        out += table[(v >> 12) & 63];
        out += i + 1 < in.size() ? table[(v >> 6) & 63] : '=';
        out += '=';
    }
    return out;
}

// An empty value counts as unset.
bool env_set(const char* name) {
    const char* v = std::getenv(name);
    return v != nullptr && *v != '\0';
}

bool run_helper(const std::string& program, std::vector<std::string> args, std::string_view text) {
    platform::process::Options options;
    options.input = platform::process::Input::piped(std::string(text));
    // Each output stream is capped at 4096 bytes and the helper gets five seconds. A failure
    // throws with its trimmed stderr, so a return is always true.
    options.out.max_bytes = 4096;
    options.err.max_bytes = 4096;
    options.timeout = std::chrono::seconds(5);
    const auto result = platform::process::run({.program = program, .args = std::move(args)}, options);
    if (!result.success())
        throw platform::Error(fmt::format("{} failed: {}", program, platform::text::trim(result.err)));
    return true;
}

}  // namespace

void set_text(std::string_view text) {
    // Wayland comes first; with WAYLAND_DISPLAY set but no wl-copy, the X11 route is still tried.
    if (env_set("WAYLAND_DISPLAY")) {
        if (auto p = platform::process::find_program("wl-copy")) {
            run_helper(p->string(), {}, text);
            return;
        }
    }
    if (env_set("DISPLAY")) {
        if (auto p = platform::process::find_program("xclip")) {
            run_helper(p->string(), {"-selection", "clipboard"}, text);
            return;
        }
    }
    // The escape-sequence route needs standard output to be a terminal.
    if (!isatty(STDOUT_FILENO)) throw platform::Error("no clipboard: no wl-copy or xclip, and no terminal");
    // Inside tmux the sequence goes through as a passthrough so the outer terminal sees it.
    std::string seq = "\x1b]52;c;" + base64(text) + "\x07";
    if (env_set("TMUX")) {
        std::string wrapped = "\x1bPtmux;";
        // Inside the tmux wrapper each ESC is doubled and the block closes with ESC backslash; the
        // plain sequence stays in front of it.
        for (char c : seq) {
            if (c == '\x1b') wrapped += '\x1b';
            wrapped += c;
        }
        wrapped += "\x1b\\";
        // tmux also keeps it in its own buffer when set-clipboard is on; both forms are harmless.
        seq += wrapped;
    }
    platform::terminal::write_all(STDOUT_FILENO, seq);
}

}  // namespace zovane::cli::tui::clipboard
