/*
 * Turns raw terminal bytes into key, paste and resize events. InputDecoder is a state machine:
 * `feed` walks each chunk and dispatches on `state_`, to `ground` for plain bytes and UTF-8, to
 * the Escape, Csi, Ss3 and CsiBracket branches that collect `seq_`, and to `paste` for bracketed
 * paste. `finish_csi` and `finish_ss3` turn a completed sequence into a key through the lookup
 * helpers, and every key goes out through `emit_key`, so a preceding ESC adds Alt.
 * `EventReader::fill` polls the input and resize descriptors, feeds what it reads to the decoder
 * and queues the results in `ready_`, calling `flush` once the decoder has stayed pending for the
 * Esc time-out since `last_input_`; `poll` and `read` only drain `ready_`.
 */
#include "terminal/input.hpp"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>

#include <poll.h>
#include <unistd.h>

#include "error.hpp"
#include "terminal/session.hpp"
#include "text.hpp"

namespace zovane::platform::terminal {

namespace {

constexpr char esc = '\x1b';
constexpr std::string_view paste_end = "\x1b[201~";
constexpr std::size_t max_sequence = 64;  // longer parameter strings are nobody's key

// 0xC0 and 0xC1 can only start overlong forms and bytes above 0xF4 would exceed U+10FFFF, so these
// and every continuation byte go straight to U+FFFD in `ground`.
bool is_lead(unsigned char b) { return b >= 0xC2 && b <= 0xF4; }

// A parameter of a CSI sequence: numbers separated by ':'; an empty one is absent.
struct Param {
    // Up to three ':'-separated sub-parameters; `present` tells an absent field from an explicit
    // 0.
    std::array<unsigned, 3> sub{};
    std::array<bool, 3> present{};
};

// Always returns at least one Param, so an empty body gives one Param with nothing present. Digits
// after a third ':' are ignored. Example: "1;5:3" gives ps[0].sub[0] = 1, ps[1].sub[0] = 5,
// ps[1].sub[1] = 3.
std::vector<Param> parse_params(std::string_view s) {
    std::vector<Param> out(1);
    std::size_t sub = 0;
    for (char c : s) {
        if (c == ';') {
            out.emplace_back();
            sub = 0;
        } else if (c == ':') {
            ++sub;
        } else if (c >= '0' && c <= '9' && sub < 3) {
            auto& v = out.back().sub[sub];
            // Clamped at 1,000,000, so a long digit string cannot overflow `unsigned`.
            v = std::min(v * 10 + static_cast<unsigned>(c - '0'), 1'000'000u);
            out.back().present[sub] = true;
        }
    }
    return out;
}

// `sub` indexes the three-element arrays directly; callers pass 0 or 1.
unsigned param(const std::vector<Param>& ps, std::size_t i, std::size_t sub, unsigned fallback) {
    if (i >= ps.size() || !ps[i].present[sub]) return fallback;
    return ps[i].sub[sub];
}

// The modifier parameter: 1 + a bit set of Shift 1, Alt 2, Control 4 (higher bits ignored).
KeyModifiers modifiers_of(unsigned m) {
    // Example: m = 6 gives bits 5, so Shift and Control; an explicit 0 gives no modifiers.
    KeyModifiers out = KeyModifiers::None;
    if (m < 1) return out;
    const unsigned bits = m - 1;
    if (bits & 1) out |= KeyModifiers::Shift;
    if (bits & 2) out |= KeyModifiers::Alt;
    if (bits & 4) out |= KeyModifiers::Control;
    return out;
}

// Any other value, including 1 and the fallback, is a press.
KeyKind kind_of(unsigned k) {
    if (k == 2) return KeyKind::Repeat;
    if (k == 3) return KeyKind::Release;
    return KeyKind::Press;
}

// Final bytes shared by CSI and SS3 sequences.
std::optional<KeyEvent> letter_key(char final_byte) {
    switch (final_byte) {
    case 'A': return KeyEvent::key(KeyCode::Up);
    case 'B': return KeyEvent::key(KeyCode::Down);
    case 'C': return KeyEvent::key(KeyCode::Right);
    case 'D': return KeyEvent::key(KeyCode::Left);
    case 'H': return KeyEvent::key(KeyCode::Home);
    case 'F': return KeyEvent::key(KeyCode::End);
    case 'P': return KeyEvent::function_key(1);
    case 'Q': return KeyEvent::function_key(2);
    case 'R': return KeyEvent::function_key(3);
    case 'S': return KeyEvent::function_key(4);
    default: return std::nullopt;
    }
}

// Numbers 16 and 22 are skipped, hence the three offsets: 15 - 10 = F5, 17 - 11 = F6, 23 - 12 =
// F11.
std::optional<KeyEvent> tilde_key(unsigned n) {
    switch (n) {
    case 1:
    case 7: return KeyEvent::key(KeyCode::Home);
    case 2: return KeyEvent::key(KeyCode::Insert);
    case 3: return KeyEvent::key(KeyCode::Delete);
    case 4:
    case 8: return KeyEvent::key(KeyCode::End);
    case 5: return KeyEvent::key(KeyCode::PageUp);
    case 6: return KeyEvent::key(KeyCode::PageDown);
    case 11: case 12: case 13: case 14: case 15:
        return KeyEvent::function_key(static_cast<std::uint8_t>(n - 10));
    case 17: case 18: case 19: case 20: case 21:
        return KeyEvent::function_key(static_cast<std::uint8_t>(n - 11));
    case 23:
    case 24: return KeyEvent::function_key(static_cast<std::uint8_t>(n - 12));
    default: return std::nullopt;
    }
}

// A key of the kitty keyboard protocol by its code.
std::optional<KeyEvent> kitty_key(unsigned code) {
    switch (code) {
    case 9: return KeyEvent::key(KeyCode::Tab);
    case 13: return KeyEvent::key(KeyCode::Enter);
    case 27: return KeyEvent::key(KeyCode::Esc);
    case 8:
    case 127: return KeyEvent::key(KeyCode::Backspace);
    case 57414: return KeyEvent::key(KeyCode::Enter);  // keypad Enter
    case 57417: return KeyEvent::key(KeyCode::Left);
    case 57418: return KeyEvent::key(KeyCode::Right);
    case 57419: return KeyEvent::key(KeyCode::Up);
    case 57420: return KeyEvent::key(KeyCode::Down);
    case 57421: return KeyEvent::key(KeyCode::PageUp);
    case 57422: return KeyEvent::key(KeyCode::PageDown);
    case 57423: return KeyEvent::key(KeyCode::Home);
    case 57424: return KeyEvent::key(KeyCode::End);
    case 57425: return KeyEvent::key(KeyCode::Insert);
    case 57426: return KeyEvent::key(KeyCode::Delete);
    default: break;
    }
    // Example: 57402 - 57399 = 3, so the character '3'.
    if (code >= 57399 && code <= 57408) return KeyEvent::character(U'0' + (code - 57399));  // keypad digits
    static constexpr char32_t keypad[] = {U'.', U'/', U'*', U'-', U'+'};
    if (code >= 57409 && code <= 57413) return KeyEvent::character(keypad[code - 57409]);
    if (code == 57415) return KeyEvent::character(U'=');
    // The rest of the private-use range: modifier keys, media keys, lock keys.
    if (code < 0x20 || (code >= 0xE000 && code <= 0xF8FF) || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
        return std::nullopt;
    // Any other code is the character itself, e.g. 97 is 'a'; `finish_csi` may then replace it
    // with the text parameter or upper-case it for Shift.
    return KeyEvent::character(static_cast<char32_t>(code));
}

// A byte below 0x20, or 0x7F, as a key.
KeyEvent control_key(unsigned char b) {
    switch (b) {
    case 0x0D:
    case 0x0A: return KeyEvent::key(KeyCode::Enter);
    case 0x09: return KeyEvent::key(KeyCode::Tab);
    case 0x08:
    case 0x7F: return KeyEvent::key(KeyCode::Backspace);
    case 0x00: return KeyEvent::character(U' ', KeyModifiers::Control);
    default: break;
    }
    // 0x01..0x1A map to Ctrl+'a'..'z', e.g. 0x03 is Ctrl+'c'; 0x08, 0x09, 0x0A and 0x0D were taken
    // by the switch, so Ctrl+'h', 'i', 'j' and 'm' never come from here.
    if (b <= 0x1A) return KeyEvent::character(U'a' + (b - 1), KeyModifiers::Control);
    static constexpr char32_t rest[] = {U'\\', U']', U'^', U'_'};
    // 0x1C..0x1F index `rest`; 0x1B never arrives here because `ground` handles ESC first.
    return KeyEvent::character(rest[b - 0x1C], KeyModifiers::Control);
}

// Paste text as the event carries it: line breaks as "\n", ill-formed UTF-8 as U+FFFD.
std::string normalized_paste(std::string&& raw) {
    std::string s = std::move(raw);
    // The string is rebuilt only when it holds a "\r"; "\r\n" and a lone "\r" both become "\n", so
    // "a\r\nb\rc" becomes "a\nb\nc".
    if (std::memchr(s.data(), '\r', s.size())) {
        std::string out;
        out.reserve(s.size());
        for (std::size_t i = 0; i < s.size(); ++i) {
            if (s[i] != '\r') {
                out += s[i];
                continue;
            }
            out += '\n';
            if (i + 1 < s.size() && s[i + 1] == '\n') ++i;
        }
        s = std::move(out);
    }
    if (!text::is_valid_utf8(s)) s = text::lossy_utf8(s);
    return s;
}

}  // namespace

// The Alt of one ESC applies to the next key only, because it is cleared here.
void InputDecoder::emit_key(KeyEvent key, std::vector<Event>& out) {
    if (alt_) key.modifiers |= KeyModifiers::Alt;
    alt_ = false;
    out.emplace_back(key);
}

// In Ground only a held UTF-8 prefix is pending; Escape, Csi, Ss3 and CsiBracket always are.
bool InputDecoder::pending() const {
    switch (state_) {
    case State::Ground: return !utf8_.empty();
    case State::Paste: return false;
    default: return true;
    }
}

// A partial CSI, SS3 or CsiBracket sequence emits nothing here. In Paste nothing is reset, so the
// paste keeps collecting.
void InputDecoder::flush(std::vector<Event>& out) {
    if (state_ == State::Escape) {
        alt_ = false;
        out.emplace_back(KeyEvent::key(KeyCode::Esc));
    } else if (state_ == State::Ground && !utf8_.empty()) {
        emit_key(KeyEvent::character(0xFFFD), out);
    }
    if (state_ != State::Paste) {
        state_ = State::Ground;
        alt_ = false;
        utf8_.clear();
        seq_.clear();
    }
}

// Each branch either consumes the byte or changes state without advancing `i`, so that byte is
// read again under the new state.
void InputDecoder::feed(std::string_view bytes, std::vector<Event>& out) {
    std::size_t i = 0;
    while (i < bytes.size()) {
        const auto b = static_cast<unsigned char>(bytes[i]);
        switch (state_) {
        case State::Ground: ground(bytes, i, out); break;
        case State::Escape:
            if (b == '[') {
                state_ = State::Csi;
                seq_.clear();
                ++i;
            } else if (b == 'O') {
                state_ = State::Ss3;
                seq_.clear();
                ++i;
            } else if (b == 0x1B) {
                out.emplace_back(KeyEvent::key(KeyCode::Esc));  // the first of two
                ++i;
            } else {
                // The byte is not consumed: `ground` reads it with `alt_` set, so ESC 'x' becomes
                // Alt+'x'.
                alt_ = true;  // the key that follows is Alt+key
                state_ = State::Ground;
            }
            break;
        case State::Csi:
            // "ESC [ [" is recognised only directly after the introducer, before any parameter
            // byte.
            if (seq_.empty() && b == '[') {
                state_ = State::CsiBracket;
                ++i;
            } else if (b >= 0x20 && b <= 0x3F) {
                // Parameter and intermediate bytes are collected up to 64; past that the first
                // byte is overwritten with '!', which fails the plain check in `finish_csi`, so
                // the sequence is dropped without `seq_` growing.
                if (seq_.size() < max_sequence) seq_ += static_cast<char>(b);
                else seq_[0] = '!';  // too long: marked so that it is dropped at its end
                ++i;
            } else if (b >= 0x40 && b <= 0x7E) {
                // The final byte is kept at the end of `seq_`, where `finish_csi` reads it back.
                seq_ += static_cast<char>(b);
                ++i;
                finish_csi(out);
            } else {
                // Not part of any sequence: the sequence so far is dropped, the byte read afresh.
                state_ = State::Ground;
                seq_.clear();
            }
            break;
        case State::CsiBracket:
            // Example: ESC [ [ C is F3. Another printable byte ends the sequence silently; a
            // control byte is left for `ground`.
            state_ = State::Ground;
            if (b >= 'A' && b <= 'E') {
                emit_key(KeyEvent::function_key(static_cast<std::uint8_t>(b - 'A' + 1)), out);
                ++i;
            } else if (b >= 0x20 && b <= 0x7E) {
                ++i;
            }
            break;
        case State::Ss3:
            // SS3 digits are a modifier parameter, e.g. ESC O 5 A is Ctrl+Up.
            if (b >= '0' && b <= '9' && seq_.size() < max_sequence) {
                seq_ += static_cast<char>(b);
                ++i;
            } else if (b >= 0x40 && b <= 0x7E) {
                ++i;
                finish_ss3(static_cast<char>(b), out);
            } else {
                state_ = State::Ground;
                seq_.clear();
            }
            break;
        case State::Paste: paste(bytes, i, out); break;
        }
    }
}

void InputDecoder::ground(std::string_view bytes, std::size_t& i, std::vector<Event>& out) {
    const auto b = static_cast<unsigned char>(bytes[i]);
    if (!utf8_.empty()) {
        if ((b & 0xC0) != 0x80) {  // the character ended early
            utf8_.clear();
            emit_key(KeyEvent::character(0xFFFD), out);
            return;  // the byte is read afresh
        }
        utf8_ += static_cast<char>(b);
        // The held bytes are decoded again from their start each time a byte is added.
        const auto step = text::decode_utf8(utf8_, 0);
        if (step.ok) {
            utf8_.clear();
            emit_key(KeyEvent::character(step.c), out);
            ++i;
        } else if (step.length == utf8_.size()) {
            ++i;  // still unfinished
        } else {
            // The new byte cannot continue it: the bytes before become U+FFFD, the byte is read afresh.
            utf8_.clear();
            emit_key(KeyEvent::character(0xFFFD), out);
        }
        return;
    }
    if (b == 0x1B) {
        if (alt_) {  // ESC ESC: the first is Esc
            alt_ = false;
            out.emplace_back(KeyEvent::key(KeyCode::Esc));
        }
        // The ESC is consumed here; whether it is Esc or Alt is settled by the next byte or by
        // `flush`.
        state_ = State::Escape;
        ++i;
        return;
    }
    if (b < 0x20 || b == 0x7F) {
        emit_key(control_key(b), out);
        ++i;
        return;
    }
    if (b < 0x80) {
        emit_key(KeyEvent::character(b), out);
        ++i;
        return;
    }
    // A byte that cannot start a character is one U+FFFD on its own.
    if (!is_lead(b)) {
        emit_key(KeyEvent::character(0xFFFD), out);
        ++i;
        return;
    }
    // A whole character in this chunk is decoded at once; a cut one is held.
    const auto step = text::decode_utf8(bytes, i);
    // A lead byte decodes straight from the chunk, without copying into `utf8_`.
    if (step.ok) {
        emit_key(KeyEvent::character(step.c), out);
        i += step.length;
    } else if (i + step.length == bytes.size()) {
        utf8_.assign(bytes.substr(i));
        i = bytes.size();
    } else {
        // The bytes the failed step covered become one U+FFFD and decoding resumes after them.
        emit_key(KeyEvent::character(0xFFFD), out);
        i += step.length;
    }
}

void InputDecoder::finish_csi(std::vector<Event>& out) {
    state_ = State::Ground;
    const char final_byte = seq_.back();
    const std::string_view body(seq_.data(), seq_.size() - 1);
    // Any '?', '>', '<', '=', intermediate byte or the '!' overflow mark makes the body not plain.
    const bool plain = std::all_of(body.begin(), body.end(), [](char c) { return (c >= '0' && c <= '9') || c == ';' || c == ':'; });
    if (!plain) {  // private markers, intermediates, overlong: nothing we know
        seq_.clear();
        alt_ = false;
        return;
    }
    const auto ps = parse_params(body);
    // The second parameter carries modifiers and kind: ESC [ 1 ; 5 A is Ctrl+Up, ESC [ 97 ; 1 : 3
    // u a release of 'a'; both default to 1, no modifier and a press.
    const KeyModifiers mods = modifiers_of(param(ps, 1, 0, 1));
    const KeyKind kind = kind_of(param(ps, 1, 1, 1));
    std::optional<KeyEvent> key;
    if (final_byte == '~') {
        const unsigned n = param(ps, 0, 0, 0);
        // Only a bare ESC [ 200 ~ opens a paste; any further parameter makes it an unknown tilde
        // key.
        if (n == 200 && ps.size() == 1) {
            state_ = State::Paste;
            paste_.clear();
            paste_marker_ = 0;
            seq_.clear();
            alt_ = false;
            return;
        }
        key = tilde_key(n);
    } else if (final_byte == 'u') {
        key = kitty_key(param(ps, 0, 0, 0));
        if (key && key->code == KeyCode::Char) {
            // The third parameter is the produced text, so ESC [ 97 ; 2 ; 65 u gives 'A'; without
            // one, Shift upper-cases only 'a'..'z'.
            if (ps.size() > 2 && ps[2].present[0] && ps[2].sub[0] >= 0x20 && ps[2].sub[0] <= 0x10FFFF &&
                !(ps[2].sub[0] >= 0xD800 && ps[2].sub[0] <= 0xDFFF))
                key->ch = static_cast<char32_t>(ps[2].sub[0]);  // the text the key produces
            else if ((mods & KeyModifiers::Shift) == KeyModifiers::Shift && key->ch >= U'a' && key->ch <= U'z')
                key->ch = key->ch - U'a' + U'A';
        }
        // Shift+Tab becomes BackTab; Shift stays among the modifiers.
        if (key && key->code == KeyCode::Tab && (mods & KeyModifiers::Shift) == KeyModifiers::Shift)
            key->code = KeyCode::BackTab;
    } else if (final_byte == 'Z') {
        // Only a bare ESC [ Z counts; with parameters it maps to no key.
        if (ps.size() == 1 && !ps[0].present[0]) key = KeyEvent::key(KeyCode::BackTab, KeyModifiers::Shift);
    } else if (ps.size() == 1 && !ps[0].present[0]) {
        key = letter_key(final_byte);  // ESC [ A
    } else if (param(ps, 0, 0, 1) == 1) {
        key = letter_key(final_byte);  // ESC [ 1 ; m A
    }
    // A sequence that maps to no key emits nothing and clears `alt_`.
    seq_.clear();
    if (!key) {
        alt_ = false;
        return;
    }
    // Merged with the key's own modifiers, e.g. Shift already on BackTab from 'Z'.
    key->modifiers |= mods;
    key->kind = kind;
    emit_key(*key, out);
}

void InputDecoder::finish_ss3(char final_byte, std::vector<Event>& out) {
    state_ = State::Ground;
    auto key = letter_key(final_byte);
    // The digits count only when the final byte names a key; otherwise they are dropped with it.
    if (key && !seq_.empty()) key->modifiers |= modifiers_of(static_cast<unsigned>(std::stoul(seq_)));
    seq_.clear();
    if (key)
        emit_key(*key, out);
    else
        alt_ = false;
}

// Text runs up to each ESC are appended in bulk; `paste_marker_` counts matched bytes of the end
// marker, so a marker split across chunks is still found.
void InputDecoder::paste(std::string_view bytes, std::size_t& i, std::vector<Event>& out) {
    while (i < bytes.size()) {
        if (paste_marker_ == 0) {
            const void* hit = std::memchr(bytes.data() + i, esc, bytes.size() - i);
            const std::size_t at = hit ? static_cast<std::size_t>(static_cast<const char*>(hit) - bytes.data())
                                       : bytes.size();
            paste_.append(bytes.data() + i, at - i);
            i = at;
            if (!hit) return;
            paste_marker_ = 1;
            ++i;
            continue;
        }
        if (bytes[i] == paste_end[paste_marker_]) {
            ++i;
            if (++paste_marker_ == paste_end.size()) {
                // The moved-from `paste_` is cleared so the next paste starts empty.
                out.emplace_back(PasteEvent{normalized_paste(std::move(paste_))});
                paste_.clear();
                paste_marker_ = 0;
                state_ = State::Ground;
                return;
            }
            continue;
        }
        // Not the end marker after all: what matched of it is pasted text.
        paste_.append(paste_end.substr(0, paste_marker_));
        // The current byte is not consumed, so it is checked afresh and an ESC here can start a
        // new match; "\x1b[2x" appends "\x1b[2" and then rescans 'x'.
        paste_marker_ = 0;
    }
}

EventReader::EventReader(int input_fd, int resize_fd, int size_fd, std::chrono::milliseconds esc_timeout)
    : input_fd_(input_fd), resize_fd_(resize_fd), size_fd_(size_fd), esc_timeout_(esc_timeout) {}

// The size is asked of the session's output descriptor; the Esc time-out is the default.
EventReader::EventReader(const Session& session)
    : EventReader(session.input_fd(), session.resize_fd(), session.output_fd()) {}

bool EventReader::poll(std::chrono::milliseconds timeout) {
    // Queued events are returned before any new wait.
    if (!ready_.empty()) return true;
    fill(std::chrono::steady_clock::now() + timeout);
    return !ready_.empty();
}

Event EventReader::read() {
    while (ready_.empty()) fill(std::chrono::steady_clock::time_point::max());
    Event e = std::move(ready_.front());
    ready_.pop_front();
    return e;
}

// Loops until an event is queued; it returns early only past the deadline and with nothing
// pending, so a held ESC is still resolved after the deadline.
void EventReader::fill(std::chrono::steady_clock::time_point deadline) {
    using namespace std::chrono;
    const bool forever = deadline == steady_clock::time_point::max();
    char buf[65536];
    while (ready_.empty()) {
        const auto now = steady_clock::now();
        if (!forever && now >= deadline && !decoder_.pending()) return;
        int wait_ms = -1;
        // Rounded up so a sub-millisecond remainder does not become a 0 ms busy poll; a past
        // deadline waits 0.
        if (!forever) wait_ms = static_cast<int>(ceil<milliseconds>(std::max(deadline - now, steady_clock::duration{0})).count());
        if (decoder_.pending()) {
            // Measured from the last read, so every new chunk restarts the Esc time-out.
            const auto esc_deadline = last_input_ + esc_timeout_;
            // The decoder stayed pending a full Esc time-out; flushing resolves the held bytes and
            // the loop then checks whether anything came of them.
            if (now >= esc_deadline) {
                scratch_.clear();
                decoder_.flush(scratch_);
                for (auto& e : scratch_) ready_.push_back(std::move(e));
                continue;
            }
            const int esc_ms = static_cast<int>(ceil<milliseconds>(esc_deadline - now).count());
            // The shorter of the caller's wait and the Esc time-out; -1 means no caller limit.
            wait_ms = wait_ms < 0 ? esc_ms : std::min(wait_ms, esc_ms);
        }
        pollfd fds[2] = {{input_fd_, POLLIN, 0}, {resize_fd_, POLLIN, 0}};
        // A negative resize descriptor is left out of the poll.
        const nfds_t count = resize_fd_ >= 0 ? 2 : 1;
        const int rc = ::poll(fds, count, wait_ms);
        if (rc < 0) {
            if (errno == EINTR) continue;
            throw Error::format("failed to poll the terminal input: {}", std::strerror(errno));
        }
        if (rc == 0) {
            // Past the deadline with nothing held; otherwise the loop goes round to flush or wait
            // again.
            if (!forever && steady_clock::now() >= deadline && !decoder_.pending()) return;
            continue;
        }
        if (count == 2 && (fds[1].revents & POLLIN)) {
            // Reads until `read` returns 0 or less, so several resize notifications queue one
            // event.
            while (::read(resize_fd_, buf, sizeof buf) > 0) {
            }
            try {
                const Size s = terminal_size(size_fd_ >= 0 ? size_fd_ : input_fd_);
                ready_.push_back(ResizeEvent{s.width, s.height});
            } catch (const Error&) {
                // No size to report; the next frame asks again.
            }
        }
        // POLLHUP and POLLERR also lead to `read`, which then reports the closed input or the
        // error by throwing.
        if (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) {
            const ssize_t n = ::read(input_fd_, buf, sizeof buf);
            if (n == 0) throw Error("the terminal input was closed");
            if (n < 0) {
                if (errno == EINTR || errno == EAGAIN) continue;
                throw Error::format("failed to read the terminal input: {}", std::strerror(errno));
            }
            last_input_ = steady_clock::now();
            scratch_.clear();
            decoder_.feed(std::string_view(buf, static_cast<std::size_t>(n)), scratch_);
            for (auto& e : scratch_) ready_.push_back(std::move(e));
        }
    }
}

}  // namespace zovane::platform::terminal
