// Frames checked on a real terminal emulator: the bytes a frame writes, fed to libvterm, must leave
// the emulator's screen showing what was drawn, and drawing frame A then frame B must leave the
// same screen as drawing B alone.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <vterm.h>

#include "terminal/frame.hpp"
#include "terminal/terminal.hpp"
#include "terminal/widgets/block.hpp"
#include "terminal/widgets/paragraph.hpp"
#include "text.hpp"

namespace zovane::platform::terminal {
namespace {

// A screen of fixed size that keeps every frame's bytes.
struct Capture : Backend {
    // Returned by size(); a test can change it between frames to act as a resize.
    Size screen;
    // Every byte of every write, in order; a draw feeds only the bytes appended since it began.
    std::string bytes;
    // Counts write calls so Screen::draw can check that a frame takes at most one.
    std::size_t writes = 0;
    explicit Capture(Size s) : screen(s) {}
    Size size() override { return screen; }
    void write(std::string_view b) override {
        bytes += b;
        ++writes;
    }
};

// A libvterm screen fed with UTF-8 bytes, read back cell by cell, with cursor visibility tracked
// through a property callback.
class Emulator {
public:
    Emulator(std::uint16_t width, std::uint16_t height) : width_(width), height_(height) {
        vt_ = vterm_new(height, width);
        vterm_set_utf8(vt_, 1);
        screen_ = vterm_obtain_screen(vt_);
        // A captureless lambda converts to the function pointer libvterm wants; self is the
        // Emulator passed at registration, and returning 1 accepts every property.
        callbacks_.settermprop = [](VTermProp prop, VTermValue* val, void* self) {
            if (prop == VTERM_PROP_CURSORVISIBLE) static_cast<Emulator*>(self)->cursor_visible = val->boolean;
            return 1;
        };
        vterm_screen_set_callbacks(screen_, &callbacks_, this);
        vterm_screen_reset(screen_, 1);
    }
    ~Emulator() { vterm_free(vt_); }
    // Copies are deleted because the destructor frees vt_ and the callbacks hold this and point at
    // callbacks_; a copy would free the same VTerm twice.
    Emulator(const Emulator&) = delete;

    void feed(std::string_view bytes) { vterm_input_write(vt_, bytes.data(), bytes.size()); }

    // libvterm positions are row first, so x and y are swapped into VTermPos{y, x}.
    VTermScreenCell cell(int x, int y) const {
        VTermScreenCell c{};
        vterm_screen_get_cell(screen_, VTermPos{y, x}, &c);
        return c;
    }
    // Appends the base character and any combining marks up to the first zero or the array's end;
    // an empty cell reads as one space, so blank cells compare equal to spaces.
    static std::string text_of(const VTermScreenCell& c) {
        std::string s;
        for (int i = 0; i < VTERM_MAX_CHARS_PER_CELL && c.chars[i] != 0; ++i) text::append_utf8(s, c.chars[i]);
        return s.empty() ? " " : s;
    }
    // A width-2 cell adds its text once for both columns; for example, five 中 on a 10-column row
    // give "中中中中中".
    std::string row(int y) const {
        std::string s;
        for (int x = 0; x < width_; ++x) {
            const auto c = cell(x, y);
            if (c.chars[0] == 0xFFFFFFFFu) continue;  // second half of a wide character
            s += text_of(c);
            if (c.width == 2) ++x;
        }
        return s;
    }
    Position cursor() const {
        VTermPos p{};
        vterm_state_get_cursorpos(vterm_obtain_state(vt_), &p);
        // libvterm gives row and column; Position is built as {column, row}, that is {x, y}.
        return {static_cast<std::uint16_t>(p.col), static_cast<std::uint16_t>(p.row)};
    }

    // Starts true and is updated only by the settermprop callback.
    bool cursor_visible = true;

private:
    int width_;
    int height_;
    VTerm* vt_;
    VTermScreen* screen_;
    VTermScreenCallbacks callbacks_{};
};

// libvterm marks default colours per role, so the check depends on foreground or background; the
// names match those of the other overload, so drawn and shown strings compare directly.
std::string color_name(const VTermColor& c, bool foreground) {
    if (foreground ? VTERM_COLOR_IS_DEFAULT_FG(&c) : VTERM_COLOR_IS_DEFAULT_BG(&c)) return "default";
    if (VTERM_COLOR_IS_INDEXED(&c)) return fmt::format("index {}", c.indexed.idx);
    return fmt::format("#{:02x}{:02x}{:02x}", c.rgb.red, c.rgb.green, c.rgb.blue);
}
// Black maps to "index 0", the name the emulator gives palette entry 0; "?" matches no emulator
// name, so an unlisted kind fails the comparison.
std::string color_name(const Color& c) {
    switch (c.kind) {
    case Color::Kind::Default: return "default";
    case Color::Kind::Black: return "index 0";
    case Color::Kind::Rgb: return fmt::format("#{:02x}{:02x}{:02x}", c.r, c.g, c.b);
    }
    return "?";
}

// How the emulator shows one cell: text, width, colours and the modifiers it tracks (it has no dim).
std::string shown(const VTermScreenCell& c) {
    // The emulator keeps stale colours in the second half of a wide character; only its being one
    // counts.
    if (c.chars[0] == 0xFFFFFFFFu) return "continuation";
    // {:?} quotes and escapes the text, so spaces and combining marks are visible in failure
    // messages.
    return fmt::format("{:?} w{} fg {} bg {}{}{}{}{}", Emulator::text_of(c), int{c.width}, color_name(c.fg, true),
                       color_name(c.bg, false), c.attrs.bold ? " bold" : "", c.attrs.italic ? " italic" : "",
                       c.attrs.underline ? " underline" : "", c.attrs.reverse ? " reverse" : "");
}
std::string drawn(const Cell& c) {
    // Uses the same layout as shown; Dim is left out because the emulator cannot report it, so a
    // dim cell still compares equal.
    return fmt::format("{:?} w{} fg {} bg {}{}{}{}{}", std::string(c.symbol()), int{c.width}, color_name(c.fg),
                       color_name(c.bg), has(c.modifier, Modifier::Bold) ? " bold" : "",
                       has(c.modifier, Modifier::Italic) ? " italic" : "",
                       has(c.modifier, Modifier::Underlined) ? " underline" : "",
                       has(c.modifier, Modifier::Reversed) ? " reverse" : "");
}

// Every cell of the emulator against the buffer; the differences, one per line.
std::string differences(const Buffer& buf, const Emulator& emu) {
    std::string out;
    const Rect a = buf.area();
    // Buffer coordinates are used directly as emulator coordinates.
    for (std::uint16_t y = a.y; y < a.bottom(); ++y)
        for (std::uint16_t x = a.x; x < a.right(); ++x) {
            const Cell& c = buf.at(x, y);
            const auto e = emu.cell(x, y);
            // A continuation cell is checked only for being a continuation on screen, because the
            // emulator keeps stale colours there.
            if (c.is_continuation()) {
                if (e.chars[0] != 0xFFFFFFFFu) out += fmt::format("({}, {}) should continue a wide character\n", x, y);
                continue;
            }
            if (drawn(c) != shown(e)) out += fmt::format("({}, {}) drawn {} shown {}\n", x, y, drawn(c), shown(e));
        }
    return out;
}

// Compares two emulators over the whole size; an empty result means both screens look the same.
std::string differences(const Emulator& a, const Emulator& b, Size s) {
    std::string out;
    for (int y = 0; y < s.height; ++y)
        for (int x = 0; x < s.width; ++x)
            if (shown(a.cell(x, y)) != shown(b.cell(x, y)))
                out += fmt::format("({}, {}) {} vs {}\n", x, y, shown(a.cell(x, y)), shown(b.cell(x, y)));
    return out;
}

// A terminal drawing onto an emulator of the same size.
struct Screen {
    Size size;
    // A raw pointer kept after ownership passes to terminal; it is declared before terminal, so it
    // is set before terminal's initializer takes it, and it stays valid as long as terminal lives.
    Capture* capture;
    Terminal terminal;
    Emulator emulator;
    explicit Screen(Size s)
        : size(s), capture(new Capture(s)), terminal(std::unique_ptr<Backend>(capture)), emulator(s.width, s.height) {}

    template <class F>
    void draw(F&& f) {
        // The byte count taken before the draw makes the emulator receive only this frame's bytes.
        const std::size_t before = capture->bytes.size();
        const std::size_t writes = capture->writes;
        terminal.draw(std::forward<F>(f));
        emulator.feed(std::string_view(capture->bytes).substr(before));
        // An unchanged frame may make no write at all, so zero extra writes also passes.
        EXPECT_LE(capture->writes, writes + 1) << "one write per frame";
    }
    // A copy of the frame's buffer as the callback left it, for comparison against the emulator.
    Buffer last;
    template <class F>
    void draw_and_keep(F&& f) {
        draw([&](Frame& frame) {
            f(frame);
            // Copied after f has drawn, so the copy holds the whole frame.
            last = frame.buffer();
        });
    }
};

const Style red{.fg = Color::rgb(200, 30, 30)};
const Style on_blue{.bg = Color::hex(0x1f6feb), .add_modifier = Modifier::Bold};

// Row 0: 中 at column 9 would need columns 9 and 10, so only a is drawn and column 9 is blank. Row
// 1: the emoji at 9 does not fit either. Row 2: five 中 fill all 10 columns and x is dropped. Row
// 3: four emoji take 8 columns, a lands at 8, and the last emoji would overflow.
TEST(TerminalFrame, WideCharactersAtTheRightEdgeLeaveABlank) {
    Screen s({10, 4});
    s.draw_and_keep([](Frame& f) {
        Buffer& b = f.buffer();
        b.set_string(8, 0, "a中", red);
        b.set_string(9, 1, "😀", on_blue);
        b.set_string(0, 2, "中中中中中x", {});
        b.set_string(0, 3, "😀😀😀😀a😀", red);
    });
    EXPECT_EQ(differences(s.last, s.emulator), "");
    EXPECT_EQ(s.emulator.row(0), "        a ");
    EXPECT_EQ(s.emulator.row(1), "          ");
    EXPECT_EQ(s.emulator.row(2), "中中中中中");
    EXPECT_EQ(s.emulator.row(3), "😀😀😀😀a ");
}

// The mark joins the cell before the write's start, so b lands at column 1 and the a at column 0
// carries the mark.
TEST(TerminalFrame, ACombiningMarkJoinsTheCellBeforeIt) {
    Screen s({8, 2});
    s.draw_and_keep([](Frame& f) {
        f.buffer().set_string(0, 0, "e\u0301x", red);
        f.buffer().set_string(0, 1, "a", {});
        f.buffer().set_string(1, 1, "\u0308b", {});  // at the start of a write: joins the a
    });
    EXPECT_EQ(s.last.at(0, 0).symbol(), "e\u0301");
    EXPECT_EQ(differences(s.last, s.emulator), "");
    EXPECT_EQ(s.emulator.row(0), "e\u0301x      ");
    EXPECT_EQ(s.emulator.row(1), "a\u0308b      ");
}

TEST(TerminalFrame, WritesAreClippedAtEveryBorderOfTheirArea) {
    Screen s({12, 6});
    // Columns 3 to 7 and rows 1 to 3; each write starts at column 0, so "abc" falls left of the
    // clip and "defgh" is shown.
    const Rect clip{3, 1, 5, 3};
    s.draw_and_keep([&](Frame& f) {
        Buffer& b = f.buffer();
        for (std::uint16_t y = 0; y < 6; ++y) b.set_string(0, y, "abcdefghijkl", red, clip);
        b.set_string(0, 2, "中中中中中中", on_blue, clip);  // a wide character cut at each side
        // A paragraph partly outside the frame is clipped to the frame.
        f.render_widget(Paragraph{.lines = {Line("0123456789")}}, Rect{9, 5, 20, 4});
    });
    EXPECT_EQ(differences(s.last, s.emulator), "");
    EXPECT_EQ(s.emulator.row(0), "            ");
    EXPECT_EQ(s.emulator.row(1), "   defgh    ");
    // The 中 pairs start at columns 0, 2, 4, 6 and 8; the one over columns 2 and 3 is cut, leaving
    // 3 blank, and the one at 8 lies outside.
    EXPECT_EQ(s.emulator.row(2), "    中中    ");
    EXPECT_EQ(s.emulator.row(3), "   defgh    ");
    EXPECT_EQ(s.emulator.row(4), "            ");
    // Only columns 9 to 11 of row 5 lie on the 12 by 6 screen, so the paragraph shows "012".
    EXPECT_EQ(s.emulator.row(5), "         012");
}

// An 8-wide block leaves 6 columns between the corners, enough for "a very"; a 4-wide block leaves
// 2, enough for one 标.
TEST(TerminalFrame, ABlockTitleLongerThanTheBlockIsCutBeforeTheCorner) {
    Screen s({12, 4});
    s.draw_and_keep([](Frame& f) {
        f.render_widget(Block{.borders = Borders::All, .title = Line("a very long title")}, Rect{0, 0, 8, 3});
        f.render_widget(Block{.borders = Borders::All, .border_type = BorderType::Rounded, .title = Line("标题很长")},
                        Rect{8, 0, 4, 4});
    });
    EXPECT_EQ(differences(s.last, s.emulator), "");
    EXPECT_EQ(s.emulator.row(0), "┌a very┐╭标╮");
    EXPECT_EQ(s.emulator.row(1), "│      ││  │");
    EXPECT_EQ(s.emulator.row(2), "└──────┘│  │");
    EXPECT_EQ(s.emulator.row(3), "        ╰──╯");
}

// The second frame sets no cursor position, so the cursor is hidden again.
TEST(TerminalFrame, TheCursorIsShownWhereTheFrameSetsItAndHiddenOtherwise) {
    Screen s({10, 3});
    s.draw([](Frame& f) {
        f.buffer().set_string(0, 0, "> hi", {});
        f.set_cursor_position({4, 0});
    });
    EXPECT_TRUE(s.emulator.cursor_visible);
    EXPECT_EQ(s.emulator.cursor(), (Position{4, 0}));
    s.draw([](Frame& f) { f.buffer().set_string(0, 0, "> hi", {}); });
    EXPECT_FALSE(s.emulator.cursor_visible);
}

// The second draw must add no bytes at all.
TEST(TerminalFrame, AnUnchangedFrameWritesNothing) {
    Screen s({10, 3});
    auto frame = [](Frame& f) { f.buffer().set_string(0, 1, "same 中", red); };
    s.draw(frame);
    const std::size_t bytes = s.capture->bytes.size();
    s.draw(frame);
    EXPECT_EQ(s.capture->bytes.size(), bytes);
}

TEST(TerminalFrame, AResizeClearsAndRedrawsEverything) {
    Screen s({10, 3});
    s.draw([](Frame& f) { f.buffer().set_string(0, 0, "old text", red); });
    // The capture now reports a smaller screen, while s.emulator keeps the old size; so the frame
    // is drawn through terminal directly and fed to an emulator of the new size.
    s.capture->screen = {6, 2};
    Emulator fresh(6, 2);  // what a terminal of the new size shows after the frame
    std::size_t before = s.capture->bytes.size();
    Buffer kept;
    s.terminal.draw([&](Frame& f) {
        f.buffer().set_string(0, 1, "new", on_blue);
        kept = f.buffer();
    });
    // The first six columns of "old text" are what stay visible at width 6; the frame's bytes must
    // clear them.
    fresh.feed("old te");  // left over from before the resize
    fresh.feed(std::string_view(s.capture->bytes).substr(before));
    EXPECT_EQ(differences(kept, fresh), "");
}

TEST(TerminalFrame, WritesOnlyChangedCellsWithTheShortestPenChanges) {
    Screen s({10, 2});
    auto frame = [](std::string_view third) {
        return [third](Frame& f) {
            Buffer& b = f.buffer();
            b.set_string(0, 0, "a", {.add_modifier = Modifier::Bold | Modifier::Dim});
            b.set_string(1, 0, "b", {.add_modifier = Modifier::Dim});  // 0;2 is shorter than 22;2
            b.set_string(2, 0, third, {});
            b.set_string(3, 0, "d", {.fg = Color::rgb(1, 2, 3)});
            b.set_string(5, 1, "e", {.bg = Color::black()});
        };
    };
    s.draw(frame("c"));
    // The first frame resets the pen, clears the screen, hides the cursor and starts at the top
    // left, then changes only the attributes that differ from the previous cell.
    EXPECT_EQ(s.terminal.last_output(),
              "\x1b[0m\x1b[2J\x1b[?25l\x1b[1H\x1b[1;2ma\x1b[0;2mb\x1b[0mc\x1b[38;2;1;2;3md\x1b[2;6H\x1b[0;40me\x1b[0m");
    s.draw(frame("C"));
    // Only the third cell changed, so the second frame moves to row 1, column 3 (column 3 is x =
    // 2) and writes C; it needs no pen change because c and C both have the default style.
    EXPECT_EQ(s.terminal.last_output(), "\x1b[1;3HC");
}

// A random frame: writes of random text in random styles at random places and clips.
void random_frame(Frame& f, std::mt19937& rng) {
    // Includes wide characters, emoji, a lone combining mark, a tab and a run of spaces, so that
    // clipping, joining and wide-cell edges all occur.
    static const std::vector<std::string> pieces = {"a", "bc", " ", "中", "文字", "😀", "e\u0301", "\u0301", "\t",
                                                    "xyz", "－", "é", "ab中", "      "};
    static const std::vector<Color> colors = {Color::terminal_default(), Color::black(), Color::rgb(1, 2, 3),
                                              Color::hex(0x58a6ff), Color::hex(0xffffff)};
    static const std::vector<Modifier> mods = {Modifier::None, Modifier::Bold, Modifier::Italic,
                                               Modifier::Underlined, Modifier::Reversed,
                                               Modifier::Bold | Modifier::Reversed, Modifier::Dim};
    // Uniform in 0 to n - 1; n must be at least 1, which holds because the area is never empty
    // here.
    auto pick = [&](std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(rng); };
    const Rect area = f.area();
    // From 0 to 11 writes, so an empty frame can occur.
    const std::size_t writes = pick(12);
    for (std::size_t w = 0; w < writes; ++w) {
        std::string s;
        for (std::size_t k = pick(6); k > 0; --k) s += pieces[pick(pieces.size())];
        Style st;
        // pick(3) is non-zero two times in three, so each colour is set in about two thirds of the
        // writes.
        if (pick(3)) st.fg = colors[pick(colors.size())];
        if (pick(3)) st.bg = colors[pick(colors.size())];
        st.add_modifier = mods[pick(mods.size())];
        // The origin lies inside the area and the size ranges from 0 to the full area, so a clip
        // may be empty or reach past the area's edge.
        const Rect clip{static_cast<std::uint16_t>(pick(area.width)), static_cast<std::uint16_t>(pick(area.height)),
                        static_cast<std::uint16_t>(pick(area.width + 1)), static_cast<std::uint16_t>(pick(area.height + 1))};
        const auto x = static_cast<std::uint16_t>(pick(area.width));
        const auto y = static_cast<std::uint16_t>(pick(area.height));
        switch (pick(4)) {
        case 0: f.buffer().set_string(x, y, s, st, clip); break;
        case 1: f.buffer().set_string(x, y, s, st); break;
        case 2: f.render_widget(Block{.borders = Borders::All, .border_style = st, .title = Line(s)}, clip); break;
        default: f.buffer().set_style(clip, st); break;
        }
    }
    // Half the frames set a cursor, the rest leave it hidden.
    if (pick(2)) f.set_cursor_position({static_cast<std::uint16_t>(pick(area.width)), static_cast<std::uint16_t>(pick(area.height))});
}

// Seeds come from a fixed generator so every run is the same; rb and rb2 share a seed, so B is the
// same frame on both screens.
TEST(TerminalFrame, DrawingAThenBLeavesTheScreenOfBAloneForRandomPairs) {
    const Size size{16, 5};
    std::mt19937 rng(2029);
    for (int pair = 0; pair < 300; ++pair) {
        SCOPED_TRACE(fmt::format("pair {}", pair));
        const auto seed_a = rng();
        const auto seed_b = rng();
        Screen both(size);
        Screen alone(size);
        std::mt19937 ra(seed_a), rb(seed_b), rb2(seed_b);
        both.draw([&](Frame& f) { random_frame(f, ra); });
        both.draw_and_keep([&](Frame& f) { random_frame(f, rb); });
        alone.draw([&](Frame& f) { random_frame(f, rb2); });
        EXPECT_EQ(differences(both.emulator, alone.emulator, size), "");
        EXPECT_EQ(differences(both.last, both.emulator), "");
        EXPECT_EQ(both.emulator.cursor_visible, alone.emulator.cursor_visible);
        // The position is compared only when visible, because a hidden cursor's position may
        // differ.
        if (alone.emulator.cursor_visible) {
            EXPECT_EQ(both.emulator.cursor(), alone.emulator.cursor());
        }
        // Stops at the first failing pair to keep the output short.
        if (HasFailure()) break;
    }
}

}  // namespace
}  // namespace zovane::platform::terminal
