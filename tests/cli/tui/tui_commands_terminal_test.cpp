// The UI's slash commands on a real terminal: the built program runs `tui` inside a private
// tmux server against the local fake chat server; keys go in with send-keys and the screen is
// read with capture-pane. Every wait is on screen content, with a generous bound.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include <fmt/format.h>

#include "fs.hpp"
#include "support/fake_chat_server.hpp"
#include "support/run_binary.hpp"
#include "support/scoped_dir.hpp"
#include "support/tmux.hpp"

namespace zovane::test {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// Three separate temporary directories hold the user home, the workspace the UI runs in, and the
// fake tools plus the tmux socket, which keeps this tmux server apart from any other.
class TuiCommandsTerminal : public ::testing::Test {
protected:
    TempDir home;
    TempDir ws;
    TempDir bin;
    FakeChatServer server;
    TmuxServer tmux{bin.path() / "sock"};

    void SetUp() override {
        // The whole fixture is skipped rather than failed on machines without tmux.
        if (!tmux.available()) GTEST_SKIP() << "tmux is not installed (scripts/install-deps.sh installs it)";
        // A user config with an empty provider object exists before the UI starts.
        platform::fs::write_atomic(home.path() / ".zovane/config.json", R"({"provider":{}})");
        const auto npm = bin.path() / "npm";
        // A fake npm that is first on PATH: `--version` prints 10.0.0, `view` prints the built
        // program's own version, and any other subcommand exits 1.
        platform::fs::write_atomic(npm, fmt::format("#!/bin/sh\ncase \"$1\" in\n  --version) echo 10.0.0 ;;\n"
                                                    "  view) echo {} ;;\n  *) exit 1 ;;\nesac\n",
                                                    ZOVANE_VERSION));
        std::filesystem::permissions(npm, std::filesystem::perms::owner_all);
        // `getenv` returns null when PATH is unset, hence the /usr/bin:/bin fallback after the
        // fake tool directory.
        const char* path = std::getenv("PATH");
        const auto script = bin.path() / "session.sh";
        // All values are single-quoted for the shell. After the UI exits, the script prints its
        // status and sleeps, so the pane stays alive and the last screen can still be captured.
        platform::fs::write_atomic(
            script,
            fmt::format("#!/bin/sh\ncd {ws}\n"
                        "export HOME={home} PATH={path} TERM=xterm-256color\n{offline}"
                        "{exe} tui\necho \"EXIT=$?\"\nsleep 300\n",
                        fmt::arg("ws", single_quoted(ws.path().string())),
                        fmt::arg("home", single_quoted(home.path().string())),
                        fmt::arg("path", single_quoted(bin.path().string() + ":" + (path ? path : "/usr/bin:/bin"))),
                        fmt::arg("offline", offline_shell_env),
                        fmt::arg("exe", single_quoted(zovane_binary().string()))));
        std::filesystem::permissions(script, std::filesystem::perms::owner_all);
        // A 140 by 45 pane; the screen checks below depend on text fitting at this size.
        const RunResult started = tmux.start(script, 140, 45);
        ASSERT_EQ(started.exit_code, 0) << started.err;
    }

    std::string screen() const { return tmux.capture(); }

    // Polls captures until `needle` appears and returns the screen it saw; timeouts are handled by
    // `TmuxServer::wait_until` with the needle as the description.
    std::string wait_for(const std::string& needle) const {
        return TmuxServer::wait_until([this] { return screen(); },
                                      [&](const std::string& s) { return s.find(needle) != std::string::npos; }, needle);
    }

    void keys(const std::string& text) const { tmux.send_text(text); }
    void key(const std::string& name) const { tmux.send_keys({name}); }
    // A whole command line: the leading blank keeps the palette closed; the dispatcher trims it.
    void line(const std::string& text) const {
        keys(" " + text);
        key("Enter");
    }
    // A command word taken from the palette: "/" opens it, the word filters it, Enter completes
    // the input and a second Enter runs it.
    void from_palette(const std::string& word) const {
        // `word` carries its own leading "/", which is what opens the palette.
        keys(word);
        key("Enter");
        key("Enter");
    }

    std::string project_file(const std::string& name) const {
        // An absent file reads as an empty string, so substring checks fail cleanly instead of
        // throwing.
        return platform::fs::read_file_if_exists(ws.path() / ".zovane" / name).value_or("");
    }

    // /login with a key, then the model picker's first model.
    void log_in(const std::string& key_text) {
        // The model list is set first so the picker shown after the key step offers m-a.
        server.set_models({"m-a"});
        from_palette("/login");
        wait_for("请输入 provider 名称与 Base URL");
        keys("mine " + server.base_url());
        key("Enter");
        wait_for("请输入 API Key");
        keys(key_text);
        // Each typed key character shows as one asterisk; waiting for all of them makes sure the
        // whole key landed before Enter.
        wait_for(std::string(key_text.size(), '*'));
        key("Enter");
        wait_for("mine / m-a");
        key("Enter");
        wait_for("默认模型已切换为 m-a。");
    }
};

TEST_F(TuiCommandsTerminal, PaletteHelpAndUtilityViews) {
    wait_for("Ctrl+Q");
    // A bare "/" lists every command; "hel" then narrows the list to help, and two Enters complete
    // it and run it.
    keys("/");
    wait_for("/init-deep");
    keys("hel");
    wait_for("显示帮助");
    key("Enter");
    key("Enter");
    wait_for("输入 /  - 显示命令列表");
    line("/theme vscode");
    wait_for("主题已切换为");
    line("/stats");
    wait_for("暂无模型调用记录");
    line("/hooks");
    wait_for("RuntimeOrchestrator 默认注册 logging hook");
    line("/tools");
    wait_for("内置工具由 runtime 自动注册。");
    line("/add-dir");
    wait_for("用法: /add-dir <绝对路径>");
    line("/insight");
    wait_for("当前会话没有对话记录");
}

TEST_F(TuiCommandsTerminal, LoginProvidersModelsAndInputOptimisation) {
    wait_for("Ctrl+Q");
    log_in("sk-secret-42");
    // The key is stored in the project's provider.json but never shown on screen, and the chosen
    // provider/model pair goes into config.json.
    EXPECT_THAT(screen(), Not(HasSubstr("sk-secret-42")));
    EXPECT_THAT(project_file("provider.json"), HasSubstr("sk-secret-42"));
    EXPECT_THAT(project_file("config.json"), HasSubstr("mine/m-a"));

    from_palette("/providers");
    wait_for("已打开 provider 管理");
    key("Enter");
    wait_for("当前 provider 已切换为 mine。");

    // One completion is queued on the fake server. Ctrl+A on the typed text opens the optimisation
    // preview, and Enter applies it.
    server.reply(FakeChatServer::Reply::completion("整理后的任务描述"));
    keys("fix the bug");
    key("C-a");
    wait_for("输入优化预览");
    key("Enter");
    wait_for("已使用");
    // Exactly one chat request must reach the server, and it must carry the typed text.
    EXPECT_EQ(server.chat_requests().size(), 1u);
    EXPECT_THAT(server.chat_requests().at(0).body, HasSubstr("fix the bug"));
    EXPECT_THAT(screen(), HasSubstr("整理后的任务描述"));
}

TEST_F(TuiCommandsTerminal, TasksCheckpointsConfigAndPlugins) {
    wait_for("Ctrl+Q");
    line("/tasks add write docs");
    wait_for("已创建任务 #1: write docs");
    line("/tasks start 1");
    wait_for("任务 #1 已更新为 IN_PROGRESS");
    line("/tasks show 1");
    wait_for("优先级: MEDIUM");

    line("/checkpoint save cp1");
    wait_for("检查点 cp1 已保存");
    line("/clear");
    // Polls up to 600 × 50 ms = 30 s for /clear to remove the task line, since no positive text
    // marks the cleared screen.
    for (int i = 0; i < 600 && screen().find("已创建任务 #1") != std::string::npos; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_THAT(screen(), Not(HasSubstr("已创建任务 #1")));
    line("/checkpoint restore cp1");
    wait_for("检查点 cp1 已恢复");
    wait_for("已创建任务 #1: write docs");
    line("/checkpoint save ../x");
    wait_for("检查点名称无效");

    line("/config");
    wait_for("配置管理 [项目级]");
    // Enter opens the first entry, Down and Enter pick the next option, and the entry's shown
    // value becomes en-US, which is written to the project config.
    key("Enter");
    key("Down");
    key("Enter");
    wait_for("当前:en-US");
    key("Escape");
    wait_for("使用上下键导航");  // the modal closed and the transcript shows again
    EXPECT_THAT(project_file("config.json"), HasSubstr("en-US"));

    line("/plugin install lint");
    wait_for("插件 lint 已安装");
    line("/plugin disable lint");
    wait_for("插件 lint 已禁用");
    line("/plugin");
    wait_for("- lint [off] latest [project]");
    line("/skills");
    wait_for("Skills");
    line("/mcps");
    // Enter on the MCP list opens the detail view of the selected service.
    wait_for("context7");
    key("Enter");
    wait_for("MCP 服务: context7");
}

}  // namespace
}  // namespace zovane::test
