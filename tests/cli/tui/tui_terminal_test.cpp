// The full-screen UI on a real terminal: the built program runs inside a private tmux server at
// 100x30, keys are typed with send-keys and the screen is read with capture-pane.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>

#include <fmt/format.h>

#include "cmd/status/default_mcp.hpp"
#include "fs.hpp"
#include "text.hpp"
#include "support/run_binary.hpp"
#include "support/scoped_dir.hpp"
#include "support/scoped_env.hpp"
#include "support/tmux.hpp"

namespace zovane::test {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// Each test gets its own HOME, workspace and bin directories, and the tmux socket lives in bin, so
// every test talks to a tmux server of its own.
class TuiTerminal : public ::testing::Test {
protected:
    TempDir home;
    TempDir ws;
    TempDir bin;
    TmuxServer tmux{bin.path() / "sock"};

    void SetUp() override {
        if (!tmux.available()) GTEST_SKIP() << "tmux is not installed (scripts/install-deps.sh installs it)";
        // A config with an empty provider object is written under the test HOME, which the session
        // script later exports as HOME for the UI.
        platform::fs::write_atomic(home.path() / ".zovane/config.json", R"({"provider":{}})");
        // The default MCP entry is there already, so the first screen is the welcome text.
        {
            // ensure_default_context7 reads HOME, so HOME is switched only for this call and is
            // restored when `h` leaves the block.
            ScopedEnv h("HOME", home.path().string());
            cli::cmd::status::ensure_default_context7(ws.path());
        }
        // The start-up version check finds no npm and stays silent.
    }

    // Starts the UI; `background` runs it as a job whose pid lands in bin/pid.
    void start(bool background) {
        const auto script = bin.path() / "session.sh";
        // In background mode, fd 3 keeps the shell's stdin, because a job started with `&` in a
        // non-interactive sh gets /dev/null as stdin; `0<&3` hands the terminal back to the UI.
        // `$!` is the UI's own pid, which is written to bin/pid for the signal test, and `wait $!`
        // makes `$?` the UI's exit status.
        const std::string run = background ? fmt::format("exec 3<&0\n{} tui 0<&3 &\necho $! > {}\nwait $!\n",
                                                         single_quoted(zovane_binary().string()),
                                                         single_quoted((bin.path() / "pid").string()))
                                           : fmt::format("{} tui\n", single_quoted(zovane_binary().string()));
        // The script saves the stty settings before and after the UI and prints `EXIT=<status>`,
        // then STTY-SAVED. It then sleeps so the pane stays open and can be captured after the UI
        // exits. The narrow PATH and the unset model and key variables keep the host environment
        // out of the run.
        platform::fs::write_atomic(
            script, fmt::format("#!/bin/sh\ncd {ws}\nexport HOME={home} PATH=/usr/bin:/bin\n"
                                "unset SPDLOG_LEVEL ZOVANE_MODEL OPENAI_API_KEY DEEPSEEK_API_KEY\n"
                                "stty -g > {b}/before\n{run}echo \"EXIT=$?\"\nstty -g > {b}/after\n"
                                "echo STTY-SAVED\nsleep 300\n",
                                fmt::arg("ws", single_quoted(ws.path().string())),
                                fmt::arg("home", single_quoted(home.path().string())),
                                fmt::arg("b", single_quoted(bin.path().string())), fmt::arg("run", run)));
        std::filesystem::permissions(script, std::filesystem::perms::owner_all);
        // 100x30 is the size the full-width header assertions are written for.
        const RunResult started = tmux.start(script, 100, 30);
        ASSERT_EQ(started.exit_code, 0) << started.err;
    }

    RunResult tmux_do(std::vector<std::string> words) const { return tmux.run(std::move(words)); }

    std::string screen() const { return tmux.capture(); }

    // A bounded wait on what the screen shows, not a measurement.
    std::string wait_for(const std::function<bool(const std::string&)>& ok, const std::string& what) const {
        // The returned string is the capture that satisfied `ok`, so callers assert on that same
        // screen rather than on a later one.
        return TmuxServer::wait_until([this] { return screen(); }, ok, what);
    }
    std::string wait_for(const std::string& needle) const {
        return wait_for([&](const std::string& s) { return s.find(needle) != std::string::npos; }, needle);
    }
    std::string wait_without(const std::string& needle) const {
        return wait_for([&](const std::string& s) { return s.find(needle) == std::string::npos; }, "no " + needle);
    }
    void keys(std::vector<std::string> k) const { tmux.send_keys(std::move(k)); }
    void text(const std::string& t) const { tmux.send_text(t); }

    // STTY-SAVED is printed only after the second `stty -g`, so waiting for it makes sure
    // bin/after is complete. Equal files then mean the terminal modes were restored, and
    // alternate_on 0 means the alternate screen was left.
    void expect_terminal_as_before() const {
        wait_for("STTY-SAVED");
        EXPECT_EQ(platform::fs::read_file(bin.path() / "after"), platform::fs::read_file(bin.path() / "before"));
        EXPECT_EQ(tmux_do({"display-message", "-p", "-t", "t", "#{alternate_on}"}).out, "0\n");
    }
};

TEST_F(TuiTerminal, FirstScreenTypingPaletteResizeAndQuit) {
    start(false);
    std::string s = wait_for("开始输入即可。");
    EXPECT_THAT(s, HasSubstr("ZoVane v0.1.28 | 主模型 内置执行 | Ctrl+Q: quit | 模式 yolo | think:off | ~/"));
    EXPECT_THAT(s, HasSubstr("○ ctx   0% ~0 tok | Ctrl+T: think:off | Alt+M: mode | Ctrl+Q: quit"));
    EXPECT_THAT(s, HasSubstr("输入任务，/ 打开命令"));
    // "1" shows that the UI runs on the alternate screen while it is up.
    EXPECT_EQ(tmux_do({"display-message", "-p", "-t", "t", "#{alternate_on}"}).out, "1\n");

    text("hello 世界x");
    wait_for("> hello 世界x");
    // One BSpace removes the whole last character `x` and leaves the wide characters intact. The
    // next eight presses remove the two wide characters plus the six of "hello ", which empties
    // the input so the placeholder returns.
    keys({"BSpace"});
    s = wait_without("世界x");
    EXPECT_THAT(s, HasSubstr("> hello 世界 "));
    keys({"BSpace", "BSpace", "BSpace", "BSpace", "BSpace", "BSpace", "BSpace", "BSpace"});
    wait_for("输入任务，/ 打开命令");

    text("/");
    s = wait_for("轻量初始化项目配置");
    EXPECT_THAT(s, HasSubstr("> /init"));
    keys({"Escape"});
    wait_for("输入任务，/ 打开命令");

    tmux_do({"resize-window", "-t", "t", "-x", "60", "-y", "20"});
    // Both conditions are required: the mode is still shown, but the path part is dropped at 60
    // columns.
    s = wait_for([](const std::string& s) { return s.find("模式 yolo") != std::string::npos &&
                                                   s.find("think:off | ~/") == std::string::npos; },
                 "the narrow header");
    EXPECT_THAT(s, HasSubstr("ZoVane v0.1.28"));
    tmux_do({"resize-window", "-t", "t", "-x", "100", "-y", "30"});
    wait_for("think:off | ~/");

    // After Ctrl+Q, the goodbye text is printed on the normal screen, so the header from the
    // alternate screen must no longer be visible.
    keys({"C-q"});
    s = wait_for("EXIT=");
    EXPECT_THAT(s, HasSubstr("zovane 已经关闭。再见！"));
    EXPECT_THAT(s, HasSubstr("    api时间：0ms"));
    EXPECT_THAT(s, HasSubstr("EXIT=0"));
    EXPECT_THAT(s, Not(HasSubstr("ZoVane v0.1.28")));  // the alternate screen is gone
    expect_terminal_as_before();
}

TEST_F(TuiTerminal, TermSignalRestoresTheTerminal) {
    start(true);
    wait_for("开始输入即可。");
    // The pid is the UI process itself, written by the background script, not the pid of the
    // wrapping shell.
    const std::string pid(platform::text::trim(platform::fs::read_file(bin.path() / "pid")));
    ASSERT_FALSE(pid.empty());
    ASSERT_EQ(run_process("/bin/kill", {.args = {"-TERM", pid}}).exit_code, 0);
    const std::string s = wait_for("EXIT=");
    // 143 is 128 + 15, the number of SIGTERM. expect_terminal_as_before then shows the terminal is
    // restored on this path too.
    EXPECT_THAT(s, HasSubstr("EXIT=143"));
    expect_terminal_as_before();
}

}  // namespace
}  // namespace zovane::test
