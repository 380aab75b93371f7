// The UI's state driven with key events and drawn into a cell buffer of a given size: no
// terminal involved.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "fs.hpp"
#include "json/tree.hpp"
#include "stores/provider_config.hpp"
#include "text.hpp"
#include "support/scoped_dir.hpp"
#include "support/scoped_env.hpp"
#include "terminal/buffer.hpp"
#include "terminal/frame.hpp"
#include "tui/app_helpers.hpp"
#include "tui/formatting.hpp"
#include "tui/interaction.hpp"
#include "tui/key_handlers.hpp"
#include "tui/message_ops.hpp"
#include "tui/render/input_panel.hpp"
#include "tui/render/main_layout.hpp"
#include "tui/session_stats.hpp"
#include "tui/session_store.hpp"

namespace zovane::test {
namespace {

namespace tui = cli::tui;
namespace term = platform::terminal;
using ::testing::HasSubstr;
using ::testing::Not;
using tui::App;
using tui::MessageRole;

// Each test gets temporary home and workspace directories, with HOME pointed at the first, and an
// App over the workspace.
class TuiApp : public ::testing::Test {
protected:
    TempDir home;
    TempDir ws;
    // Must stay declared before `app`: members initialise in declaration order, so the App is
    // built with the temporary HOME.
    ScopedEnv home_env{"HOME", home.path().string()};
    App app{ws.path()};

    // Draws the whole screen at w x h and returns its rows.
    std::vector<std::string> draw(std::uint16_t w, std::uint16_t h) {
        // Renders into an off-screen buffer of exactly w x h, then keeps whatever cursor position
        // the frame reported.
        term::Buffer buf(term::Rect{0, 0, w, h});
        term::Frame frame(buf);
        tui::render::ui(frame, app);
        cursor = frame.cursor_position();
        std::vector<std::string> rows;
        for (std::uint16_t y = 0; y < h; ++y) rows.push_back(buf.row_text(y));
        return rows;
    }
    // Sends one character key, with modifiers for shortcuts such as Ctrl+T.
    void key(char32_t c, term::KeyModifiers m = term::KeyModifiers::None) {
        tui::handle_key(app, term::KeyEvent::character(c, m));
    }
    void key(term::KeyCode code) { tui::handle_key(app, term::KeyEvent::key(code)); }
    // Splits UTF-8 text into code points with next_char and sends each as its own key, so
    // multibyte characters arrive whole.
    void type(std::string_view s) {
        std::size_t pos = 0;
        while (pos < s.size()) key(platform::text::next_char(s, pos));
    }
    // Set by the last draw(); empty when the frame placed no cursor.
    std::optional<term::Position> cursor;
};

TEST_F(TuiApp, HeaderShowsTheThinkingSwitchAndPathFromEightyColumns) {
    // At 79 columns the header lacks the thinking switch and path; both appear from 80.
    const auto narrow = draw(79, 30);
    EXPECT_THAT(narrow[0], HasSubstr("ZoVane v0.1.28 | 主模型 内置执行 | Ctrl+Q: quit | 模式 yolo"));
    EXPECT_THAT(narrow[0], Not(HasSubstr("think:")));
    const auto wide = draw(80, 30);
    EXPECT_THAT(wide[0], HasSubstr("模式 yolo | think:off | ~/"));
    // The welcome text of an empty session, and the footer's gauge.
    EXPECT_EQ(wide[3], "ZoVane" + std::string(74, ' '));
    // The footer takes the last row.
    EXPECT_THAT(wide[29], HasSubstr("○ ctx   0% ~0 tok | Ctrl+T: think:off | Alt+M: mode | Ctrl+Q: quit"));
}

TEST_F(TuiApp, FooterGaugeFollowsTheContextEstimate) {
    // 64000 tokens of 128000: half the window, the full circle.
    tui::append_message(app, tui::make_message(MessageRole::User, std::string(256000 - 7, 'x')));
    // The length is chosen so the estimate lands on exactly 64000 tokens.
    EXPECT_EQ(tui::current_context_token_estimate(app), 64000u);
    EXPECT_THAT(draw(100, 30)[29], HasSubstr("◉ ctx  50% ~64000 tok"));
    tui::append_message(app, tui::make_message(MessageRole::Assistant, std::string(600000, 'y')));
    // The assistant message pushes the estimate past the window; the gauge stops at 100% and shows
    // the empty circle again.
    EXPECT_THAT(draw(100, 30)[29], HasSubstr("○ ctx 100%"));
}

TEST(TuiFormatting, TruncateMiddleShortPathAndDurations) {
    // An uneven split keeps more at the end: 5 gives 2 + ellipsis + 2, and 4 gives 1 + ellipsis +
    // 2.
    EXPECT_EQ(tui::truncate_middle("abcdefghij", 5), "ab…ij");
    EXPECT_EQ(tui::truncate_middle("abcdef", 4), "a…ef");
    // A string no longer than the limit is returned unchanged.
    EXPECT_EQ(tui::truncate_middle("abc", 3), "abc");
    EXPECT_EQ(tui::shorten_path("/home/user/projects/foo"), "~/user/projects/foo");
    EXPECT_EQ(tui::shorten_path("/"), "/");
    // A long path is cut to 24 characters.
    EXPECT_EQ(tui::char_count(tui::shorten_path("/" + std::string(30, 'a'))), 24u);
    // Below 1000 ms in milliseconds, below 60000 in seconds with one decimal (59999 rounds to
    // "60.0s"), then whole minutes and seconds.
    for (auto [ms, text] : std::vector<std::pair<std::uint64_t, std::string>>{
             {0, "0ms"}, {999, "999ms"}, {1000, "1.0s"}, {1234, "1.2s"}, {59999, "60.0s"}, {60000, "1m 0s"},
             {125000, "2m 5s"}})
        EXPECT_EQ(tui::duration_text(ms), text) << ms;
}

TEST_F(TuiApp, BandHeightsOnShortAndTallScreens) {
    struct Case {
        std::uint16_t rows;
        std::uint16_t input_top;  // first row of the input box
    };
    // 7 rows: [2, 1, 3, 1]; 10 rows: [2, 4, 3, 1]; 30 rows: [2, 24, 3, 1].
    for (const Case c : {Case{7, 3}, Case{10, 6}, Case{30, 26}}) {
        const auto rows = draw(60, c.rows);
        EXPECT_THAT(rows[c.input_top], HasSubstr("┌")) << c.rows;
        EXPECT_THAT(rows[c.rows - 1], HasSubstr("ctx")) << c.rows;
        // input_area starts one row below the box's top border, inside it.
        EXPECT_EQ(app.input_area.y, c.input_top + 1) << c.rows;
    }
}

TEST(TuiInputLayout, WrapsByColumnsAndPutsTheCursorAtTheEnd) {
    using tui::render::layout_input_lines;
    // InputLayout holds the lines, then the cursor's line and column.
    EXPECT_EQ(layout_input_lines("", 10), (tui::InputLayout{{""}, 0, 0}));
    // A trailing newline leaves an empty second line with the cursor at its start.
    EXPECT_EQ(layout_input_lines("ab\n", 10), (tui::InputLayout{{"ab", ""}, 1, 0}));
    // "中" is two columns wide, so "ab中" fills width 4 exactly and the cursor sits at column 4.
    EXPECT_EQ(layout_input_lines("ab中", 4), (tui::InputLayout{{"ab中"}, 0, 4}));
    // "abc中" would need 5 columns, so 中 wraps and the cursor ends at column 2 of the second line.
    EXPECT_EQ(layout_input_lines("abc中", 4), (tui::InputLayout{{"abc", "中"}, 1, 2}));
    // At width 0 the first line stays empty and the character moves to the next.
    EXPECT_EQ(layout_input_lines("中", 0), (tui::InputLayout{{"", "中"}, 1, 2}));
}

TEST_F(TuiApp, InputGrowsWrapsAndKeepsTheCursorOnItsLastLine) {
    type(std::string(250, 'a'));
    const auto rows = draw(100, 30);
    // 250 letters at 98 columns: three lines, the box 5 rows high above the footer.
    EXPECT_THAT(rows[24], HasSubstr("┌"));
    ASSERT_TRUE(cursor);
    // The box's top border is row 24, so the three text lines are rows 25 to 27 and the cursor is
    // on the last.
    EXPECT_EQ(cursor->y, 27);
    // 250 = 98 + 98 + 54, so the last line holds 54 letters; x adds the border's 1 and the
    // prompt's 2.
    EXPECT_EQ(cursor->x, 1 + 2 + 54);
    key(term::KeyCode::Backspace);
    draw(100, 30);
    // Backspace removes one letter and moves the cursor back one column.
    EXPECT_EQ(cursor->x, 1 + 2 + 53);
}

TEST_F(TuiApp, KeyModesDrawOneStarPerCharacter) {
    for (std::uint8_t m : {tui::mode::login_key, tui::mode::connect_key}) {
        app.ui_mode = m;
        app.input.clear();
        // "sk-秘密" is five characters, so five stars are drawn, each one column wide, whatever the
        // characters' own widths.
        type("sk-秘密");
        const auto rows = draw(80, 24);
        std::string all;
        for (const auto& r : rows) all += r + "\n";
        EXPECT_THAT(all, Not(HasSubstr("sk-"))) << int(m);
        EXPECT_THAT(all, HasSubstr("> *****")) << int(m);
        // Only the drawing is masked; the input keeps the real text.
        EXPECT_EQ(app.input, "sk-秘密");
        ASSERT_TRUE(cursor);
        EXPECT_EQ(cursor->x, 1 + 2 + 5);
    }
}

TEST_F(TuiApp, PaletteOpensOnSlashAndBackspaceLeavesIt) {
    key('/');
    EXPECT_EQ(app.ui_mode, tui::mode::palette);
    const auto rows = draw(100, 30);
    // At 30 rows the first palette entry lands on row 17.
    EXPECT_THAT(rows[17], HasSubstr("/init"));
    EXPECT_THAT(rows[17], HasSubstr("轻量初始化项目配置"));
    // Backspace on the lone "/" leaves the palette and clears the input.
    key(term::KeyCode::Backspace);
    EXPECT_EQ(app.ui_mode, tui::mode::normal);
    EXPECT_EQ(app.input, "");
}

TEST_F(TuiApp, QuestionsAnsweredTabByTab) {
    const auto q = nlohmann::json::parse(
        R"({"questions":[{"question":"Q1","options":["b","a"],"multiple":true},{"title":"Q2"}]})");
    app.interaction.pending_question = std::make_shared<nlohmann::json>(q);
    std::vector<tui::PendingQuestionItem> items;
    for (const auto& e : q["questions"]) items.push_back(tui::parse_pending_question_item(e));
    tui::begin_pending_interaction(app, items, std::nullopt);
    EXPECT_EQ(app.ui_mode, tui::mode::question);

    key(term::KeyCode::Enter);  // nothing chosen yet
    // Enter with nothing chosen posts a hint asking for a choice first and does not advance.
    EXPECT_THAT(app.messages.back().content, HasSubstr("请先为当前问题选择选项"));
    // Space toggles the highlighted option; the question allows several, so both stay chosen.
    key(' ');                    // b
    key(term::KeyCode::Down);
    key(' ');                    // a
    key(term::KeyCode::Enter);
    EXPECT_EQ(app.interaction.current_tab, 1u);
    type("typed");
    // Moving between tabs saves the current input and restores the one typed for the other
    // question.
    key(term::KeyCode::Left);    // the typed text moves with its question
    EXPECT_EQ(app.input, "");
    key(term::KeyCode::Right);
    EXPECT_EQ(app.input, "typed");
    key(term::KeyCode::Enter);
    // Enter on the last tab opens a final confirmation instead of submitting.
    EXPECT_TRUE(app.interaction.final_confirm);
    const auto rows = draw(100, 30);
    std::string all;
    for (const auto& r : rows) all += r;
    EXPECT_THAT(all, HasSubstr("待提交回答"));
    key(term::KeyCode::Enter);
    // The answer went to the run queue as one decorated message.
    bool found = false;
    for (const auto& m : app.messages)
        if (m.role == MessageRole::User && m.content.find("Q1: a, b\nQ2: typed") != std::string::npos) found = true;
    EXPECT_TRUE(found);
    // The pending-interaction counter drops back to zero after submission.
    EXPECT_EQ(app.pending_interaction, 0);
}

TEST_F(TuiApp, ApprovalAnswers) {
    const auto dir = ws.path() / "sub";
    std::filesystem::create_directories(dir);
    struct Case {
        std::size_t option;
        std::string message;
        bool session;
    };
    // The options are refuse, allow once, and always allow for this session; only the last sets
    // the session's edit approval and directory grant.
    for (const Case& c : {Case{0, "已拒绝工具 fs.write 的权限授权请求。", false},
                          Case{1, "已允许工具 fs.write 本次请求授权并继续执行", false},
                          Case{2, "已允许工具 fs.write 在本会话内继续请求并执行授权操作", true}}) {
        // One App serves all three cases, so session state is reset before each.
        app.session_auto_approve_edits = false;
        app.session_granted_dirs.clear();
        app.interaction.pending_question = std::make_shared<nlohmann::json>(nlohmann::json::object());
        tui::PendingQuestionItem item{"allow?", {{"拒绝", ""}, {"允许一次", ""}, {"本会话总是允许", ""}}, false};
        tui::begin_pending_interaction(
            app, {item},
            tui::PendingApprovalRequest{"do it", "fs.write", tui::resolve_approval_directory(ws.path(), "sub/x.txt")});
        std::string all;
        for (const auto& r : draw(100, 30)) all += r;
        EXPECT_THAT(all, HasSubstr("目录: " + dir.string()));
        for (std::size_t i = 0; i < c.option; ++i) key(term::KeyCode::Down);
        key(' ');
        key(term::KeyCode::Enter);
        bool reported = false;
        for (const auto& m : app.messages) reported |= m.content.find(c.message) != std::string::npos;
        EXPECT_TRUE(reported) << c.message;
        EXPECT_EQ(app.session_auto_approve_edits, c.session);
        // A session grant covers paths below the granted directory, however deep.
        EXPECT_EQ(tui::session_grants(app, dir / "deeper/file"), c.session);
        EXPECT_FALSE(tui::session_grants(app, ws.path() / "elsewhere"));
        // Grants stay in memory: nothing is written to the workspace's directory file.
        EXPECT_FALSE(std::filesystem::exists(ws.path() / ".zovane/dirs.json"));
    }
}

TEST(TuiSessionKey, SipHashOfTheWorkspacePath) {
    // Pins workspace_key's output for two paths, so any change to the key function shows here.
    for (auto [path, key] : std::vector<std::pair<std::string, std::string>>{
             {"/home/dev/project", "1078ca24e9516047"}, {"/tmp/demo", "f1e9e0b91720f74f"}})
        EXPECT_EQ(tui::workspace_key(path), key) << path;
}

TEST_F(TuiApp, SessionsAreSavedListedAndLoaded) {
    app.session_id = "session-20260101120000";
    // The session title is the text before the first line break, CRLF included.
    tui::append_message(app, tui::make_message(MessageRole::User, "fix the build\r\nand the tests"));
    tui::push_system_message(app, "hello");
    const auto current = tui::project_current_session_path(ws.path());
    const std::string text = platform::fs::read_file(current);
    // Saving writes the same text to the project's current file and to the per-user session file.
    EXPECT_EQ(text, platform::fs::read_file(tui::user_session_path(ws.path(), app.session_id)));
    EXPECT_THAT(text, HasSubstr(R"("title":"fix the build","session_auto_approve_edits":false})"));
    EXPECT_THAT(text, HasSubstr(R"("summary":null)"));

    const auto sessions = tui::list_sessions(ws.path());
    ASSERT_EQ(sessions.size(), 1u);  // current.json repeats the user file's id
    EXPECT_EQ(sessions[0].id, app.session_id);

    App other{ws.path()};
    tui::load_session_by_id(other, app.session_id, false);
    // Loading by id brings back the same messages and id.
    EXPECT_EQ(other.messages, app.messages);
    EXPECT_EQ(other.session_id, app.session_id);
}

TEST_F(TuiApp, AHostileSessionIdIsNeverUsedAsAFileName) {
    const auto sessions = ws.path() / ".zovane/sessions";
    std::filesystem::create_directories(sessions);
    // The id climbs out of the sessions directory toward the config file under HOME.
    platform::fs::write_atomic(sessions / "current.json",
                               R"({"id":"../../../config","updated_at":"x","messages":[],"summary":null,"title":"t"})");
    platform::fs::write_atomic(home.path() / ".zovane/config.json", "{}");
    tui::load_session_from_path(app, sessions / "current.json", false);
    // The loaded id is replaced, so the next save cannot resolve to that path.
    EXPECT_NE(app.session_id, "../../../config");
    tui::push_system_message(app, "saved");
    // After a save, the home config is untouched.
    EXPECT_EQ(platform::fs::read_file(home.path() / ".zovane/config.json"), "{}");
    EXPECT_TRUE(tui::list_sessions(ws.path()).size() <= 1u);
    for (const auto& s : tui::list_sessions(ws.path())) EXPECT_NE(s.id, "../../../config");
}

TEST_F(TuiApp, CtrlTWritesOnlyTheOneProviderEntry) {
    // A named provider with one model, so Ctrl+T has something to switch.
    app.current_provider = cli::NamedProviderConfig{"deepseek", {"https://api.deepseek.com", "", "deepseek-chat"}};
    key('t', term::KeyModifiers::Control);
    EXPECT_THAT(app.messages.back().content, HasSubstr("已开启思考功能，当前模型: deepseek-chat"));
    EXPECT_TRUE(tui::current_thinking_enabled(app));
    // The switch is written to the workspace config, not the home one.
    const auto config = platform::json::parse_tree(platform::fs::read_file(ws.path() / ".zovane/config.json"));
    ASSERT_TRUE(config["provider"].is_object());
    // Only the current provider's entry is written.
    EXPECT_EQ(config["provider"].size(), 1u);
    // The flag lives under provider, then models, then the model's name.
    EXPECT_TRUE(config["provider"]["deepseek"]["models"]["deepseek-chat"]["thinking"].get<bool>());
    key('t', term::KeyModifiers::Control);
    EXPECT_FALSE(tui::current_thinking_enabled(app));
    EXPECT_THAT(app.messages.back().content, HasSubstr("已关闭思考功能"));
}

TEST_F(TuiApp, CtrlTWithoutProviderOnlyHints) {
    key('t', term::KeyModifiers::Control);
    // Without a provider, Ctrl+T only posts a hint and writes no config.
    EXPECT_EQ(app.messages.back().content, "当前没有可切换的 provider。先使用 /login 或 /connect 配置模型。");
    EXPECT_FALSE(std::filesystem::exists(ws.path() / ".zovane/config.json"));
}

TEST_F(TuiApp, TranscriptRenderingAndScrollBound) {
    // The thinking and tool prefixes turn lines into their own sections; the error prefix marks a
    // system message.
    tui::append_message(app, tui::make_message(MessageRole::Assistant, "[思考] hmm\na\nb\n[工具] fs.read(x.txt)"));
    tui::append_message(app, tui::make_message(MessageRole::System, "[错误] bad"));
    const auto rows = draw(60, 20);
    EXPECT_THAT(rows[2], HasSubstr("● 思考"));
    // The thinking block is indented behind a bar below its heading.
    EXPECT_THAT(rows[3], HasSubstr("   │ hmm"));
    // Only the message's first line carries the bullet.
    EXPECT_THAT(rows[4], HasSubstr("   a"));
    EXPECT_THAT(rows[5], HasSubstr("   b"));
    EXPECT_THAT(rows[6], HasSubstr("  fs.read(x.txt)"));
    // A tool line gets a running footer below the call.
    EXPECT_THAT(rows[7], HasSubstr("└─ ...running (ctrl+b to background execution)"));
    // The error prefix is dropped; the bullet stays.
    EXPECT_THAT(rows[9], HasSubstr("● bad"));
    // Everything fits on screen, so there is nothing to scroll.
    EXPECT_EQ(tui::message_scroll_max(app), 0u);
    // Ctrl+S folds the thinking block.
    key('s', term::KeyModifiers::Control);  // fold
    EXPECT_THAT(draw(60, 20)[2], HasSubstr("● 思考 [已折叠]"));
    for (int i = 0; i < 100; ++i) tui::append_message(app, tui::make_message(MessageRole::User, "line"));
    draw(60, 20);
    // Drawing keeps the scroll at its maximum, showing the newest lines.
    EXPECT_EQ(app.message_scroll, tui::message_scroll_max(app));
    EXPECT_GT(app.message_scroll, 0u);
}

TEST_F(TuiApp, PickersShowAWindowAroundTheSelection) {
    app.ui_mode = tui::mode::session_picker;
    for (int i = 0; i < 20; ++i) app.session_items.push_back({fmt::format("s{}", i), "t", "u"});
    // Each tuple is the selection with the first and last visible entries: a window of 8, shifted
    // so that 15 shows 11 to 18, and held against either end of the list.
    for (auto [selected, first, last] : {std::tuple{15, 11, 18}, std::tuple{19, 12, 19}, std::tuple{0, 0, 7}}) {
        app.session_selected = static_cast<std::size_t>(selected);
        std::string all;
        for (const auto& r : draw(100, 30)) all += r + "\n";
        EXPECT_THAT(all, HasSubstr(fmt::format("[s{}]", first))) << selected;
        EXPECT_THAT(all, HasSubstr(fmt::format("[s{}]", last))) << selected;
        EXPECT_THAT(all, Not(HasSubstr(fmt::format("[s{}]", last + 1)))) << selected;
        // The selected row is marked "> " and shows the third field, then the bracketed first,
        // then the second.
        EXPECT_THAT(all, HasSubstr(fmt::format("> u [s{}] t", selected))) << selected;
        EXPECT_THAT(all, HasSubstr("Enter: 切换会话 | Esc: 取消"));
    }
}

TEST_F(TuiApp, OptimisationPreviewCountsCharacters) {
    app.ui_mode = tui::mode::optimization_preview;
    app.pending_input_optimization = tui::PendingInputOptimizationPreview{"修复它", "修复构建中的错误", "m"};
    std::string all;
    for (const auto& r : draw(100, 30)) all += r + "\n";
    EXPECT_THAT(all, HasSubstr("输入优化预览 [m]"));
    // Lengths count characters, not bytes: the original is 3 and the suggestion 8.
    EXPECT_THAT(all, HasSubstr("原始输入  长度 3"));
    EXPECT_THAT(all, HasSubstr("优化建议  长度 8"));
    EXPECT_THAT(all, HasSubstr("查看输入优化预览，Enter 应用，Esc 取消"));
}

TEST_F(TuiApp, ShutdownSummaryAndModelName) {
    app.total_duration_ms = 125000;
    app.api_duration_ms = 1234;
    // 125000 ms prints as "2m 5s".
    EXPECT_THAT(tui::shutdown_summary(app),
                HasSubstr("zovane 已经关闭。再见！\n性能：\n    总耗时：2m 5s\n    zovane 活动时间："));
    // 1234 ms prints as "1.2s"; tool time is 0ms because no tool ran.
    EXPECT_THAT(tui::shutdown_summary(app), HasSubstr("\n    api时间：1.2s\n    工具时间：0ms"));
    // Without a provider the model name is the built-in execution label.
    EXPECT_EQ(tui::current_model_name(app), "内置执行");
}

}  // namespace
}  // namespace zovane::test
