// The chat thread's body against scripted stand-in children: streaming, the result document,
// failures of every kind, both pipes read at once, cancellation and the time limit.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <signal.h>

#include <fstream>
#include <thread>

#include "json/tree.hpp"
#include "support/scoped_dir.hpp"
#include "tui/channel.hpp"
#include "tui/task_run.hpp"
#include "cli/tui/scripted_child.hpp"

namespace zovane::test {
namespace {

namespace tui = cli::tui;
using ::testing::HasSubstr;
using namespace std::chrono_literals;

// What one run hands back: the executor's result, the text of every stream chunk that reached the
// channel in arrival order, and each (kind, text) pair passed to the log callback.
struct Outcome {
    tui::ChildRunResult result;
    std::vector<std::string> chunks;
    std::vector<std::pair<std::string, std::string>> logged;
};

// Each test gets its own temporary directory, so the child script and any files it writes never
// leak between tests.
class TuiChildRun : public ::testing::Test {
protected:
    TempDir dir;

    // Runs `body` as the child; `during` runs on another thread while it does.
    Outcome run(const std::string& body, std::chrono::milliseconds limit = 30s,
                const std::function<void(tui::RunningChild&)>& during = {}) {
        // Every call writes to the same child.sh path, so a second run in one test replaces the
        // script of the first.
        const auto script = write_child_script(dir.path() / "child.sh", body);
        // The sender goes to the executor; the receiver is drained only after the executor has
        // returned.
        auto [sender, receiver] = tui::ResultChannel::make();
        tui::RunningChild child;
        // Declared after `child`, so the jthread is joined and destroyed before `child` goes away,
        // and the reference the lambda holds stays valid on every exit path.
        std::jthread helper;
        // Started before the executor call, so `during` can watch and act on the child while it is
        // still running.
        if (during) helper = std::jthread([&] { during(child); });
        Outcome o;
        // Task id 7 is checked on every received chunk below; the log callback records whatever
        // the executor reports, for example collected standard error.
        o.result = tui::execute_user_message_in_background(
            tui::ChildCommand{script, {"task"}, dir.path(), limit}, child, sender, 7,
            [&](std::string_view kind, std::string_view text) { o.logged.emplace_back(kind, text); });
        // Joined before draining, so everything `during` did has finished before the results are
        // read.
        if (helper.joinable()) helper.join();
        while (auto r = receiver.try_recv()) {
            // Only stream chunks are expected on the channel; `std::get` throws on any other
            // alternative, which fails the test.
            auto& chunk = std::get<tui::async_result::StreamChunk>(*r);
            EXPECT_EQ(chunk.task_id, 7u);
            o.chunks.push_back(chunk.text);
        }
        // The lock guards the child state shared with the executor; every run must end with the
        // child reaped, including failures, cancellation and the time limit.
        std::lock_guard lock(child.mutex);
        EXPECT_TRUE(child.reaped);
        return o;
    }
};

// Builds a shell line that prints the stream marker followed by a chunk object. `s` is placed raw
// inside single quotes and a JSON string, so it must contain no quote or backslash.
std::string chunk_line(const std::string& s) {
    return "echo '__ZOVANE_STREAM__{\"content\":\"" + s + "\",\"type\":\"chunk\"}'";
}

// `text` is the expected final result text; `chunks` are the expected streamed pieces in order.
struct ChildCase {
    std::string name;
    std::string body;
    std::string text;
    std::vector<std::string> chunks;
};

TEST_F(TuiChildRun, ScriptedChildren) {
    // A chunk sent before an early exit is still delivered even though the run fails. A death by
    // signal shows "signal" where the exit code would be. The invalid byte \377 becomes U+FFFD (EF
    // BF BD) in both the chunk and the text taken from `provider_response`.
    const std::vector<ChildCase> cases = {
        {"streamed chunks, then the record",
         chunk_line("hel") + "\n" + chunk_line("lo") +
             "\necho '{\"task_run\":{\"state\":\"Completed\",\"output_text\":\"hello\"}}'",
         "hello", {"hel", "lo"}},
        {"prints nothing and exits 3", "exit 3",
         "任务执行失败: 后台进程没有返回 JSON 输出，退出码: 3。请查看日志定位启动错误。", {}},
        {"prints oops", "echo oops", "任务执行失败: 解析后台输出失败: 未找到合法 JSON 对象。原始输出已写入日志。", {}},
        {"exits early after a chunk", chunk_line("par") + "\nexit 1",
         "任务执行失败: 后台进程没有返回 JSON 输出，退出码: 1。请查看日志定位启动错误。", {"par"}},
        {"killed by a signal", "kill -9 $$", "任务执行失败: 后台进程没有返回 JSON 输出，退出码: signal。请查看日志定位启动错误。", {}},
        {"bytes that are not UTF-8",
         "printf '__ZOVANE_STREAM__{\"content\":\"a\\377\",\"type\":\"chunk\"}\\n{\"provider_response\":\"b\\377c\"}\\n'",
         "b\xEF\xBF\xBD" "c", {"a\xEF\xBF\xBD"}},
    };
    for (const auto& c : cases) {
        // Tags any failure with the case name, since all cases share one test.
        SCOPED_TRACE(c.name);
        const Outcome o = run(c.body);
        EXPECT_EQ(o.result.text, c.text);
        EXPECT_EQ(o.chunks, c.chunks);
    }
}

// A completed record's usage block and its three duration fields are copied into the result as
// numbers.
TEST_F(TuiChildRun, CompletedRecordCarriesUsageAndDurations) {
    const Outcome o = run(R"(cat <<'EOF'
{"task_run":{"state":"Completed","output_text":"ok"},"usage":{"prompt_tokens":12,"completion_tokens":3,"total_tokens":15},
 "api_duration_ms":40,"tool_duration_ms":5,"total_duration_ms":50}
EOF)");
    EXPECT_EQ(o.result.text, "ok");
    ASSERT_TRUE(o.result.usage);
    EXPECT_EQ(o.result.usage->prompt_tokens, 12u);
    EXPECT_EQ(o.result.api_duration_ms, 40u);
    EXPECT_EQ(o.result.tool_duration_ms, 5u);
    EXPECT_EQ(o.result.total_duration_ms, 50u);
}

// With no task_run key at all, the text comes from the summary record: the overview, then each
// section as "title: bullet", giving "ov\ns: x". Learned facts and the plan are parsed from the
// same document.
TEST_F(TuiChildRun, KeysBeyondTheTaskRecordAreReadWhenAChildPrintsThem) {
    const Outcome o = run(R"(cat <<'EOF'
{"summary_record":{"overview":"ov","sections":[{"title":"s","bullets":["x"]}]},
 "learned_facts":[{"kind":"Workflow","content":"run make","context":"c"}],
 "plan":{"task":"t","steps":[{"id":1,"description":"d","tools":[],"expected_output":"","status":"pending"}],"mode":"m"},
 "ui":{"todo_plan":{"show":true,"confirm_required":false}}}
EOF)");
    EXPECT_EQ(o.result.text, "ov\ns: x");
    ASSERT_EQ(o.result.learned_facts.size(), 1u);
    EXPECT_EQ(o.result.learned_facts[0].content, "run make");
    ASSERT_TRUE(o.result.plan);
    EXPECT_EQ(o.result.plan->steps.at(0).description, "d");
}

// A waiting state keeps the whole pending question as a JSON tree and turns its question into the
// text with a waiting prefix.
TEST_F(TuiChildRun, WaitingRecordsKeepTheirQuestion) {
    const Outcome approval = run(R"(echo '{"task_run":{"state":"WaitingForApproval"},"pending_question":{"kind":"tool_approval","tool_name":"fs.write","args":{"path":"a/b"},"question":"allow?"}}')");
    ASSERT_TRUE(approval.result.task_run && approval.result.task_run->state);
    EXPECT_EQ(*approval.result.task_run->state, kernel::execution::TaskRunState::WaitingForApproval);
    ASSERT_TRUE(approval.result.pending_question);
    EXPECT_EQ((*approval.result.pending_question)["tool_name"], "fs.write");
    EXPECT_EQ(approval.result.text, "[等待用户回答] allow?");

    // Option labels are joined with ", " on a second line, e.g. A and B give "A, B".
    const Outcome question = run(R"(echo '{"task_run":{"state":"WaitingForUser"},"pending_question":{"question":"which?","options":[{"label":"A"},{"label":"B"}]}}')");
    EXPECT_EQ(question.result.text, "[等待用户回答] which?\n可选项: A, B");
}

TEST_F(TuiChildRun, LargeStandardErrorBeforeTheAnswerDoesNotStallTheChild) {
    // 204800 bytes go to standard error before anything reaches standard output. The answer can
    // only arrive if the executor drains both pipes while the child runs.
    const Outcome o = run("head -c 204800 /dev/zero | tr '\\0' e >&2\necho '{\"provider_response\":\"fine\"}'");
    EXPECT_EQ(o.result.text, "fine");
    // All standard error arrives as a single log entry of kind child_stderr, with every byte kept.
    ASSERT_EQ(o.logged.size(), 1u);
    EXPECT_EQ(o.logged[0].first, "child_stderr");
    EXPECT_EQ(o.logged[0].second.size(), 204800u);
}

// A 600 s limit means only cancellation can end this run. The shell backgrounds a sleeping
// grandchild, records its pid and waits on it.
TEST_F(TuiChildRun, CancellingAHangingChildKillsItsWholeGroupAtOnce) {
    const auto pid_file = dir.path() / "grandchild.pid";
    const Outcome o = run(chunk_line("started") + "\nsleep 300 &\necho $! > '" + pid_file.string() + "'\nwait", 600s,
                          [&](tui::RunningChild& child) {
                              // Stop is requested only once the pid file has content, so the
                              // grandchild surely exists when the cancel arrives.
                              wait_until([&] { return stdfs::exists(pid_file) && stdfs::file_size(pid_file) > 0; });
                              child.stop.request_stop();
                          });
    EXPECT_THAT(o.result.text, HasSubstr("退出码: signal"));
    int grandchild = 0;
    std::ifstream(pid_file) >> grandchild;
    ASSERT_GT(grandchild, 0);
    // Signal 0 only probes whether the pid exists. The grandchild dying shows the whole process
    // group was killed, not just the shell.
    EXPECT_TRUE(wait_until([&] { return ::kill(grandchild, 0) != 0; }));
}

TEST_F(TuiChildRun, TheTimeLimitEndsAHangingChild) {
    // `exec` replaces the shell with sleep, so nothing but the 1 s limit ends it; the message
    // names that same number of seconds.
    const Outcome o = run("exec sleep 300", 1s);
    EXPECT_EQ(o.result.text, "任务执行失败: 后台任务超过 1 秒仍未完成，已自动终止。");
}

// A program that does not exist yields a failure result with fixed text rather than an exception.
// No time limit is given, so the command's default applies.
TEST_F(TuiChildRun, AChildThatCannotStartEndsTheRun) {
    auto [sender, receiver] = tui::ResultChannel::make();
    tui::RunningChild child;
    const auto r = tui::execute_user_message_in_background(
        tui::ChildCommand{dir.path() / "missing", {}, dir.path()}, child, sender, 1, [](auto, auto) {});
    EXPECT_EQ(r.text, "任务执行失败: 无法启动后台执行进程");
}

// `child_program_beside` falls back to the running executable itself until a sibling file named
// "zovane" exists in the same directory.
TEST_F(TuiChildRun, TheChildIsTheSiblingNamedZovaneWhenThereIsOne) {
    const auto exe = dir.path() / "zovane-ui";
    std::ofstream(exe) << "";
    EXPECT_EQ(tui::child_program_beside(exe), exe);
    std::ofstream(dir.path() / "zovane") << "";
    EXPECT_EQ(tui::child_program_beside(exe), dir.path() / "zovane");
}

TEST(TuiChildCommand, ArgumentsAndIterationCount) {
    // The argument order is fixed: prompt, mode, approval flag, iteration count, and the stream
    // flag last.
    EXPECT_EQ(tui::child_arguments("p", kernel::schema::ExecutionMode::Build, tui::ApprovalKind::Prompt, 4),
              (std::vector<std::string>{"p", "--mode", "build", "--prompt", "--max-iterations", "4", "--json-stream"}));
    EXPECT_EQ(tui::approval_flag(tui::ApprovalKind::Deny), "--deny");
    TempDir ws;
    // With no project config the count is 1, and a configured 0 also gives 1. A valid 9 passes
    // through, while an unparsable file gives 6.
    EXPECT_EQ(tui::child_max_iterations(ws.path()), 1u);
    stdfs::create_directories(ws.path() / ".zovane");
    // Each `std::ofstream` truncates, so every write fully replaces the previous config.
    std::ofstream(ws.path() / ".zovane/config.json") << R"({"max_iterations": 0})";
    EXPECT_EQ(tui::child_max_iterations(ws.path()), 1u);
    std::ofstream(ws.path() / ".zovane/config.json") << R"({"max_iterations": 9})";
    EXPECT_EQ(tui::child_max_iterations(ws.path()), 9u);
    std::ofstream(ws.path() / ".zovane/config.json") << "{broken";
    EXPECT_EQ(tui::child_max_iterations(ws.path()), 6u);
}

}  // namespace
}  // namespace zovane::test
