// The input decoder: every byte string decodes to the same events however it is split, and the
// reader turns a lone ESC into Esc only after its time-out.
#include <gtest/gtest.h>

#include <chrono>
#include <random>
#include <string>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include "error.hpp"
#include "terminal/input.hpp"

namespace zovane::platform::terminal {
namespace {

using K = KeyCode;
using M = KeyModifiers;

// Builds an expected key event; kind defaults to Press, as the decoder reports plain keys.
KeyEvent key(KeyCode c, KeyModifiers m = M::None, KeyKind kind = KeyKind::Press) {
    KeyEvent k = KeyEvent::key(c, m);
    k.kind = kind;
    return k;
}
KeyEvent ch(char32_t c, KeyModifiers m = M::None, KeyKind kind = KeyKind::Press) {
    KeyEvent k = KeyEvent::character(c, m);
    k.kind = kind;
    return k;
}
KeyEvent fkey(int n, KeyModifiers m = M::None) { return KeyEvent::function_key(static_cast<std::uint8_t>(n), m); }

// Events are compared through describe, so a mismatch prints readable text.
std::vector<std::string> described(const std::vector<Event>& events) {
    std::vector<std::string> out;
    for (const auto& e : events) out.push_back(describe(e));
    return out;
}

// Feeds the pieces, then lets the Esc time-out pass.
std::vector<Event> decode(const std::vector<std::string>& pieces) {
    InputDecoder d;
    std::vector<Event> out;
    for (const auto& p : pieces) d.feed(p, out);
    // Flushing only when something is pending stands in for the time-out; this is how a trailing
    // lone ESC becomes Esc and a cut UTF-8 sequence becomes U+FFFD.
    if (d.pending()) d.flush(out);
    return out;
}

struct Case {
    const char* name;
    std::string bytes;
    std::vector<Event> events;
};

std::vector<Case> cases() {
    const M ctrl = M::Control, alt = M::Alt, shift = M::Shift;
    // Literals such as "\xff" "a" are split because a hex escape would otherwise take the
    // following hex letter into the same byte.
    return {
        {"ascii", "ab", {ch('a'), ch('b')}},
        {"utf8", "中é😀", {ch(U'中'), ch(U'é'), ch(U'😀')}},
        {"invalid bytes", "\xff" "a\xe4\xb8" "b\x80", {ch(0xFFFD), ch('a'), ch(0xFFFD), ch('b'), ch(0xFFFD)}},
        {"cut character at the end", "a\xe4\xb8", {ch('a'), ch(0xFFFD)}},
        {"enter tab", "\r\n\t", {key(K::Enter), key(K::Enter), key(K::Tab)}},
        {"backspace both", "\x7f\x08", {key(K::Backspace), key(K::Backspace)}},
        {"ctrl letters", "\x01\x11\x1a", {ch('a', ctrl), ch('q', ctrl), ch('z', ctrl)}},
        {"esc alone", "\x1b", {key(K::Esc)}},
        {"two esc", "\x1b\x1b", {key(K::Esc), key(K::Esc)}},
        {"alt letter", "\x1bx", {ch('x', alt)}},
        {"alt wide", "\x1b中", {ch(U'中', alt)}},
        {"alt ctrl", "\x1b\x01", {ch('a', ctrl | alt)}},
        {"alt enter", "\x1b\r", {key(K::Enter, alt)}},
        {"csi arrows", "\x1b[A\x1b[B\x1b[C\x1b[D", {key(K::Up), key(K::Down), key(K::Right), key(K::Left)}},
        {"ss3 arrows", "\x1bOA\x1bOD", {key(K::Up), key(K::Left)}},
        {"ctrl up", "\x1b[1;5A", {key(K::Up, ctrl)}},
        {"shift alt right", "\x1b[1;4C", {key(K::Right, shift | alt)}},
        {"home end both forms", "\x1b[H\x1b[F\x1bOH\x1bOF\x1b[1~\x1b[4~\x1b[7~\x1b[8~",
         {key(K::Home), key(K::End), key(K::Home), key(K::End), key(K::Home), key(K::End), key(K::Home), key(K::End)}},
        {"insert delete pages", "\x1b[2~\x1b[3~\x1b[5~\x1b[6~\x1b[5;5~",
         {key(K::Insert), key(K::Delete), key(K::PageUp), key(K::PageDown), key(K::PageUp, ctrl)}},
        {"f1-f4", "\x1bOP\x1bOQ\x1bOR\x1bOS\x1b[1;2P", {fkey(1), fkey(2), fkey(3), fkey(4), fkey(1, shift)}},
        {"f keys tilde", "\x1b[11~\x1b[15~\x1b[17~\x1b[21~\x1b[23~\x1b[24~",
         {fkey(1), fkey(5), fkey(6), fkey(10), fkey(11), fkey(12)}},
        {"linux console f keys", "\x1b[[A\x1b[[E", {fkey(1), fkey(5)}},
        {"back tab", "\x1b[Z", {key(K::BackTab, shift)}},
        {"paste", "\x1b[200~hi\x1b[201~", {PasteEvent{"hi"}}},
        {"paste with esc and crlf", "\x1b[200~a\r\nb\x1b[A\x1b[20c\rd\x1b[201~x",
         {PasteEvent{"a\nb\x1b[A\x1b[20c\nd"}, ch('x')}},
        {"paste of invalid utf8", "\x1b[200~\xff\x1b[201~", {PasteEvent{"\xEF\xBF\xBD"}}},
        {"empty paste", "\x1b[200~\x1b[201~", {PasteEvent{""}}},
        {"kitty press repeat release", "\x1b[97u\x1b[97;1:2u\x1b[97;1:3u",
         {ch('a'), ch('a', M::None, KeyKind::Repeat), ch('a', M::None, KeyKind::Release)}},
        {"kitty ctrl and shift", "\x1b[99;5u\x1b[97;2u\x1b[9;2u\x1b[13u\x1b[27u",
         {ch('c', ctrl), ch('A', shift), key(K::BackTab, shift), key(K::Enter), key(K::Esc)}},
        {"kitty text field", "\x1b[97;2;65u", {ch('A', shift)}},
        {"kitty arrow release", "\x1b[1;1:3A", {key(K::Up, M::None, KeyKind::Release)}},
        {"kitty modifier key alone dropped", "\x1b[57441;2ua", {ch('a')}},
        {"unknown csi dropped", "\x1b[?1;2c\x1b[I\x1b[<0;3;4Mz\x1b[99~", {ch('z')}},
        {"unknown ss3 dropped", "\x1bOxq", {ch('q')}},
        {"csi broken by a control byte", "\x1b[1;\x01", {ch('a', ctrl)}},
        {"unfinished csi at the end dropped", "a\x1b[1;5", {ch('a')}},
    };
}

// Each case is decoded whole, byte by byte, and in 20 random splits of 1 to 4 bytes; substr stops
// at the end, so the last piece may be shorter.
TEST(InputDecoder, TableDecodesTheSameWholeByteByByteAndInRandomSplits) {
    std::mt19937 rng(29);
    for (const Case& c : cases()) {
        SCOPED_TRACE(c.name);
        const auto want = described(c.events);
        EXPECT_EQ(described(decode({c.bytes})), want) << "whole";
        std::vector<std::string> bytes;
        for (char b : c.bytes) bytes.emplace_back(1, b);
        EXPECT_EQ(described(decode(bytes)), want) << "byte by byte";
        for (int round = 0; round < 20; ++round) {
            std::vector<std::string> pieces;
            std::size_t at = 0;
            while (at < c.bytes.size()) {
                const std::size_t n = std::uniform_int_distribution<std::size_t>(1, 4)(rng);
                pieces.push_back(c.bytes.substr(at, n));
                at += n;
            }
            EXPECT_EQ(described(decode(pieces)), want) << "random split " << round;
        }
    }
}

// Without a flush, ESC and x form Alt+x; with a flush between them, ESC becomes Esc and x comes
// alone.
TEST(InputDecoder, EscThenAKeyIsAltOnlyWithoutTheTimeOutBetween) {
    InputDecoder d;
    std::vector<Event> out;
    d.feed("\x1b", out);
    EXPECT_TRUE(out.empty());
    EXPECT_TRUE(d.pending());
    d.feed("x", out);
    EXPECT_EQ(described(out), described({ch('x', M::Alt)}));

    out.clear();
    d.feed("\x1b", out);
    d.flush(out);  // the time-out passed
    d.feed("x", out);
    EXPECT_EQ(described(out), described({key(K::Esc), ch('x')}));
    EXPECT_FALSE(d.pending());
}

// Inside a paste an ESC does not make the decoder pending, so the flush does nothing and no event
// comes before the full end marker.
TEST(InputDecoder, APasteWaitsForItsEndWithoutTimingOut) {
    InputDecoder d;
    std::vector<Event> out;
    d.feed("\x1b[200~one\x1b", out);
    EXPECT_FALSE(d.pending());
    d.flush(out);  // a time-out must not end or split the paste
    d.feed("[201", out);
    EXPECT_TRUE(out.empty());
    d.feed("~", out);
    EXPECT_EQ(described(out), described({PasteEvent{"one"}}));
}

// A pipe standing in for the terminal's input.
struct Pipe {
    // fds[0] is the read end handed to the reader and fds[1] the write end; -1 marks a write end
    // already closed, so the destructor skips it.
    int fds[2];
    Pipe() { EXPECT_EQ(::pipe2(fds, O_CLOEXEC), 0); }
    ~Pipe() {
        ::close(fds[0]);
        if (fds[1] >= 0) ::close(fds[1]);
    }
    // The ASSERT returns only from this function, not from the calling test.
    void write(std::string_view s) { ASSERT_EQ(::write(fds[1], s.data(), s.size()), static_cast<ssize_t>(s.size())); }
};

// Polls in 100 ms steps until an event is ready, then reads it.
Event next_event(EventReader& r) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!r.poll(std::chrono::milliseconds(100))) {
        if (std::chrono::steady_clock::now() > deadline) ADD_FAILURE() << "no event came";
    }
    return r.read();
}

// The ESC arrives alone, so only the reader's own time-out can turn it into Esc; then a full
// sequence and q arrive in one write, become two events, and leave nothing behind.
TEST(EventReader, ALoneEscBecomesEscAfterTheTimeOutAndKeysFollow) {
    Pipe p;
    EventReader reader(p.fds[0]);
    p.write("\x1b");
    EXPECT_EQ(describe(next_event(reader)), "Esc press");
    p.write("\x1b[1;5Aq");
    EXPECT_EQ(describe(next_event(reader)), "Ctrl+Up press");
    EXPECT_EQ(describe(next_event(reader)), "Char(\"q\") press");
    EXPECT_FALSE(reader.poll(std::chrono::milliseconds(0)));
}

// Closing the write end gives end of file on the read end, and poll must throw Error rather than
// report no event.
TEST(EventReader, TheEndOfTheInputIsAnError) {
    Pipe p;
    EventReader reader(p.fds[0]);
    ::close(p.fds[1]);
    p.fds[1] = -1;
    EXPECT_THROW(reader.poll(std::chrono::milliseconds(1000)), Error);
}

}  // namespace
}  // namespace zovane::platform::terminal
