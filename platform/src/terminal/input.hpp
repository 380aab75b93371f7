#pragma once
// Reading the terminal: a decoder from bytes to events, and a reader that waits on standard input
// (and the resize self-pipe of a session) with a time-out.
//
// Decoding, byte by byte; a sequence may arrive split anywhere across chunks and decodes the same:
// - UTF-8 characters become Char keys; each ill-formed sequence becomes U+FFFD.
// - 0x0D and 0x0A: Enter. 0x09: Tab. 0x7F and 0x08: Backspace. Other bytes 0x01..0x1A:
//   Ctrl+letter ('a'..'z'); 0x00: Ctrl+' '; 0x1C..0x1F: Ctrl+'\\', ']', '^', '_'.
// - ESC alone: Esc, once no byte followed it within the Esc time-out (see `InputDecoder::pending`).
//   ESC followed by a key's bytes: that key with Alt (ESC ESC is two Esc keys).
// - CSI (ESC [) and SS3 (ESC O): arrows, Home, End (A B C D H F, also with a modifier parameter
//   such as ESC [ 1 ; 5 A for Ctrl+Up), Insert, Delete, PageUp, PageDown, Home, End as
//   ESC [ n ~ (n = 2, 3, 5, 6, 1/7, 4/8), F1..F4 (ESC O P..S, ESC [ 1 ; m P..S, ESC [ 11..14 ~,
//   ESC [ [ A..E for F1..F5), F5..F12 (ESC [ 15 17 18 19 20 21 23 24 ~), Shift+Tab (ESC [ Z).
//   The modifier parameter m is 1 + (1 Shift, 2 Alt, 4 Control, summed).
// - The kitty keyboard protocol: ESC [ code ; m : kind u, and the kind field on the forms above;
//   kind 1 press, 2 repeat, 3 release.
// - Bracketed paste: everything between ESC [ 200 ~ and ESC [ 201 ~ is one PasteEvent (see there).
// - Any other escape sequence is dropped whole; none of its bytes is ever typed as text.
#include <chrono>
#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <vector>

#include "terminal/event.hpp"

namespace zovane::platform::terminal {

class InputDecoder {
public:
    // Decodes `bytes` after what came before, appending every completed event to `out`.
    void feed(std::string_view bytes, std::vector<Event>& out);

    // True while held bytes could still be the start of something longer: a lone ESC, an
    // unfinished escape sequence or an unfinished UTF-8 character. The caller waits the Esc
    // time-out for more bytes and calls `flush` when none came. Inside a paste this is false:
    // a paste waits for its end marker however long it takes.
    bool pending() const;

    // The time-out passed: a lone ESC becomes Esc, an unfinished UTF-8 character U+FFFD, an
    // unfinished escape sequence is dropped.
    void flush(std::vector<Event>& out);

private:
    enum class State : std::uint8_t { Ground, Escape, Csi, Ss3, CsiBracket, Paste };

    void ground(std::string_view bytes, std::size_t& i, std::vector<Event>& out);
    void finish_csi(std::vector<Event>& out);
    void finish_ss3(char final_byte, std::vector<Event>& out);
    void paste(std::string_view bytes, std::size_t& i, std::vector<Event>& out);
    void emit_key(KeyEvent key, std::vector<Event>& out);

    State state_ = State::Ground;
    bool alt_ = false;          // an ESC came before the key now being decoded
    std::string utf8_;          // bytes of an unfinished UTF-8 character
    std::string seq_;           // parameter and intermediate bytes of an unfinished CSI or SS3
    std::string paste_;         // text of the paste so far
    std::size_t paste_marker_ = 0;  // bytes of "\x1b[201~" matched at the end of the input so far
    bool paste_cr_ = false;     // the last pasted byte was a "\r"
};

class Session;

// Waits for events on an input descriptor and, when given, a resize descriptor that becomes
// readable after the terminal changed size (a session's self-pipe).
class EventReader {
public:
    static constexpr std::chrono::milliseconds default_esc_timeout{30};

    // `size_fd` is asked for the new size (TIOCGWINSZ) when the resize descriptor fires.
    explicit EventReader(int input_fd, int resize_fd = -1, int size_fd = -1,
                         std::chrono::milliseconds esc_timeout = default_esc_timeout);
    // Standard input and the session's resize pipe and output.
    explicit EventReader(const Session& session);

    // Waits at most `timeout` for an event; true when one is ready for `read`. Errors of poll and
    // read, and the end of the input, are thrown as platform::Error.
    bool poll(std::chrono::milliseconds timeout);
    // The next event, waiting as long as it takes.
    Event read();

private:
    void fill(std::chrono::steady_clock::time_point deadline);

    int input_fd_;
    int resize_fd_;
    int size_fd_;
    std::chrono::milliseconds esc_timeout_;
    InputDecoder decoder_;
    std::deque<Event> ready_;
    std::vector<Event> scratch_;
    std::chrono::steady_clock::time_point last_input_{};
};

}  // namespace zovane::platform::terminal
