// The slash commands of the UI driven on `App` directly: the palette, the dispatch table, the
// help text, checkpoints, persistent tasks, themes, the settings modal, plugins and the
// provider commands that answer without a network.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "json/tree.hpp"
#include "support/fake_chat_server.hpp"
#include "support/scoped_dir.hpp"
#include "support/scoped_env.hpp"
#include "support/workspace.hpp"
#include "text.hpp"
#include "tui/async_actions.hpp"
#include "tui/checkpoint_actions.hpp"
#include "tui/config_actions.hpp"
#include "tui/local_commands.hpp"
#include "tui/local_commands_table.hpp"
#include "tui/message_ops.hpp"
#include "tui/model_calls.hpp"
#include "tui/palette.hpp"
#include "tui/picker_actions.hpp"
#include "tui/provider_actions.hpp"
#include "tui/send_actions.hpp"
#include "tui/task_actions.hpp"
#include "tui/utility_actions.hpp"

namespace zovane::test {
namespace {

namespace tui = cli::tui;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;
using tui::App;

// Members initialise in declaration order, so HOME and the working directory already point into
// the temporary workspace when `App` is constructed.
class TuiCommands : public ::testing::Test {
protected:
    TempWorkspace ws;
    ScopedEnv home_env{"HOME", ws.home().string()};
    ScopedCwd cwd{ws.root()};
    App app{ws.root()};

    // Enter on `line` in the normal input.
    void enter(const std::string& line) {
        // Sets the input and sends it exactly as pressing Enter in the normal input would, so
        // slash commands go through the dispatcher.
        app.input = line;
        tui::send_message(app);
    }
    // The newest transcript entry, where command replies land.
    const std::string& last() const { return app.messages.back().content; }
    // Applies worker results until `done` holds (generous deadline; the fakes are local).
    template <class F>
    void wait_for(F done) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (!done() && std::chrono::steady_clock::now() < deadline) {
            // `drain_results` applies pending worker results; it sleeps 5 ms only when nothing was
            // applied. The final assert reports a timeout after 30 s.
            if (!tui::drain_results(app)) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        ASSERT_TRUE(done());
    }
    std::vector<std::string> palette_rows(const std::string& input) {
        // The palette filters on the current input, so setting it and re-filtering gives the rows
        // a user would see.
        app.input = input;
        tui::filter_level1_commands(app);
        std::vector<std::string> names;
        for (const auto& c : app.filtered_commands) names.push_back(c.name);
        return names;
    }
};

TEST_F(TuiCommands, PaletteFiltersBySubsequenceOfNameOrDescription) {
    struct Case {
        std::string input;
        std::vector<std::string> rows;
    };
    // Matching ignores case ("/MO" and "/mo" give the same rows) and also looks at descriptions,
    // as the Chinese query shows. Rows keep a fixed order that is not alphabetical, and a query
    // that matches nothing gives no rows.
    const std::vector<Case> cases{
        {"//he", {"/checkpoint", "/theme", "/help"}},
        {"/MO", {"/mode", "/models", "/memory"}},
        {"/mo", {"/mode", "/models", "/memory"}},
        {"/cp", {"/compress", "/checkpoint", "/mcps", "/status"}},
        {"/配置", {"/init", "/init-deep", "/profile", "/login", "/doctor", "/ide", "/config"}},
        {"/zz", {}},
    };
    for (const Case& c : cases) EXPECT_EQ(palette_rows(c.input), c.rows) << c.input;
    // A bare "/" lists 40 commands; an empty pattern matches anything, and order within the
    // pattern counts, so "ba" is not found in "ab".
    EXPECT_EQ(palette_rows("/").size(), 40u);
    EXPECT_TRUE(tui::fuzzy_match("", "x"));
    EXPECT_FALSE(tui::fuzzy_match("ba", "ab"));

    // An empty list: Enter does nothing.
    palette_rows("/zz");
    // With an empty filtered list, confirming leaves both the mode and the typed text unchanged.
    app.ui_mode = tui::mode::palette;
    tui::confirm_level1_selection(app);
    EXPECT_EQ(app.ui_mode, tui::mode::palette);
    EXPECT_EQ(app.input, "/zz");
}

TEST_F(TuiCommands, PaletteCompletesCommandsAndSubCommands) {
    // Picks the first level-one row, types `query` after it, filters the sub-commands, confirms
    // row `row`, and returns the rows that were offered.
    const auto choose = [&](const std::string& command, const std::string& query, std::size_t row) {
        palette_rows(command);
        app.palette_selected = 0;
        tui::confirm_level1_selection(app);
        app.input += query;
        tui::filter_sub_commands(app);
        std::vector<std::string> names;
        for (const auto& s : app.subcommand_rows) names.push_back(s.name);
        app.subcommand_selected = row;
        tui::confirm_sub_selection(app);
        return names;
    };
    // "s" matches list, show and start as a subsequence, and confirming writes "command sub" into
    // the input.
    EXPECT_THAT(choose("/tasks", "s", 0), ElementsAre("list", "show", "start"));
    EXPECT_EQ(app.input, "/tasks list");
    EXPECT_THAT(choose("/tasks", "ex", 0), ElementsAre("export"));
    EXPECT_EQ(app.input, "/tasks export");
    // Checkpoint offers four sub-commands. Choosing save leaves a trailing space for the name and
    // returns to normal mode.
    EXPECT_EQ(choose("/checkpoint", "", 1).size(), 4u);
    EXPECT_EQ(app.input, "/checkpoint save ");
    EXPECT_EQ(app.ui_mode, tui::mode::normal);

    // A command without sub-commands is completed straight into the input, and the palette closes.
    palette_rows("/help");
    tui::confirm_level1_selection(app);
    EXPECT_EQ(app.input, "/help");
    EXPECT_EQ(app.ui_mode, tui::mode::normal);
}

TEST(TuiDispatchTable, EveryWordAndForm) {
    using L = tui::LocalCommand;
    struct Case {
        std::string line;
        std::optional<L> command;
    };
    // Matching rules: a word may be followed by a space and arguments where the command takes them
    // ("/loop fix it"), but not by more letters ("/loopy"). A few words still match with extra
    // letters ("/answerabc", "/promptx", "/themes"), and "/exit" is an alias of quit. A tab does
    // not separate words, and text without a slash matches nothing.
    const std::vector<Case> cases{
        {"/answer", L::Answer}, {"/answerabc", L::Answer}, {"/init", L::Init}, {"/init x", std::nullopt},
        {"/init-deep", L::InitDeep}, {"/new", L::New}, {"/new x", std::nullopt}, {"/sessions", L::Sessions},
        {"/session", std::nullopt}, {"/clear", L::Clear}, {"/compress", L::Compress}, {"/loop", L::Loop},
        {"/loop fix it", L::Loop}, {"/loopy", std::nullopt}, {"/mode plan", L::Mode}, {"/mcps", L::Mcps},
        {"/mcp", std::nullopt}, {"/profile use a", L::Profile}, {"/plugin list", L::Plugin},
        {"/checkpoint save a", L::Checkpoint}, {"/skills", L::Skills}, {"/skill", L::Skill},
        {"/skill list", std::nullopt}, {"/tools", L::Tools}, {"/status", L::Status}, {"/doctor", L::Doctor},
        {"/promptx", L::Prompt}, {"/diff --cached", L::Diff}, {"/hooks", L::Hooks}, {"/ide", L::Ide},
        {"/config", L::Config}, {"/keybindings", L::Keybindings}, {"/outstyle teaching", L::Outstyle},
        {"/vim on", L::Vim}, {"/memory", L::Memory}, {"/wiki", L::Wiki}, {"/insight", L::Insight},
        {"/add-dir /tmp", L::AddDir}, {"/stats", L::Stats}, {"/copy last", L::CopyLast}, {"/copy", std::nullopt},
        {"/fold last", L::FoldLast}, {"/fold", std::nullopt}, {"/expand last", L::ExpandLast},
        {"/fold all", L::FoldAll}, {"/expand all", L::ExpandAll}, {"/themes", L::Theme}, {"/todo", L::Todo},
        {"/tasks", L::Tasks}, {"/task", std::nullopt}, {"/update --check", L::Update}, {"/cancel", L::Cancel},
        {"/help", L::Help}, {"/help me", std::nullopt}, {"/quit", L::Quit}, {"/exit", L::Quit},
        {"/connect", L::ConnectPicker}, {"/connect 2", L::ConnectNumbered}, {"/tasks\tlist", std::nullopt},
        {"/unknown", std::nullopt}, {"hello", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(tui::match_local_command(c.line), c.command) << c.line;
}

TEST_F(TuiCommands, LinesTheDispatcherAnswersItself) {
    // Surrounding blanks are trimmed, the input is cleared and true is returned; a line that
    // matches no command returns false.
    EXPECT_TRUE(tui::handle_local_command(app, "  /help  "));
    EXPECT_EQ(last(), tui::help_text());
    EXPECT_EQ(app.input, "");
    EXPECT_FALSE(tui::handle_local_command(app, "/help me"));

    EXPECT_TRUE(tui::handle_local_command(app, "/answerabc"));
    EXPECT_EQ(last(), "当前没有等待回答的任务。");
    // Bare or malformed forms still count as handled and reply with a usage line instead of
    // falling through.
    EXPECT_TRUE(tui::handle_local_command(app, "/loop   "));
    EXPECT_EQ(last(), "用法: /loop <任务描述>");
    EXPECT_TRUE(tui::handle_local_command(app, "/profile"));
    EXPECT_EQ(last(), "当前没有配置任何 Provider。");
    EXPECT_TRUE(tui::handle_local_command(app, "/profile show"));
    EXPECT_EQ(last(), "用法: /profile show [name]");
    EXPECT_TRUE(tui::handle_local_command(app, "/profile what"));
    EXPECT_EQ(last(), "用法: /profile ls|use|show");
    // A bare /connect opens the picker instead of replying.
    EXPECT_TRUE(tui::handle_local_command(app, "/connect"));
    EXPECT_EQ(app.ui_mode, tui::mode::connect_picker);
    app.ui_mode = tui::mode::normal;
    EXPECT_TRUE(tui::handle_local_command(app, "/quit"));
    EXPECT_TRUE(app.quit_requested);
}

TEST(TuiHelp, TextOfTheHelpCommand) {
    const std::string help = tui::help_text();
    const auto lines = platform::text::split_lines(help);
    // 59 lines: a three-line header, 45 command lines, two more lines, and 9 shortcut lines under
    // the shortcut heading at index 49.
    ASSERT_EQ(lines.size(), 3u + 45u + 2u + 9u);
    EXPECT_EQ(lines[0], "ZoVane 帮助:");
    EXPECT_EQ(lines[1], "");
    EXPECT_EQ(lines[2], "一级命令:");
    EXPECT_EQ(lines[3], "/init      - 轻量初始化项目配置");
    EXPECT_EQ(lines[11], "/checkpoint - 检查点管理 (list/save/restore/delete)");
    EXPECT_EQ(lines[34], "/copy last - 复制最后一条助手回复");
    EXPECT_EQ(lines[36], "/expand last - 展开最后一条思考详情");
    EXPECT_EQ(lines[49], "快捷键:");
    EXPECT_EQ(lines.back(), "输入 /  - 显示命令列表");
    // No trailing newline; /prompt and /loop are dispatched but left out of the help text.
    EXPECT_NE(help.back(), '\n');
    EXPECT_EQ(help.find("/prompt"), std::string::npos);
    EXPECT_EQ(help.find("/loop"), std::string::npos);
}

TEST_F(TuiCommands, CheckpointsSaveRestoreDeleteAndList) {
    app.messages = {tui::Message{tui::MessageRole::User, "hi", "2025-01-02 03:04", false}};
    // Keys come out sorted and compact, and a false `collapsed` flag is not written.
    EXPECT_EQ(tui::checkpoint_file_text(app.messages, "2025-01-02 10:00:00"),
              R"({"messages":[{"content":"hi","role":"user","timestamp":"2025-01-02 03:04"}],"timestamp":"2025-01-02 10:00:00"})");

    enter("/checkpoint save");
    EXPECT_EQ(last(), "用法: /checkpoint save <name>");
    enter("/checkpoint save first");
    EXPECT_EQ(last(), "[成功] 检查点 first 已保存");
    // Each checkpoint is stored as `<name>.json` under the workspace's .zovane/checkpoints.
    const stdfs::path dir = ws.root() / ".zovane/checkpoints";
    EXPECT_TRUE(stdfs::exists(dir / "first.json"));

    tui::replace_messages(app, {});
    enter("/checkpoint restore first");
    ASSERT_EQ(app.messages.size(), 3u);  // the two saved entries and the report
    EXPECT_EQ(app.messages[0].content, "hi");
    EXPECT_EQ(app.messages[0].role, tui::MessageRole::User);
    EXPECT_EQ(last(), "[成功] 检查点 first 已恢复");

    // Folded entries and role-less entries come back as written; a runtime file is listed but
    // restoring it changes nothing; other extensions are not listed.
    TempWorkspace::put(dir / "folded.json", R"({"messages":[{"content":"a","role":"assistant","collapsed":true},{"content":"b"},3]})");
    // This file has no messages key: it is listed, but restoring it leaves the transcript exactly
    // as it was.
    TempWorkspace::put(dir / "checkpoint-20250101.json", R"({"run":{}})");
    TempWorkspace::put(dir / "notes.txt", "x");
    // Neither file is listed: the .json match is case-sensitive, so upper.JSON is skipped as well
    // as notes.txt.
    TempWorkspace::put(dir / "upper.JSON", "{}");
    enter("/checkpoint restore folded");
    // The collapsed entry stays collapsed, the role-less entry becomes a system entry, and the
    // bare number becomes an entry with empty content; the fourth entry is the report.
    ASSERT_EQ(app.messages.size(), 4u);
    EXPECT_TRUE(app.messages[0].collapsed);
    EXPECT_EQ(app.messages[1].role, tui::MessageRole::System);
    EXPECT_EQ(app.messages[2].content, "");
    const std::size_t before = app.messages.size();
    enter("/checkpoint restore checkpoint-20250101");
    EXPECT_EQ(app.messages.size(), before);

    enter("/checkpoint list");
    EXPECT_EQ(app.ui_mode, tui::mode::checkpoint_picker);
    auto options = app.checkpoint_options;
    // The picker's order is not fixed, so the options are sorted before comparing.
    std::sort(options.begin(), options.end());
    EXPECT_THAT(options, ElementsAre("checkpoint-20250101", "first", "folded"));
    app.checkpoint_selected = 0;
    tui::confirm_command_mode(app);
    EXPECT_THAT(last(), StartsWith("检查点: "));

    enter("/checkpoint delete");
    // Delete without a name opens the picker with the action remembered; confirming then applies
    // it to the selected row.
    EXPECT_EQ(app.pending_checkpoint_action, "delete");
    const auto it = std::find(app.checkpoint_options.begin(), app.checkpoint_options.end(), "first");
    app.checkpoint_selected = static_cast<std::size_t>(it - app.checkpoint_options.begin());
    tui::confirm_command_mode(app);
    EXPECT_EQ(last(), "[成功] 检查点 first 已删除");
    EXPECT_FALSE(stdfs::exists(dir / "first.json"));
    enter("/checkpoint restore first");
    EXPECT_THAT(last(), StartsWith("[错误] 读取检查点失败: "));
}

TEST_F(TuiCommands, CheckpointNamesThatLeaveTheFolderAreRefused) {
    TempWorkspace::put(ws.root() / ".zovane/outside.json", R"({"messages":[]})");
    // Each name is refused before any file access by all three sub-commands.
    for (const std::string name : {"..", ".", "../outside", "a/b", "a\\b"}) {
        for (const std::string sub : {"save", "restore", "delete"}) {
            enter(fmt::format("/checkpoint {} {}", sub, name));
            EXPECT_THAT(last(), StartsWith("[错误] 检查点名称无效")) << sub << " " << name;
        }
    }
    // The file one level up survives, and ".." was never turned into a "...json" file.
    EXPECT_TRUE(stdfs::exists(ws.root() / ".zovane/outside.json"));
    EXPECT_FALSE(stdfs::exists(ws.root() / ".zovane/checkpoints/...json"));
}

TEST_F(TuiCommands, PersistentTasksAndTheirIds) {
    enter("/tasks");
    EXPECT_EQ(last(), "当前没有持久化任务。使用 /tasks add <desc> 创建新任务。");
    enter("/tasks start");
    EXPECT_EQ(last(), "当前没有可选择的任务。先使用 /tasks add 创建任务。");
    EXPECT_EQ(app.ui_mode, tui::mode::normal);
    enter("/tasks add write   the docs");
    EXPECT_EQ(last(), "[成功] 已创建任务 #1: write the docs");
    // A leading "+" is accepted as an id.
    enter("/tasks start +1");
    EXPECT_EQ(last(), "[成功] 任务 #1 已更新为 IN_PROGRESS: write the docs");
    // Trailing letters, a minus sign and 2^64 (one past the largest 64-bit value) are all refused
    // with the same message.
    for (const std::string bad : {"7x", "-1", "18446744073709551616"}) {
        enter("/tasks done " + bad);
        EXPECT_EQ(last(), "[错误] 任务 ID 必须是数字。") << bad;
    }
    enter("/tasks show 42");
    EXPECT_EQ(last(), "[错误] 任务不存在: 42");
    enter("/tasks show 1");
    // Fields that are unset show as "-".
    EXPECT_THAT(last(), HasSubstr("\n完成时间: -\n标签: -\n备注: -"));
    enter("/tasks list");
    EXPECT_THAT(last(), HasSubstr("\n[1] IN_PROGRESS MEDIUM write the docs"));
    // Sub-commands are case-sensitive, so "LIST" gets the usage line.
    enter("/tasks LIST");
    EXPECT_EQ(last(), "用法: /tasks list|add|show|edit|start|done|cancel|clear|export");

    enter("/tasks edit 1");
    EXPECT_EQ(app.ui_mode, tui::mode::task_input);
    // Text confirmed in the input mode is stored as typed, spaces and all, while an inline
    // argument has its runs of spaces collapsed to one.
    app.input = "new   text";
    tui::confirm_command_mode(app);
    EXPECT_EQ(last(), "[成功] 已更新任务 #1: new   text");
    enter("/tasks edit 1 new   text");
    EXPECT_EQ(last(), "[成功] 已更新任务 #1: new text");

    // A blank description opens the input mode instead of creating a task, and a blank
    // confirmation cancels it.
    enter("/tasks add    ");
    EXPECT_EQ(app.ui_mode, tui::mode::task_input);
    app.input = "  ";
    tui::confirm_command_mode(app);
    EXPECT_EQ(last(), "任务描述不能为空。已取消输入。");

    enter("/tasks done");
    EXPECT_EQ(app.ui_mode, tui::mode::task_selector);
    // Done without an id opens the selector; confirming takes the selected task, here the only
    // one.
    tui::confirm_command_mode(app);
    EXPECT_EQ(last(), "[成功] 任务 #1 已更新为 COMPLETED: new text");
    enter("/tasks clear");
    // Clear removes completed tasks and reports how many it removed.
    EXPECT_EQ(last(), "[成功] 已清理 1 个已完成任务。");
}

TEST_F(TuiCommands, TodoPlanShowConfirmAndClear) {
    enter("/todo");
    EXPECT_EQ(last(), "当前没有待办列表。先发送一个需要规划的任务。");
    app.todo_plan = tui::TodoPlan{"plan it", {{"one", 1, tui::TodoStatus::Running}, {"two", 2, tui::TodoStatus::Completed}}, false};
    enter("/todo show");
    EXPECT_EQ(last(), "任务规划: plan it\n1. [running] one\n2. [completed] two\n确认状态: 待确认");
    // Confirm switches Plan mode to Yolo even though no item is pending, and then reports that
    // nothing is executable.
    app.execution_mode = tui::ExecutionMode::Plan;
    enter("/todo confirm");
    EXPECT_EQ(app.execution_mode, tui::ExecutionMode::Yolo);
    EXPECT_EQ(last(), "待办列表中没有可执行项。");
    enter("/todo clear");
    EXPECT_FALSE(app.todo_plan);
    // Clearing an already empty list still gives the same reply.
    enter("/todo clear");
    EXPECT_EQ(last(), "已清空当前待办列表。");
}

TEST_F(TuiCommands, ThemesByNameAndPicker) {
    // Theme names are case-insensitive, and a direct switch does not open the picker.
    enter("/theme VSCode");
    EXPECT_EQ(app.theme, tui::ThemePalette::vscode());
    EXPECT_EQ(app.ui_mode, tui::mode::normal);
    enter("/theme nope");
    EXPECT_EQ(last(), "未知主题: nope\n可用主题: github, vscode, idea");
    enter("/theme idea");
    enter("/theme");
    EXPECT_EQ(app.ui_mode, tui::mode::theme_picker);
    // The picker opens on the current theme, the third of the three listed, so index 2.
    EXPECT_EQ(app.theme_selected, 2u);
    app.theme_selected = 0;
    tui::confirm_command_mode(app);
    EXPECT_EQ(app.theme, tui::ThemePalette::github());
}

TEST_F(TuiCommands, SettingsModalAcrossBothScopes) {
    enter("/config");
    ASSERT_EQ(app.ui_mode, tui::mode::settings_list);
    const auto row = [&](std::string_view key) {
        // Looks up a row by key; a missing key is recorded as a failure and yields row 0 so the
        // test can go on.
        for (std::size_t i = 0; i < app.config_entries.size(); ++i)
            if (app.config_entries[i].key == key) return i;
        ADD_FAILURE() << key;
        return std::size_t{0};
    };
    // A switch flips on each Enter, in the shown (project) scope.
    app.config_selected = row("vim_mode");
    EXPECT_EQ(app.config_entries[app.config_selected].scope_value, "未设置");
    tui::confirm_command_mode(app);
    EXPECT_THAT(last(), HasSubstr("项目级配置已更新: vim_mode"));
    EXPECT_EQ(app.config_entries[row("vim_mode")].scope_value, "true");
    tui::confirm_command_mode(app);
    EXPECT_EQ(app.config_entries[row("vim_mode")].scope_value, "false");

    // A number refused keeps the input open with its text; a good one is stored.
    app.config_selected = row("max_iterations");
    tui::confirm_command_mode(app);
    ASSERT_EQ(app.ui_mode, tui::mode::setting_number);
    // The number editor opens pre-filled with the shown value, 1.
    EXPECT_EQ(app.input, "1");
    app.input = "abc";
    // A refused value keeps the editor open with its text and reports the error.
    tui::confirm_command_mode(app);
    EXPECT_EQ(app.ui_mode, tui::mode::setting_number);
    EXPECT_EQ(app.input, "abc");
    EXPECT_THAT(last(), StartsWith("[错误] 更新配置失败: "));
    app.input = "5";
    tui::confirm_command_mode(app);
    EXPECT_EQ(app.ui_mode, tui::mode::settings_list);
    EXPECT_EQ(app.config_entries[row("max_iterations")].scope_value, "5");

    // Tab shows the user scope, which sets nothing; a choice stored there.
    tui::toggle_config_scope(app);
    EXPECT_EQ(app.config_entries[row("max_iterations")].scope_value, "未设置");
    app.config_selected = row("update.channel");
    tui::confirm_command_mode(app);
    ASSERT_EQ(app.ui_mode, tui::mode::setting_choice);
    EXPECT_EQ(app.config_options[app.config_option_selected].first, "stable");
    app.config_option_selected = app.config_options.size() - 1;
    const std::string chosen = app.config_options.back().first;
    tui::confirm_command_mode(app);
    EXPECT_EQ(app.ui_mode, tui::mode::settings_list);
    EXPECT_EQ(app.config_entries[row("update.channel")].scope_value, chosen);
    // The choice is written to the user-level config file, and going back to the project scope
    // shows 5 again.
    const auto user = platform::json::parse_tree(TempWorkspace::read(ws.user_file("config.json")));
    EXPECT_EQ(user.dump().find(chosen) != std::string::npos, true);
    tui::toggle_config_scope(app);
    EXPECT_EQ(app.config_entries[row("max_iterations")].scope_value, "5");

    app.ui_mode = tui::mode::normal;
    // "/config show" answers with text and leaves the modal closed.
    enter("/config show");
    EXPECT_EQ(app.ui_mode, tui::mode::normal);
    EXPECT_THAT(last(), Not(StartsWith("已打开配置管理")));
}

TEST_F(TuiCommands, UsageTableAndLabels) {
    EXPECT_THAT(tui::usage_stats_text(app), testing::EndsWith("\n暂无模型调用记录"));
    // Labels longer than the width are cut to width−1 characters plus "~" (30 gives 27 + "~"). A
    // label exactly at the width is kept, and width 1 gives a plain first character.
    EXPECT_EQ(tui::truncate_label(std::string(30, 'm'), 28), std::string(27, 'm') + "~");
    EXPECT_EQ(tui::truncate_label(std::string(28, 'm'), 28), std::string(28, 'm'));
    EXPECT_EQ(tui::truncate_label("abc", 1), "a");
    app.usage_by_model["gpt"] = {2, 10, 5, 15, 0.5};
    app.session_usage = {2, 10, 5, 15, 0.5};
    const std::string usage = tui::usage_stats_text(app);
    const auto lines = platform::text::split_lines(usage);
    ASSERT_EQ(lines.size(), 7u);
    // Per-model rows use widths 28, 6 and four times 12, with the cost printed to six decimals, so
    // 0.5 shows as "0.500000"; a total row follows.
    EXPECT_EQ(lines[4], fmt::format("{:<28} {:>6} {:>12} {:>12} {:>12} {:>12}", "gpt", 2, 10, 5, 15, "0.500000"));
    EXPECT_THAT(lines[6], StartsWith("总计"));

    const std::string tools = tui::tools_text();
    EXPECT_THAT(tools, HasSubstr("文件操作:\n  fs.read"));
    EXPECT_THAT(tools, HasSubstr("  fs.read_multi"));
    EXPECT_THAT(tools, HasSubstr("其他:\n"));
}

TEST_F(TuiCommands, PluginsInstallDisableRemove) {
    enter("/plugin");
    EXPECT_THAT(last(), StartsWith("当前没有安装任何插件。"));
    enter("/plugin enable x");
    // Enabling anything before the plugin config exists is refused.
    EXPECT_EQ(last(), "插件配置不存在。");
    enter("/plugin install lint");
    EXPECT_EQ(last(), "[成功] 插件 lint 已安装");
    enter("/plugin install lint");
    EXPECT_EQ(last(), "插件 lint 已存在。");
    enter("/plugin disable lint");
    EXPECT_EQ(last(), "[成功] 插件 lint 已禁用");
    // A new plugin is stored with version "latest"; disable flips `enabled` in the project's
    // plugins.json.
    const auto doc = platform::json::parse_tree(TempWorkspace::read(ws.project_file("plugins.json")));
    EXPECT_EQ(doc["plugins"][0]["enabled"], false);
    EXPECT_EQ(doc["plugins"][0]["version"], "latest");
    enter("/plugin list");
    EXPECT_THAT(last(), HasSubstr("- lint [off] latest [project]"));
    enter("/plugin remove nope");
    EXPECT_EQ(last(), "插件 nope 不存在。");
    enter("/plugin remove lint");
    EXPECT_EQ(last(), "[成功] 插件 lint 已卸载");
}

TEST_F(TuiCommands, ProviderCommandsThatAnswerAtOnce) {
    // Non-digits, trailing letters and a bare "+" are refused as not numeric; 0 and 6 fall outside
    // the list. The input is cleared in each case.
    const std::vector<std::pair<std::string, std::string>> connect{
        {"/connect x", "编号必须是数字。"}, {"/connect 3a", "编号必须是数字。"}, {"/connect 0", "无效编号: 0"},
        {"/connect 6", "无效编号: 6"}, {"/connect +", "编号必须是数字。"},
    };
    for (const auto& [line, reply] : connect) {
        enter(line);
        EXPECT_EQ(last(), reply) << line;
        EXPECT_EQ(app.input, "");
    }
    // A preset that needs a key is refused before any connection, and the key never shows.
    enter("/connect +3");
    EXPECT_THAT(last(), StartsWith("保存 provider 失败: mimo 需要 API Key"));
    EXPECT_FALSE(app.run.busy);
    enter("/connect 2 sk-secret-123");
    // The key typed as an argument must not appear in any transcript entry.
    for (const auto& m : app.messages) EXPECT_EQ(m.content.find("sk-secret-123"), std::string::npos);

    enter("/provider-rename a");
    EXPECT_EQ(last(), "用法: /provider-rename <old> <new>");
    enter("/provider-rename a b c");
    EXPECT_EQ(last(), "用法: /provider-rename <old> <new>");
    enter("/models");
    EXPECT_EQ(last(), "当前还没有 provider 配置，请先输入 /login 或 /connect。");

    enter("/login");
    EXPECT_EQ(app.ui_mode, tui::mode::login_name);
    app.input = "http://127.0.0.1:9/v1";
    tui::send_message(app);
    // A line holding only a URL gives the provider the name "default" and moves on to the key
    // step.
    EXPECT_EQ(app.pending_provider_name, "default");
    EXPECT_EQ(app.ui_mode, tui::mode::login_key);
    // A blank key is refused and the key step stays open.
    app.input = "   ";
    tui::send_message(app);
    EXPECT_EQ(last(), "API Key 不能为空。");
    EXPECT_EQ(app.ui_mode, tui::mode::login_key);
}

TEST_F(TuiCommands, ModelCallsRefuseAProviderWithoutKey) {
    for (const char* text : {"one", "two", "three"})
        tui::append_message(app, tui::make_message(tui::MessageRole::User, text));
    // Without a configured provider, both model calls fail at once with an error entry; no worker
    // starts and the mode stays normal.
    tui::handle_local_command(app, "/compress");
    EXPECT_THAT(last(), StartsWith("[错误] 压缩当前会话失败: "));
    EXPECT_FALSE(app.run.busy);
    app.input = "  make it better ";
    tui::start_input_optimization(app);
    EXPECT_THAT(last(), StartsWith("[错误] 优化当前输入失败: "));
    EXPECT_EQ(app.ui_mode, tui::mode::normal);
}

TEST_F(TuiCommands, CompressionHistory) {
    tui::append_message(app, tui::make_message(tui::MessageRole::User, "   lead\nline   two"));
    tui::append_message(app, tui::make_message(tui::MessageRole::System, "skip"));
    tui::append_message(app, tui::make_message(tui::MessageRole::Assistant, std::string(1000, 'a')));
    // System entries are skipped, and with only two other entries there is nothing to compress; a
    // third makes it produce text.
    EXPECT_FALSE(tui::compression_history(app));
    tui::append_message(app, tui::make_message(tui::MessageRole::User, "again"));
    app.session_summary = "   ";
    // Whitespace runs collapse to single spaces, assistant text is cut to 600 characters, and a
    // blank summary adds no section.
    EXPECT_EQ(*tui::compression_history(app),
              "[历史对话]\n- 用户: lead line two\n- 助手: " + std::string(600, 'a') + "\n- 用户: again");
    app.session_summary = " old ";
    // A non-blank summary is trimmed and placed first under its own header.
    EXPECT_THAT(*tui::compression_history(app), StartsWith("[已有摘要]\nold\n[历史对话]\n"));

    app.run.busy = true;
    // Compression is refused while a run is busy.
    tui::handle_local_command(app, "/compress");
    EXPECT_EQ(last(), "当前有任务正在执行，请等待完成后再压缩会话。");
}

TEST_F(TuiCommands, CompressionAnsweredByTheModelReplacesTheTranscript) {
    FakeChatServer server;
    server.reply(FakeChatServer::Reply::completion("  [会话目标]\n- docs  "));
    app.current_provider = cli::NamedProviderConfig{"mine", {server.base_url(), "k", "m-a"}};
    for (const char* text : {"one", "two", "three"})
        tui::append_message(app, tui::make_message(tui::MessageRole::User, text));
    // A queued message is discarded once the compression result is applied.
    app.run.queue.push_back({"queued", std::nullopt, 9, tui::ApprovalKind::Approve});
    tui::handle_local_command(app, "/compress");
    EXPECT_TRUE(app.run.busy);
    wait_for([&] { return !app.run.busy; });
    ASSERT_EQ(app.messages.size(), 1u);
    // The transcript is replaced by one entry holding the preview, and the stored summary is the
    // reply with its outer blanks trimmed.
    EXPECT_THAT(last(), HasSubstr("摘要预览:\n[会话目标]\n- docs"));
    EXPECT_EQ(app.session_summary, "[会话目标]\n- docs");
    EXPECT_TRUE(app.run.queue.empty());
    ASSERT_EQ(server.chat_requests().size(), 1u);
    // The request body is JSON, so the history's newline appears escaped.
    EXPECT_THAT(server.chat_requests()[0].body, HasSubstr("[历史对话]\\n- 用户: one"));
}

TEST_F(TuiCommands, InputOptimisationPreviewApplyAndUndo) {
    tui::apply_async_result(app, tui::async_result::InputOptimized{"typed", "better", "m1"});
    EXPECT_EQ(app.ui_mode, tui::mode::optimization_preview);
    // Confirming the preview puts the improved text into the input.
    tui::confirm_command_mode(app);
    EXPECT_EQ(app.input, "better");
    app.input += "!";
    // Undo only restores when the input still equals the applied text; after a successful undo the
    // record is gone.
    tui::undo_last_input_optimization(app);
    EXPECT_EQ(last(), "当前输入已变化，保留现有内容。请手动调整后继续。");
    app.input = "better";
    tui::undo_last_input_optimization(app);
    EXPECT_EQ(app.input, "typed");
    tui::undo_last_input_optimization(app);
    EXPECT_EQ(last(), "当前没有可撤回的输入优化记录。");
}

TEST_F(TuiCommands, WorkerResultsEndTheBusyState) {
    app.run.busy = true;
    // A failure result ends the busy state and shows its message.
    tui::apply_async_result(app, tui::async_result::Failed{"切换 provider 失败: x", tui::WorkerKind::ProviderSwitch});
    EXPECT_FALSE(app.run.busy);
    EXPECT_EQ(last(), "切换 provider 失败: x");
    app.ui_mode = tui::mode::login_key;
    // A login failure leaves the key step open so the user can retry.
    tui::apply_async_result(app, tui::async_result::Failed{"e", tui::WorkerKind::Login});
    EXPECT_EQ(app.ui_mode, tui::mode::login_key);
    app.ui_mode = tui::mode::normal;
    tui::apply_async_result(app, tui::async_result::ModelsLoaded{});
    EXPECT_EQ(last(), "当前没有可切换的模型，请先配置 provider 或检查模型拉取结果。");
    // A current provider that is not in the loaded list selects row 0, and the picker opens.
    tui::apply_async_result(app, tui::async_result::ProvidersLoaded{{"a", "b"}, "zz"});
    EXPECT_EQ(app.provider_selected, 0u);
    EXPECT_EQ(app.ui_mode, tui::mode::provider_picker);

    // The status view renders on a worker and comes back through the channel.
    app.ui_mode = tui::mode::normal;
    // /status is rendered on a worker: busy until its result is drained back through the channel.
    tui::handle_local_command(app, "/status");
    EXPECT_TRUE(app.run.busy);
    wait_for([&] { return !app.run.busy; });
    EXPECT_THAT(last(), HasSubstr("当前状态"));
}

}  // namespace
}  // namespace zovane::test
