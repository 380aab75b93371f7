// The UI's road of a task message: queued or started, run in a scripted child, its result
// applied; cancellation, /loop rounds, the busy rule and the bounded prompt argument.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "json/tree.hpp"
#include "support/scoped_dir.hpp"
#include "support/scoped_env.hpp"
#include "cli/tui/scripted_child.hpp"
#include "tui/async_actions.hpp"
#include "tui/message_ops.hpp"
#include "tui/run_completion.hpp"
#include "tui/task_runtime.hpp"
#include "tui/workers.hpp"

namespace zovane::test {
namespace {

namespace tui = cli::tui;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;
using tui::App;
using tui::MessageRole;

// A child that prints a single Completed task_run document whose output_text is done.
constexpr const char* completed = R"(echo '{"task_run":{"state":"Completed","output_text":"done"}}')";
// The same document with state Failed, which counts as a failed round for /loop.
constexpr const char* failed = R"(echo '{"task_run":{"state":"Failed","output_text":"broke"}}')";

// Members are built in declaration order, so HOME and ARGV_LOG are already set when app is
// constructed on ws. The app is destroyed before both variables are restored.
class TuiTaskQueue : public ::testing::Test {
protected:
    TempDir home;
    TempDir ws;
    TempDir bin;
    ScopedEnv home_env{"HOME", home.path().string()};
    ScopedEnv argv_env{"ARGV_LOG", (bin.path() / "argv.log").string()};
    App app{ws.path()};

    // Every later run starts the script written here. runs() reads each of their command lines
    // back from argv.log in bin.
    void child(const std::string& body) { app.task_program = write_child_script(bin.path() / "child.sh", body); }
    std::vector<std::vector<std::string>> runs() { return logged_runs(bin.path() / "argv.log"); }
    // Applies results until nothing runs.
    void settle() {
        // Each poll drains finished worker results into app, because nothing else in these tests
        // applies them. The assertion fails if busy never clears.
        ASSERT_TRUE(wait_until([&] { return !app.run.busy; }, [&] { tui::drain_results(app); }));
    }
    std::vector<std::string> system_texts() {
        std::vector<std::string> out;
        for (const auto& m : app.messages)
            if (m.role == MessageRole::System) out.push_back(m.content);
        return out;
    }
    // Pretends a run is current without starting a child.
    void pretend_running(std::uint64_t id) {
        // No child is started, so results and chunks for this id are fed by hand. The user entry
        // and the empty assistant entry give them an entry to fill.
        app.run.busy = true;
        app.run.current_task_id = id;
        tui::append_message(app, tui::make_message(MessageRole::User, "task"));
        tui::append_message(app, tui::make_message(MessageRole::Assistant, ""));
    }
    // Feeds a ChatCompleted for the given id with the prompt "task", the way a worker would after
    // its child ended. task_run stays unset when no state is given.
    void complete(std::uint64_t id, std::string text, std::optional<kernel::execution::TaskRunState> state,
                  std::optional<tui::LoopState> loop = std::nullopt) {
        tui::ChildRunResult r;
        r.text = std::move(text);
        if (state) r.task_run = kernel::execution::TaskRun{.state = state};
        tui::apply_async_result(app, tui::async_result::ChatCompleted{"task", id, std::move(loop), std::move(r)});
    }
};

TEST_F(TuiTaskQueue, AMessageRunsAsTheChildWithTheExactCommandLineAndStreamsItsAnswer) {
    child("echo '__ZOVANE_STREAM__{\"content\":\"par\",\"type\":\"chunk\"}'\n" + std::string(completed));
    app.execution_mode = kernel::schema::ExecutionMode::Build;
    // Surrounding spaces stay in the transcript but are trimmed in the prompt argument. The first
    // task gets id 1 and starts at once because nothing is busy.
    tui::enqueue_or_start_message(app, "  hello  ");
    EXPECT_TRUE(app.run.busy);
    EXPECT_EQ(app.run.current_task_id, 1u);
    EXPECT_THAT(app.run.status_label, HasSubstr("正在执行 #1，模型 内置执行，Esc 取消当前任务"));
    // The streamed "par" is replaced by the final output_text, so the assistant entry ends up as
    // done.
    settle();
    ASSERT_EQ(app.messages.size(), 2u);
    EXPECT_EQ(app.messages[0].content, "  hello  ");
    EXPECT_EQ(app.messages[1].role, MessageRole::Assistant);
    EXPECT_EQ(app.messages[1].content, "done");
    // When the run ends, both the current id and the child handle are cleared.
    EXPECT_FALSE(app.run.current_task_id);
    EXPECT_FALSE(app.run.running_child);
    EXPECT_THAT(runs(), ElementsAre(ElementsAre("以下是最近对话，请结合这些内容继续处理：\n[助手] \n\n---\n\n当前用户请求：\nhello",
                                                "--mode", "build", "--prompt", "--max-iterations", "1", "--json-stream")));
}

TEST_F(TuiTaskQueue, QueuedMessagesWaitAndEscCancelsTheRunningOneSoTheNextStarts) {
    // The child sleeps only when the prompt ends in first, so #1 keeps running while #2 and #3
    // queue. Every other prompt completes.
    child("case \"$1\" in *first) exec sleep 300;; esac\n" + std::string(completed));
    tui::enqueue_or_start_message(app, "first");
    tui::enqueue_or_start_message(app, " second ");
    tui::enqueue_or_start_message(app, "third");
    // The first queue notice shows " second " trimmed; the one for #3 counts the tasks waiting
    // ahead of it.
    EXPECT_THAT(system_texts(), ElementsAre("[队列] #2 已排队，等待执行: second", "[队列] #3 已排队，前方还有 1 项任务"));
    // Waits until #1's child has logged its argv, so there is a live child to cancel.
    ASSERT_TRUE(wait_until([&] { return runs().size() == 1; }));
    tui::cancel_active_task(app);
    EXPECT_EQ(app.run.status_label, "正在取消任务 #1...");
    // Drains results until the cancellation lands and #2 becomes current.
    ASSERT_TRUE(wait_until([&] { return app.run.current_task_id != 1u; }, [&] { tui::drain_results(app); }));
    EXPECT_THAT(system_texts(), ::testing::Contains("已取消任务 #1: first"));
    EXPECT_EQ(app.run.current_task_id, 2u);
    settle();
    // #1, #2 and #3 logged one run each, and the ids of cancelled tasks have been cleared by the
    // end.
    EXPECT_EQ(runs().size(), 3u);
    EXPECT_TRUE(app.cancelled_task_ids.empty());
}

TEST_F(TuiTaskQueue, CancelCommandWhileIdleEmptiesTheQueue) {
    // Three default-constructed entries are enough, since cancelling while idle only removes them
    // and reports the count.
    app.run.queue.resize(3);
    tui::cancel_command(app);
    EXPECT_TRUE(app.run.queue.empty());
    EXPECT_THAT(system_texts(), ElementsAre("已清空等待队列，共移除 3 项。"));
    tui::cancel_command(app);
    EXPECT_EQ(system_texts().back(), "当前没有正在执行或等待中的任务。");
}

// Completed rounds keep the loop going until the cap is reached, after 10 runs in all.
TEST_F(TuiTaskQueue, ALoopRunsTenCompletedRoundsThenStops) {
    child(completed);
    tui::loop_command(app, "/loop fix it");
    settle();
    const auto all = runs();
    ASSERT_EQ(all.size(), 10u);
    // argv[0] is the prompt, and the first round wraps the description in the loop instruction.
    EXPECT_THAT(all[0][0], HasSubstr("当前用户请求：\n循环执行下面的任务，持续检查结果并修复问题，直到任务达到可用完成态：fix it"));
    EXPECT_EQ(system_texts().back(), "循环任务已达到最大轮次上限 10 次，自动停止。");
}

// Each failed round adds a reflection hint to the next prompt, with a different hint after two
// failures. The third failure in a row ends the loop.
TEST_F(TuiTaskQueue, ALoopStopsAfterThreeFailuresInARowWithTheHints) {
    child(failed);
    tui::loop_command(app, "/loop fix it");
    settle();
    const auto all = runs();
    ASSERT_EQ(all.size(), 3u);
    EXPECT_THAT(all[1][0], HasSubstr("反思提示：上一轮执行遇到问题，请重新审视任务需求，换一种方案尝试。"));
    EXPECT_THAT(all[2][0], HasSubstr("反思提示：已连续两轮失败，请深入分析失败原因，检查是否有根本性问题。"));
    EXPECT_EQ(system_texts().back(), "循环任务已连续失败 3 次，自动停止。修复后可重新执行 /loop。");
    // A description made only of spaces starts nothing and prints the usage line.
    tui::loop_command(app, "/loop   ");
    EXPECT_EQ(system_texts().back(), "用法: /loop <任务描述>");
}

TEST_F(TuiTaskQueue, OtherWorkersLeaveACurrentRunAlone) {
    pretend_running(4);
    app.run.status_label = "正在执行 #4";
    // ProvidersLoaded with the list a, b and current b selects index 1. This result, the
    // provider-list failure and InitCompleted all leave busy, the label and id 4 as they were.
    tui::apply_async_result(app, tui::async_result::ProvidersLoaded{{"a", "b"}, "b"});
    tui::apply_async_result(app, tui::async_result::Failed{"加载 provider 列表失败: x", tui::WorkerKind::ProviderList});
    tui::apply_async_result(app, tui::async_result::InitCompleted{false});
    EXPECT_TRUE(app.run.busy);
    EXPECT_EQ(app.run.current_task_id, 4u);
    EXPECT_EQ(app.run.status_label, "正在执行 #4");
    EXPECT_EQ(app.provider_selected, 1u);
    // A result of another run only shows its answer.
    complete(3, "late", kernel::execution::TaskRunState::Completed);
    EXPECT_EQ(app.run.current_task_id, 4u);
    EXPECT_EQ(app.messages.back().content, "late");
    complete(4, "mine", kernel::execution::TaskRunState::Completed);
    EXPECT_FALSE(app.run.busy);
    EXPECT_FALSE(app.run.current_task_id);
}

TEST_F(TuiTaskQueue, WorkerResultsWithoutARunEndTheBusyStateAndStartTheQueue) {
    child(completed);
    // busy is set by hand, as if a provider-list worker were running, so the message below is
    // queued with id 1 instead of starting.
    app.run.busy = true;
    app.run.status_label = "正在加载 provider 列表...";
    tui::enqueue_or_start_message(app, "waiting");
    // The worker's failure ends that busy state and starts the queued message, so the current id
    // becomes 1.
    tui::apply_async_result(app, tui::async_result::Failed{"加载 provider 列表失败: x", tui::WorkerKind::ProviderList});
    EXPECT_EQ(app.run.current_task_id, 2u - 1u);
    settle();
    EXPECT_EQ(app.messages.back().content, "done");
}

TEST_F(TuiTaskQueue, StreamChunksFillOnlyTheCurrentRunsEntry) {
    pretend_running(2);
    // The chunk for id 1 leaves the entry unchanged while 2 is current, and the empty chunk adds
    // nothing.
    tui::apply_async_result(app, tui::async_result::StreamChunk{"x", 1});
    tui::apply_async_result(app, tui::async_result::StreamChunk{"", 2});
    EXPECT_EQ(app.messages.back().content, "");
    app.awaiting_first_output = true;
    // Chunks for the current id append in order, "ab" then "c", and the first of them clears
    // awaiting_first_output.
    tui::apply_async_result(app, tui::async_result::StreamChunk{"ab", 2});
    tui::apply_async_result(app, tui::async_result::StreamChunk{"c", 2});
    EXPECT_EQ(app.messages.back().content, "abc");
    EXPECT_FALSE(app.awaiting_first_output);
}

// A WaitingForApproval result books usage and switches to question mode. The queued "next" does
// not start, and busy is cleared.
TEST_F(TuiTaskQueue, ACompletedRunBooksUsageUnderTheModelShownAndWaitsOnItsQuestion) {
    pretend_running(1);
    app.run.queue.push_back(tui::QueuedMessage{"next", std::nullopt, 2, tui::ApprovalKind::Prompt});
    tui::ChildRunResult r;
    r.text = "need input";
    r.task_run = kernel::execution::TaskRun{.state = kernel::execution::TaskRunState::WaitingForApproval};
    r.usage = kernel::model::provider::ChatUsage{10, 5, 15};
    r.api_duration_ms = 30;
    r.pending_question = std::make_shared<const nlohmann::json>(platform::json::parse_tree(
        R"({"kind":"tool_approval","tool_name":"fs.write","args":{"path":")" + (ws.path() / "f.txt").string() +
        R"("},"question":"ok?"})"));
    tui::apply_async_result(app, tui::async_result::ChatCompleted{"task", 1, std::nullopt, std::move(r)});
    EXPECT_EQ(app.messages[1].content, "need input");
    EXPECT_EQ(app.session_usage.total_tokens, 15u);
    // The usage is booked under the same model label that the status line shows.
    EXPECT_EQ(app.usage_by_model.at("内置执行").requests, 1u);
    EXPECT_EQ(app.api_duration_ms, 30u);
    EXPECT_EQ(app.ui_mode, tui::mode::question);
    EXPECT_EQ(app.pending_interaction, 3);
    ASSERT_TRUE(app.interaction.pending_approval);
    // The approval directory is the parent directory of args.path, which here is ws.
    EXPECT_EQ(app.interaction.pending_approval->directory, ws.path().string());
    // The prompt carried by ChatCompleted is copied into the pending question as task_prompt.
    EXPECT_EQ((*app.interaction.pending_question)["task_prompt"], "task");
    EXPECT_THAT(system_texts().back(), HasSubstr("当前任务等待用户回答。"));
    // The queue waits for a run that completes.
    EXPECT_EQ(app.run.queue.size(), 1u);
    EXPECT_FALSE(app.run.busy);
}

TEST_F(TuiTaskQueue, APlanFromPlanModeWaitsForConfirmation) {
    app.execution_mode = kernel::schema::ExecutionMode::Plan;
    pretend_running(1);
    tui::ChildRunResult r;
    r.text = "plan";
    r.task_run = kernel::execution::TaskRun{.state = kernel::execution::TaskRunState::Completed};
    r.plan = kernel::schema::Plan{"t", {kernel::schema::Step{.id = 5, .description = "step"}}, "m"};
    tui::apply_async_result(app, tui::async_result::ChatCompleted{"task", 1, std::nullopt, std::move(r)});
    ASSERT_TRUE(app.todo_plan);
    EXPECT_FALSE(app.todo_plan->confirmed);
    EXPECT_EQ(app.todo_plan->items.at(0).step_id, 5u);
    EXPECT_EQ(app.ui_mode, tui::mode::todo_confirmation);
    EXPECT_EQ(app.pending_interaction, 1);
}

TEST_F(TuiTaskQueue, TheRecentConversationIsBoundedOldestFirst) {
    // Ten messages of about 40000 bytes each, even indexes User and odd ones Assistant, followed
    // by an empty assistant entry. The older entries do not fit, so only the newest ones reach the
    // prompt.
    for (int i = 0; i < 10; ++i) {
        tui::append_message(app, tui::make_message(i % 2 ? MessageRole::Assistant : MessageRole::User,
                                                   std::to_string(i) + std::string(40000, 'x')));
    }
    tui::append_message(app, tui::make_message(MessageRole::Assistant, ""));
    const std::string prompt = tui::build_task_prompt(app, "ask");
    EXPECT_LT(prompt.size(), tui::task_prompt_max_bytes);
    // Messages 9 and 8 are kept and 7 is not, so whole entries are dropped starting from the
    // oldest, and each kept entry keeps its role tag.
    EXPECT_THAT(prompt, HasSubstr("[助手] 9x"));
    EXPECT_THAT(prompt, HasSubstr("[用户] 8x"));
    EXPECT_THAT(prompt, Not(HasSubstr("[助手] 7x")));
    EXPECT_THAT(prompt, HasSubstr("[助手] \n\n---\n\n当前用户请求：\nask"));
    // A long session still starts its runs.
    child(completed);
    tui::enqueue_or_start_message(app, "ask");
    settle();
    EXPECT_EQ(app.messages.back().content, "done");
}

}  // namespace
}  // namespace zovane::test
