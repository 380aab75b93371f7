// Task runs in the full-screen UI on a real terminal: the built program, installed under another
// name, runs inside a private tmux server with a scripted stand-in child named "zovane" beside
// it. Keys go in with send-keys, the screen comes back with capture-pane; every wait is on
// screen content or a file.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <signal.h>

#include <cstdlib>
#include <fstream>

#include <fmt/format.h>

#include "cli/tui/scripted_child.hpp"
#include "fs.hpp"
#include "json/tree.hpp"
#include "support/fake_chat_server.hpp"
#include "support/run_binary.hpp"
#include "support/scoped_dir.hpp"
#include "support/tmux.hpp"

namespace zovane::test {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;

// The stand-in child: it answers by the request at the end of its prompt argument.
constexpr const char* stand_in = R"SH(
req=$(printf '%s' "$1" | sed -n '/^当前用户请求：$/,$p' | tail -n +2)
chunk() { printf '__ZOVANE_STREAM__{"content":"%s","type":"chunk"}\n' "$1"; }
done_with() { printf '{"task_run":{"state":"Completed","output_text":"%s"}}\n' "$1"; }
case "$req" in
  slow*)
    echo $$ > "$PID_DIR/slow.$$"
    chunk "working on it"
    exec sleep 300 ;;
  "approve me")
    case " $* " in
      *" --approve "*) done_with "approved run" ;;
      *) printf '{"task_run":{"state":"WaitingForApproval"},"pending_question":{"kind":"tool_approval","tool_name":"fs.write","question":"allow fs.write?","args":{"path":"sub/f.txt"},"options":[{"label":"拒绝"},{"label":"允许一次"},{"label":"本会话总是允许"}]}}\n' ;;
    esac ;;
  循环执行*) done_with "round done" ;;
  *)
    chunk "thinking about "
    chunk "$req"
    done_with "answer: $req" ;;
esac
)SH";

class TuiRunsTerminal : public ::testing::Test {
protected:
    TempDir home;
    TempDir ws;
    TempDir bin;
    // Declared after bin, so bin.path() already exists when the socket path is built, and each
    // test gets its own server.
    TmuxServer tmux{bin.path() / "sock"};

    // Passed to the session as ARGV_LOG. logged_runs reads back one entry per child run from this
    // file, so counting runs means counting its entries.
    std::filesystem::path argv_log() const { return bin.path() / "argv.log"; }
    // The real program as UI and as its own child, instead of the stand-in.
    bool real_child = false;
    // Inserted verbatim into session.sh right after offline_shell_env and before the newline, so
    // it runs in the shell before the UI starts.
    std::string extra_env;

    // Order matters here. A subclass sets real_child and writes its workspace config before
    // calling this. The files must exist before the session starts, and no key is sent until the
    // first screen is up.
    void SetUp() override {
        if (!tmux.available()) GTEST_SKIP() << "tmux is not installed (scripts/install-deps.sh installs it)";

        platform::fs::write_atomic(home.path() / ".zovane/config.json", R"({"provider":{}})");
        // Skipped for TuiRealRun, because writing here would overwrite the config that the
        // subclass has already written.
        if (!real_child) {
            platform::fs::write_atomic(ws.path() / ".zovane/config.json",
                                       R"({"execution_mode":"build","update_check_on_startup":false})");
        }
        std::filesystem::create_directories(ws.path() / "sub");
        std::filesystem::create_directories(bin.path() / "pids");
        // With real_child set, the built program is the UI itself and is not copied. Otherwise the
        // copy runs as zovane-ui and the scripted child is written beside it under the name
        // zovane.
        std::filesystem::path ui = zovane_binary();
        if (!real_child) {
            ui = bin.path() / "zovane-ui";
            std::filesystem::copy_file(zovane_binary(), ui);
            write_child_script(bin.path() / "zovane", stand_in);
        }

        // When PATH is unset, the session falls back to /usr/bin:/bin.
        const char* path = std::getenv("PATH");
        const auto script = bin.path() / "session.sh";
        // Every path goes through single_quoted so that spaces survive the shell. After the UI
        // exits, the script prints EXIT=<status> and then sleeps, which keeps the pane and that
        // line capturable.
        platform::fs::write_atomic(
            script,
            fmt::format("#!/bin/sh\ncd {ws}\n"
                        "export HOME={home} PATH={path} ARGV_LOG={log} PID_DIR={pids} TERM=xterm-256color\n"
                        "{offline}{extra}\n{exe} tui\necho \"EXIT=$?\"\nsleep 300\n",
                        fmt::arg("ws", single_quoted(ws.path().string())),
                        fmt::arg("home", single_quoted(home.path().string())),
                        fmt::arg("path", single_quoted(path ? path : "/usr/bin:/bin")),
                        fmt::arg("log", single_quoted(argv_log().string())),
                        fmt::arg("pids", single_quoted((bin.path() / "pids").string())),
                        fmt::arg("offline", offline_shell_env), fmt::arg("extra", extra_env),
                        fmt::arg("exe", single_quoted(ui.string()))));
        // owner_all sets the execute bit that tmux needs to run the script.
        std::filesystem::permissions(script, std::filesystem::perms::owner_all);
        // Starts the script in a pane 120 columns wide and 40 rows high. If tmux itself exits
        // non-zero, SetUp fails and shows its stderr.
        const RunResult started = tmux.start(script, 120, 40);
        ASSERT_EQ(started.exit_code, 0) << started.err;
        // Blocks until the UI has drawn its first screen, so the test's first keys reach the UI
        // and not an earlier step of the script.
        wait_for("zovane");
    }

    // A slow child records its PID and then execs sleep 300, so the recorded PID is the sleeping
    // process. SIGKILL here ends any such process that a failed test left behind.
    void TearDown() override {
        for (int pid : slow_pids()) ::kill(pid, SIGKILL);
    }

    RunResult tmux_do(std::vector<std::string> words) const { return tmux.run(std::move(words)); }

    // -J joins wrapped lines, so a needle that wraps at column 120 still appears as one substring.
    std::string screen() const { return tmux.capture({"-J"}); }

    // Polls capture-pane until the needle appears and passes the needle along as the description
    // for the failure message.
    std::string wait_for(const std::string& needle) const {
        return TmuxServer::wait_until([this] { return screen(); },
                                      [&](const std::string& s) { return s.find(needle) != std::string::npos; }, needle);
    }

    void type(const std::string& line) const {
        tmux.send_text(line);
        tmux.send_keys({"Enter"});
    }
    // Pasted rather than typed: a "/" typed into an empty input opens the command palette.
    void paste(const std::string& line) const {
        // "--" ends option parsing, so a line that starts with "-" is still taken as buffer text.
        tmux_do({"set-buffer", "-b", "p", "--", line});
        // -p sends the text as a bracketed paste when the application has asked for one, so the UI
        // receives a paste rather than single keys. -d drops buffer p afterwards.
        tmux_do({"paste-buffer", "-p", "-d", "-b", "p", "-t", "t"});
        tmux.send_keys({"Enter"});
    }
    void keys(std::initializer_list<std::string> names) const { tmux.send_keys(names); }

    // Reads one PID from each file in pids and skips any file that does not hold a positive
    // number. An empty directory gives an empty list.
    std::vector<int> slow_pids() const {
        std::vector<int> pids;
        for (const auto& e : std::filesystem::directory_iterator(bin.path() / "pids")) {
            int pid = 0;
            std::ifstream(e.path()) >> pid;
            if (pid > 0) pids.push_back(pid);
        }
        return pids;
    }
    // Signal 0 only checks whether a process exists and sends nothing. The result is true while
    // any listed PID is still there.
    bool any_alive(const std::vector<int>& pids) const {
        for (int pid : pids)
            if (::kill(pid, 0) == 0) return true;
        return false;
    }
};

// Run #1 answers at once. Run #2 never finishes because its child execs sleep, so #3 queues behind
// it until Escape cancels #2.
TEST_F(TuiRunsTerminal, ATaskStreamsQueuesAndCancels) {
    type("hello there");
    wait_for("answer: hello there");
    const auto first = logged_runs(argv_log());
    ASSERT_EQ(first.size(), 1u);
    // The prompt argument's recent conversation holds only an empty assistant entry, followed by
    // the separator and the typed request. The remaining arguments are fixed for a build-mode
    // prompt run.
    EXPECT_THAT(first[0], ElementsAre("以下是最近对话，请结合这些内容继续处理：\n[助手] \n\n---\n\n当前用户请求：\nhello there",
                                      "--mode", "build", "--prompt", "--max-iterations", "1", "--json-stream"));

    type("slow one");
    wait_for("working on it");
    type("after slow");
    wait_for("#3 已排队，等待执行: after slow");  // the renderer draws the tag as a colour
    keys({"Escape"});
    wait_for("已取消任务 #2: slow one");
    wait_for("answer: after slow");
    // Cancelling must end the sleeping child, not just the run. wait_until polls until no recorded
    // PID is alive.
    EXPECT_TRUE(wait_until([&] { return !any_alive(slow_pids()); }));
}

TEST_F(TuiRunsTerminal, AnApprovalAllowedForTheSessionRunsTheTaskAgainApproved) {
    // Without --approve, the child stops at WaitingForApproval with three options. Two Downs reach
    // the third option, Space picks it, and Enter answers; the UI then runs the same request
    // again.
    type("approve me");
    wait_for("allow fs.write?");
    keys({"Down"});
    keys({"Down"});
    keys({"Space"});
    keys({"Enter"});
    wait_for("approved run");
    const auto all = logged_runs(argv_log());
    ASSERT_EQ(all.size(), 2u);
    // argv[3] is the flag that follows the prompt and the mode. The first run used --prompt, and
    // the repeat used --approve with the same request in argv[0].
    EXPECT_EQ(all[0][3], "--prompt");
    EXPECT_EQ(all[1][3], "--approve");
    EXPECT_THAT(all[1][0], HasSubstr("当前用户请求：\napprove me"));
}

TEST_F(TuiRunsTerminal, LoopStopsAfterItsLastRound) {
    // The scripted child completes every round request, so the loop ends only at its round cap,
    // and argv.log holds one run per round.
    paste("/loop tidy up");
    wait_for("循环任务已达到最大轮次上限 10 次，自动停止。");
    EXPECT_EQ(logged_runs(argv_log()).size(), 10u);
}

TEST_F(TuiRunsTerminal, ProviderCommandsWaitForARunningTask) {
    type("slow task");
    wait_for("working on it");
    // /models arrives while #1 is still sleeping, so the UI answers with a notice instead of
    // switching.
    paste("/models");
    wait_for("当前有任务正在执行，请等待完成后再切换模型。");
    // The run is still the current one and can still be cancelled.
    keys({"Escape"});
    wait_for("已取消任务 #1: slow task");
}

TEST_F(TuiRunsTerminal, QuittingDuringARunLeavesNoChildBehind) {
    type("slow quit");
    wait_for("working on it");
    // The PIDs are taken before quitting, so the check below covers the one child this run
    // started.
    const auto pids = slow_pids();
    ASSERT_EQ(pids.size(), 1u);
    // Ctrl-Q quits while the run is active. EXIT=0 is printed by session.sh, which shows that the
    // UI exited with status 0.
    keys({"C-q"});
    wait_for("EXIT=0");
    EXPECT_TRUE(wait_until([&] { return !any_alive(pids); }));
}

// The built program as both halves: the UI starts itself in JSON-stream mode, which asks the
// fake chat server; the streamed answer and the final record reach the transcript.
class TuiRealRun : public TuiRunsTerminal {
protected:
    // Declared in the subclass, so it is constructed after the base members and before SetUp reads
    // its base_url.
    FakeChatServer server;

    void SetUp() override {
        // real_child must be set before the base SetUp runs, so that the base neither overwrites
        // this config nor copies the program. The UI then runs itself as the child, and that child
        // talks to provider fake.
        real_child = true;
        platform::json::Tree config = {
            {"model", "fake/gpt-test"},
            {"execution_mode", "yolo"},
            {"update_check_on_startup", false},
            {"provider", {{"fake", {{"name", "fake"}, {"base_url", server.base_url()}, {"api_key", "sk-test"},
                                    {"models", {{"gpt-test", platform::json::Tree::object()}}}}}}}};
        platform::fs::write_atomic(ws.path() / ".zovane/config.json", platform::json::dump(config));
        TuiRunsTerminal::SetUp();
    }
};

TEST_F(TuiRealRun, TheProgramRunsItselfAsTheChildAndShowsTheStreamedAnswer) {
    // The reply is queued before typing: two content pieces, a usage event with 5, 2 and 7, then
    // done. The screen shows the two pieces joined.
    server.reply(FakeChatServer::Reply::sse({sse::content("Streamed "), sse::content("reply from fake"),
                                             sse::usage(5, 2, 7), sse::done()}));
    type("say hi");
    wait_for("Streamed reply from fake");
    const auto chats = server.chat_requests();
    ASSERT_EQ(chats.size(), 1u);
    // The request body is JSON, so the newline in the prompt arrives escaped as \n.
    EXPECT_THAT(chats[0].body, HasSubstr("当前用户请求：\\nsay hi"));
    keys({"C-q"});
    wait_for("EXIT=0");
}

}  // namespace
}  // namespace zovane::test
