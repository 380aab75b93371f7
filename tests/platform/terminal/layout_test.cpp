// Constraint splits, the too-small rule and centred rectangles; the widgets' geometry.
#include <gtest/gtest.h>

#include <vector>

#include "terminal/buffer.hpp"
#include "terminal/layout.hpp"
#include "terminal/width.hpp"
#include "terminal/widgets/clear.hpp"
#include "terminal/widgets/list.hpp"
#include "terminal/widgets/paragraph.hpp"
#include "terminal/widgets/scrollbar.hpp"

namespace zovane::platform::terminal {
namespace {

using C = Constraint;

// Keeps only the heights, in split order, so each table row compares with one vector; positions
// are checked in the loop below.
std::vector<std::uint16_t> heights(const std::vector<Rect>& rects) {
    std::vector<std::uint16_t> out;
    for (const Rect& r : rects) out.push_back(r.height);
    return out;
}

// Lengths are placed first and the Min band takes what remains, even below its minimum: 40 rows
// leave 40-9 = 31, and 10 rows with input 6 leave 1. When the Lengths themselves do not fit they
// fill from the top, so 3 rows give 2, then 0 for the Min band, then 1 and 0.
TEST(Layout, VerticalSplitsByTheTable) {
    struct Row {
        const char* name;
        std::uint16_t rows;
        std::vector<Constraint> constraints;
        std::vector<std::uint16_t> want;
    };
    // Percentages round down and the last band takes the remainder: 44% of 20 rows is 8.8, so each
    // Percentage gets 8 and the final Length(1) gets 20-18 = 2.
    const std::vector<Row> table = {
        {"roomy screen", 40, {C::length(2), C::min(10), C::length(6), C::length(1)}, {2, 31, 6, 1}},
        {"10 rows, input 6: the Min band shrinks below its minimum", 10,
         {C::length(2), C::min(10), C::length(6), C::length(1)}, {2, 1, 6, 1}},
        {"10 rows, input 3", 10, {C::length(2), C::min(10), C::length(3), C::length(1)}, {2, 4, 3, 1}},
        {"7 rows, input 3", 7, {C::length(2), C::min(10), C::length(3), C::length(1)}, {2, 1, 3, 1}},
        {"3 rows: after the Min band the last Lengths give way", 3,
         {C::length(2), C::min(10), C::length(3), C::length(1)}, {2, 0, 1, 0}},
        {"no rows", 0, {C::length(2), C::min(10), C::length(3), C::length(1)}, {0, 0, 0, 0}},
        {"two Min bands share the room, the first takes the odd row", 11, {C::min(2), C::min(2)}, {6, 5}},
        {"two Min bands shrink from the last", 5, {C::min(4), C::min(4)}, {4, 1}},
        {"without a Min band the last band takes the rest", 10, {C::length(3), C::percentage(50)}, {3, 7}},
        {"percentages round down", 7, {C::percentage(50), C::percentage(50)}, {3, 4}},
        {"modal rows", 20, {C::length(1), C::percentage(44), C::length(1), C::percentage(44), C::length(1)},
         {1, 8, 1, 8, 2}},
    };
    for (const Row& row : table) {
        SCOPED_TRACE(row.name);
        // An area away from the origin catches a split that ignores the area's offset.
        const auto rects = Layout::vertical(row.constraints).split(Rect{3, 5, 30, row.rows});
        EXPECT_EQ(heights(rects), row.want);
        std::uint16_t y = 5;
        for (const Rect& r : rects) {  // in order, touching, full width
            EXPECT_EQ(r.y, y);
            EXPECT_EQ(r.x, 3);
            EXPECT_EQ(r.width, 30);
            y = static_cast<std::uint16_t>(y + r.height);
        }
        EXPECT_EQ(y, 5 + row.rows);
    }
}

// 25% of 40 columns is 10, which leaves the Min band 40-10-10 = 20 columns starting at x 12.
TEST(Layout, HorizontalSplitAndCenteredRect) {
    const auto cols = Layout::horizontal({C::length(10), C::min(5), C::percentage(25)}).split(Rect{2, 1, 40, 3});
    ASSERT_EQ(cols.size(), 3u);
    EXPECT_EQ(cols[0], (Rect{2, 1, 10, 3}));
    EXPECT_EQ(cols[1], (Rect{12, 1, 20, 3}));
    EXPECT_EQ(cols[2], (Rect{32, 1, 10, 3}));
    // Both results agree with percentage splits of (100-p)/2, p and the rest on each axis: 22% of
    // 80 columns rounds down to 17 and 56% to 44, while 31% of 24 rows gives 7 and 38% gives 9.
    EXPECT_EQ(centered_rect(Rect{0, 0, 100, 50}, 78, 68), (Rect{11, 8, 78, 34}));
    EXPECT_EQ(centered_rect(Rect{0, 0, 80, 24}, 56, 38), (Rect{17, 7, 44, 9}));
}

// The sum is 1 + 2 + 2 + 1 + 1, with the combining mark counting one here even though char_width
// gives it 0 on its own.
TEST(Width, MeasuresCutsAndPadsByColumns) {
    EXPECT_EQ(display_width("a中😀\u0301\t"), 7u);  // zero-width and control characters count one
    EXPECT_EQ(char_width(U'\u0301'), 0);
    EXPECT_EQ(char_width(U'中'), 2);
    // 中 would need columns 3 and 4, so a 3-column cut drops it rather than splitting it, and
    // fit_to_width pads the result back to 3.
    EXPECT_EQ(cut_to_width("ab中c", 3), "ab");
    EXPECT_EQ(cut_to_width("ab中c", 4), "ab中");
    EXPECT_EQ(fit_to_width("ab中c", 3), "ab ");
    EXPECT_EQ(pad_to_width("中", 4), "中  ");
    EXPECT_EQ(pad_to_width("abcdef", 4), "abcdef");
}

std::vector<std::string> rows_of(const Buffer& b) {
    std::vector<std::string> out;
    for (std::uint16_t y = b.area().y; y < b.area().bottom(); ++y) out.push_back(b.row_text(y));
    return out;
}

// Each case renders into 5x3, so empty rows read as five spaces; scroll counts wrapped rows, so
// scroll 1 skips "hello" and not the whole first line.
TEST(Paragraph, WrapsBetweenCharactersAndTrimsBlanksStartingAContinuationRow) {
    struct Row {
        const char* name;
        std::vector<Line> lines;
        std::optional<Wrap> wrap;
        std::uint16_t scroll;
        std::vector<std::string> want;
    };
    const std::vector<Row> table = {
        {"trim drops the blank after the break", {Line("hello world")}, Wrap{true}, 0, {"hello", "world", "     "}},
        {"without trim it starts the row", {Line("hello world")}, Wrap{false}, 0, {"hello", " worl", "d    "}},
        {"the first row keeps its indentation", {Line("  abcdef")}, Wrap{true}, 0, {"  abc", "def  ", "     "}},
        {"a wide character moves whole", {Line("abcd中e")}, Wrap{true}, 0, {"abcd ", "中e  ", "     "}},
        {"spans keep their places", {Line{Span("ab"), Span("cdefg")}}, Wrap{true}, 0, {"abcde", "fg   ", "     "}},
        {"scroll skips wrapped rows", {Line("hello world"), Line("x")}, Wrap{true}, 1, {"world", "x    ", "     "}},
        {"no wrap cuts", {Line("hello world"), Line("")}, std::nullopt, 0, {"hello", "     ", "     "}},
    };
    for (const Row& row : table) {
        SCOPED_TRACE(row.name);
        Buffer b(Rect{0, 0, 5, 3});
        const Paragraph p{.lines = row.lines, .wrap = row.wrap, .scroll = row.scroll};
        p.render(b.area(), b);
        EXPECT_EQ(rows_of(b), row.want);
    }
    // At width 5, "hello world" wraps to two rows and the empty line adds one.
    EXPECT_EQ((Paragraph{.lines = {Line("hello world"), Line("")}, .wrap = Wrap{}}.row_count(5)), 3u);
}

TEST(Paragraph, StylesPatchFromParagraphToLineToSpan) {
    Buffer b(Rect{0, 0, 4, 1});
    const Color bg = Color::hex(0x0c0e12), fg = Color::hex(0xc9d1d9);
    Paragraph{.lines = {Line{Span("a", Style{.fg = fg}), Span("b", Style{.add_modifier = Modifier::Bold})}},
              .style = Style{.bg = bg}}
        .render(b.area(), b);
    EXPECT_EQ(b.at(0, 0).fg, fg);
    EXPECT_EQ(b.at(0, 0).bg, bg);
    EXPECT_EQ(b.at(1, 0).bg, bg);
    EXPECT_TRUE(has(b.at(1, 0).modifier, Modifier::Bold));
    EXPECT_EQ(b.at(3, 0).bg, bg);  // the whole area takes the paragraph's background
    // Clear resets only its own rectangle to a default Cell, so column 3 keeps the paragraph
    // background.
    Clear{}.render(Rect{1, 0, 2, 1}, b);
    EXPECT_EQ(b.at(1, 0), Cell{});
    EXPECT_EQ(b.at(3, 0).bg, bg);
}

// The expected thumbs agree with length track×viewport/content and start position×track/content,
// with the viewport defaulting to the track: content 20 at position 5 gives length 5 and start
// 2.5, shown as 3.
TEST(Scrollbar, ThumbGeometry) {
    struct Row {
        std::uint16_t track;
        ScrollbarState state;
        Scrollbar::Thumb want;
    };
    const std::vector<Row> table = {
        {10, {.content_length = 5, .position = 0}, {0, 10}},     // nothing to scroll
        {10, {.content_length = 100, .position = 0}, {0, 1}},
        {10, {.content_length = 100, .position = 90}, {9, 1}},  // the last position touches the bottom
        {10, {.content_length = 100, .position = 500}, {9, 1}}, // limited
        {10, {.content_length = 20, .position = 5}, {3, 5}},    // 2.5 rounds up
        {20, {.content_length = 21, .position = 1}, {1, 19}},
        {10, {.content_length = 40, .position = 0, .viewport_length = 20}, {0, 5}},
        {0, {.content_length = 40}, {0, 0}},
    };
    for (const Row& row : table) EXPECT_EQ(Scrollbar::thumb(row.track, row.state), row.want) << row.track;

    Buffer b(Rect{0, 0, 3, 4});
    // In a 4-row track with content 8 at position 4, the thumb fills the last two rows of the
    // rightmost column.
    Scrollbar{}.render(b.area(), b, ScrollbarState{.content_length = 8, .position = 4});
    EXPECT_EQ(rows_of(b), (std::vector<std::string>{"  ║", "  ║", "  █", "  █"}));
}

// With 5 rows showing, selecting 15 sets the offset to 15-5+1 = 11, which puts it on the bottom
// row; a selection inside rows 11 to 15 keeps the offset, and one above them moves the offset up
// to it.
TEST(List, KeepsTheSelectedRowVisibleAndMarksIt) {
    List list{.highlight_style = Style{.bg = Color::hex(0x1f6feb)}, .highlight_symbol = "> "};
    for (int i = 0; i < 20; ++i) list.items.emplace_back(std::to_string(i));
    Buffer b(Rect{0, 0, 6, 5});
    ListState state{.selected = 15};
    list.render(b.area(), b, state);
    EXPECT_EQ(state.offset, 11u);
    // Unselected rows are indented by the symbol's two columns so all items line up.
    EXPECT_EQ(rows_of(b), (std::vector<std::string>{"  11  ", "  12  ", "  13  ", "  14  ", "> 15  "}));
    EXPECT_EQ(b.at(5, 4).bg, Color::hex(0x1f6feb));  // across the whole row
    state.selected = 12;
    list.render(b.area(), b, state);
    EXPECT_EQ(state.offset, 11u);
    state.selected = 3;
    list.render(b.area(), b, state);
    EXPECT_EQ(state.offset, 3u);
    state = ListState{.selected = 1, .offset = 18};  // the list shrank: no blank rows at the bottom
    list.render(b.area(), b, state);
    EXPECT_EQ(state.offset, 1u);
}

}  // namespace
}  // namespace zovane::platform::terminal
