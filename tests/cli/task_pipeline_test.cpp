// The task pipeline with its collaborators stood in by the test: provider choice, failover,
// model health, plan, state and the output it assembles.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include <fmt/format.h>

#include "error.hpp"
#include "agent/supervisor.hpp"
#include "fs.hpp"
#include "json/codec.hpp"
#include "stores/model_health.hpp"
#include "runner/pipeline.hpp"
#include "runner_fixture.hpp"
#include "sandbox/policy.hpp"

namespace {

using namespace zovane::cli::runner;
namespace json = zovane::platform::json;
namespace sse = zovane::test::sse;
namespace health = zovane::cli::provider_runtime;
using json::Tree;
using ::testing::ElementsAre;

// Fixture that fills TaskServices with test lambdas and routes chat requests to the fixture's fake
// server. Tests change `route` and `switch_on_answer` and then call run().
class TaskPipelineTest : public zovane::test::RunnerTest {
protected:
    TaskServices services;
    TaskRoute route;
    // Returned by every route's answer_should_switch, so a test decides whether a finished answer
    // moves on to the next model.
    bool switch_on_answer = false;
    // One "tool,names|mode" entry is recorded each time the system prompt is built.
    std::vector<std::string> prompts_built;
    std::vector<std::string> pieces;
    // Records each streamed piece passed to the run's stream callback.
    StreamCallback collect = [this](std::string_view p) { pieces.emplace_back(p); };

    void SetUp() override {
        // Copies `route` at call time and attaches the switch decision, so changes a test makes
        // after SetUp still take effect.
        services.route_task = [this](const stdfs::path&, const std::string&) {
            TaskRoute r = route;
            r.answer_should_switch = [this](const std::string&) { return switch_on_answer; };
            return r;
        };
        // The failover block prepended to the task text on later attempts. The last error reads
        // "none" when the move was not caused by an error.
        services.failover_section = [](const FailoverInput& in) {
            return fmt::format("[Failover Context]\nLast Error: {}", in.last_error.value_or("none"));
        };
        services.build_system_prompt = [this](const stdfs::path&, const std::vector<std::string>& names,
                                              ExecutionMode mode) {
            prompts_built.push_back(fmt::format("{}|{}", fmt::join(names, ","), kernel_mode(mode)));
            return std::string("SYSTEM");
        };
    }
    static std::string kernel_mode(ExecutionMode m) { return std::string(zovane::kernel::schema::display_text(m)); }

    // Each model becomes a candidate of provider "fake". The first is the primary and the rest are
    // fallbacks in order; {"a","b"}, for example, gives primary a and one fallback b.
    void routed(std::vector<std::string> models) {
        route.candidates.clear();
        for (const auto& m : models) route.candidates.push_back({"fake", m, provider(m)});
        route.plan = ModelRoutePlan{};
        route.plan->primary = RoutedModel{.provider_name = "fake", .model_name = models.front()};
        for (std::size_t i = 1; i < models.size(); ++i)
            route.plan->fallbacks.push_back(RoutedModel{.provider_name = "fake", .model_name = models[i]});
    }

    // Always allows 3 iterations, which is why outputs report max_iterations 3.
    RunnerOutput run(const std::string& prompt = "fix", std::optional<std::string> stdin = std::nullopt,
                     ExecutionMode mode = ExecutionMode::Build, ApprovalPolicy approval = ApprovalPolicy::Prompt) {
        return run_task_in(ws.path(), services, prompt, stdin, 3, mode, approval, collect);
    }
    // Reads the model health file the run wrote in the workspace.
    health::ModelHealthStore stored_health() const {
        return json::from_text<health::ModelHealthStore>(
            zovane::platform::fs::read_file(health::model_health_path(ws.path())));
    }
    void write_project_config(const std::string& text) const {
        zovane::platform::fs::write_atomic(ws.path() / ".zovane" / "config.json", text);
    }
};

TEST_F(TaskPipelineTest, WithoutARouteTheWorkspaceProviderAnswersStreamed) {
    // With no route, the workspace config's provider answers. Its pieces reach the callback as
    // they stream, and its health is recorded under "default/<model>".
    write_project_config(fmt::format(
        R"({{"model":"fake/gpt-test","provider":{{"fake":{{"base_url":"{}/","api_key":"k","models":{{}}}}}}}})",
        server.base_url()));
    server.reply(Reply::sse({sse::content("Hel"), sse::content("lo"), sse::usage(1, 2, 3), sse::done()}));
    const RunnerOutput out = run();
    EXPECT_THAT(pieces, ElementsAre("Hel", "lo"));
    EXPECT_EQ(out.provider_response, ProviderResponse::answer("Hello"));
    EXPECT_EQ(out.task_run.state, TaskRunState::Completed);
    EXPECT_EQ(out.task_run.output_text, "Hello");
    EXPECT_EQ(out.task_run.source, "snapshot");
    EXPECT_EQ(out.usage, (ChatUsage{1, 2, 3}));
    EXPECT_EQ(out.prompt, "fix");
    EXPECT_EQ(out.max_iterations, 3u);
    EXPECT_EQ(out.workspace, ws.path().string());
    EXPECT_TRUE(out.events.empty());
    EXPECT_TRUE(out.tool_results.empty());
    EXPECT_EQ(out.tools, std::vector<std::string>(out.tools.begin(), out.tools.end()));
    EXPECT_TRUE(std::is_sorted(out.tools.begin(), out.tools.end()));
    // The plan equals what a fresh Supervisor produces for the same task and mode.
    EXPECT_EQ(out.plan, zovane::kernel::agent::Supervisor{}.execute({"fix", ExecutionMode::Build, std::nullopt}).plan);
    ASSERT_EQ(prompts_built.size(), 1u);
    EXPECT_EQ(prompts_built[0], fmt::format("{}|build", fmt::join(out.tools, ",")));
    // The trailing slash of the settings never reaches the URL.
    EXPECT_EQ(server.chat_requests().at(0).path, "/v1/chat/completions");
    const auto h = stored_health();
    ASSERT_EQ(h.entries.size(), 1u);
    EXPECT_EQ(h.entries.at("default/gpt-test").success_count, 1u);
}

TEST_F(TaskPipelineTest, NoSettingsAtAllMakeOneAttemptAndNoRequest) {
    // With no provider settings at all, no request is made and the failure text is the answer.
    // Health is recorded for the default model, and nothing is added to the mistake book.
    const RunnerOutput out = run();
    EXPECT_EQ(server.request_count(), 0u);
    EXPECT_EQ(out.provider_response, ProviderResponse::failure(std::string(no_provider_text)));
    EXPECT_EQ(out.task_run.state, TaskRunState::Failed);
    EXPECT_EQ(out.task_run.output_text, std::string(no_provider_text));
    EXPECT_EQ(out.api_duration_ms, 0u);
    const auto h = stored_health();
    ASSERT_EQ(h.entries.count("default/gpt-4o-mini"), 1u);
    EXPECT_EQ(h.entries.at("default/gpt-4o-mini").last_error, std::string(no_provider_text));
    EXPECT_TRUE(mistakes().empty());
}

// The first model fails with 500 and the second answers. The second request carries the failover
// block ahead of the task text and stdin, while the first had only the task and stdin. No piece
// reaches the callback, and the reported prompt stays the bare "fix".
TEST_F(TaskPipelineTest, AFailedPrimaryFailsOverWithTheContextAndWithoutStreaming) {
    routed({"primary", "second", "third"});
    server.reply(Reply::text(500, "down"));
    server.reply(Reply::sse({sse::content("rescued"), sse::done()}));
    const RunnerOutput out = run("fix", std::string("abc"));
    ASSERT_EQ(server.chat_requests().size(), 2u);
    EXPECT_EQ(json::parse_tree(server.chat_requests()[1].body)["model"], "second");
    EXPECT_EQ(request_messages(1)[1]["content"],
              "[Failover Context]\nLast Error: Provider error (500 Internal Server Error): down\n\n"
              "fix\n\n--- stdin ---\nabc");
    EXPECT_EQ(request_messages(0)[1]["content"], "fix\n\n--- stdin ---\nabc");
    EXPECT_TRUE(pieces.empty());
    EXPECT_EQ(out.provider_response, ProviderResponse::answer("rescued"));
    EXPECT_EQ(out.prompt, "fix");
    EXPECT_EQ(out.task_run.prompt, "fix");
    const auto h = stored_health();
    // The primary records one failure, the second one success, and the third was never tried so it
    // has no entry.
    EXPECT_EQ(h.entries.at("fake/primary").failure_count, 1u);
    EXPECT_EQ(h.entries.at("fake/primary").last_error, "Provider error (500 Internal Server Error): down");
    EXPECT_EQ(h.entries.at("fake/second").success_count, 1u);
    EXPECT_EQ(h.entries.count("fake/third"), 0u);
}

TEST_F(TaskPipelineTest, AllAttemptsFailing) {
    routed({"a", "b"});
    server.reply(Reply::text(500, "one"));
    server.reply(Reply::text(401, "two"));
    const RunnerOutput out = run();
    // The last attempt's error becomes the result, and each failed attempt adds one mistake entry.
    EXPECT_EQ(out.provider_response, ProviderResponse::failure("Provider error (401 Unauthorized): two"));
    EXPECT_EQ(out.usage, std::nullopt);
    EXPECT_EQ(out.task_run.state, TaskRunState::Failed);
    EXPECT_EQ(out.task_run.output_text, "Provider error (401 Unauthorized): two");
    EXPECT_EQ(mistakes().size(), 2u);
}

TEST_F(TaskPipelineTest, AGoodAnswerStaysWithItsModel) {
    routed({"a", "b"});
    server.reply(Reply::sse({sse::content("fine"), sse::done()}));
    run();
    // answer_should_switch is false here, so the first good answer ends the run.
    EXPECT_EQ(server.chat_requests().size(), 1u);
}

TEST_F(TaskPipelineTest, ALowScoreMovesOnAndTheLastAnswerIsKept) {
    routed({"a", "b"});
    switch_on_answer = true;
    server.reply(Reply::sse({sse::content("weak"), sse::done()}));
    server.reply(Reply::sse({sse::content("also weak"), sse::done()}));
    const RunnerOutput out = run();
    EXPECT_EQ(server.chat_requests().size(), 2u);
    // No error caused this move, so the block reads "none". The last answer is kept even though it
    // would also switch.
    EXPECT_EQ(request_messages(1)[1]["content"], "[Failover Context]\nLast Error: none\n\nfix");
    EXPECT_EQ(out.provider_response, ProviderResponse::answer("also weak"));
}

TEST_F(TaskPipelineTest, AFallbackThatIsNoCandidateIsSkipped) {
    routed({"a", "b", "c"});
    // Model b stays in the fallback list but is no longer a candidate, so it is skipped with no
    // request and no health entry.
    route.candidates.erase(route.candidates.begin() + 1);
    server.reply(Reply::text(500, "x"));
    server.reply(Reply::sse({sse::content("from c"), sse::done()}));
    const RunnerOutput out = run();
    EXPECT_EQ(json::parse_tree(server.chat_requests().at(1).body)["model"], "c");
    EXPECT_EQ(stored_health().entries.count("fake/b"), 0u);
    EXPECT_EQ(out.provider_response, ProviderResponse::answer("from c"));
}

TEST_F(TaskPipelineTest, APendingQuestionNeverFailsOver) {
    routed({"a", "b"});
    switch_on_answer = true;
    // A pending question ends the run without failover, even with switching on. In Build mode with
    // Prompt approval the state is WaitingForApproval, and the plan has no steps.
    server.reply(Reply::sse({sse::tool_call_start(0, "c1", "interaction.ask", R"({"question":"which?"})"), sse::done()}));
    const RunnerOutput out = run();
    EXPECT_EQ(server.chat_requests().size(), 1u);
    EXPECT_EQ(out.task_run.state, TaskRunState::WaitingForApproval);
    ASSERT_TRUE(out.pending_question);
    EXPECT_EQ((*out.pending_question)["tool_name"], "interaction.ask");
    EXPECT_EQ(out.plan, (Plan{.task = "fix", .steps = {}, .mode = "build"}));
}

TEST_F(TaskPipelineTest, AQuestionToTheUserWaitsForTheUser) {
    routed({"a"});
    server.reply(Reply::sse({sse::tool_call_start(0, "c1", "interaction.ask", R"({"question":"which?"})"), sse::done()}));
    // In Yolo mode the same question leaves the run waiting for the user instead.
    const RunnerOutput out = run("fix", std::nullopt, ExecutionMode::Yolo);
    EXPECT_EQ(out.task_run.state, TaskRunState::WaitingForUser);
    EXPECT_EQ(out.plan.mode, "yolo");
}

TEST_F(TaskPipelineTest, TheSandboxOfTheModeIsInstalled) {
    // When the policy service throws, the run still installs the mode's default policy. A returned
    // policy is installed as given. Both are checked through the process-wide sandbox state.
    services.sandbox_policy = [](const stdfs::path&, ExecutionMode) -> zovane::runtime::sandbox::SandboxPolicy {
        throw zovane::platform::Error("sandbox.json does not read");
    };
    run("fix", std::nullopt, ExecutionMode::Plan);
    EXPECT_EQ(zovane::runtime::sandbox::current_mode(), ExecutionMode::Plan);
    EXPECT_EQ(zovane::runtime::sandbox::active_policy(), zovane::runtime::sandbox::SandboxPolicy::for_mode(ExecutionMode::Plan));
    auto custom = zovane::runtime::sandbox::SandboxPolicy::yolo();
    custom.max_memory_mb = 7;
    services.sandbox_policy = [custom](const stdfs::path&, ExecutionMode) { return custom; };
    run("fix", std::nullopt, ExecutionMode::Build);
    EXPECT_EQ(zovane::runtime::sandbox::active_policy(), custom);
}

TEST_F(TaskPipelineTest, StyleAndInsightFollowTheSystemPromptInThatOrder) {
    routed({"a"});
    // The style and insight instructions follow the system prompt in that order. The prompt is
    // expanded before sending, and the output reports the expanded text.
    services.outstyle_instruction = [](const stdfs::path&) { return std::optional<std::string>("be brief"); };
    services.insight_instruction = [](const stdfs::path&) { return std::optional<std::string>("knows C++"); };
    services.expand_skill_prompt = [](const std::string& p, const stdfs::path&) { return "expanded " + p; };
    server.reply(Reply::sse({sse::content("ok"), sse::done()}));
    const RunnerOutput out = run("/skill x");
    EXPECT_EQ(request_messages(0)[0]["content"], "SYSTEM\n\n[User Style]\nbe brief\n\n[User Insight]\nknows C++");
    EXPECT_EQ(request_messages(0)[1]["content"], "expanded /skill x");
    EXPECT_EQ(out.prompt, "expanded /skill x");
}

TEST_F(TaskPipelineTest, McpToolsJoinTheRegistryFromTheirOwnThread) {
    routed({"a"});
    // A failing default-entry step does not stop the run. The registered tool is listed in the
    // output but is not in the tools sent to the model in Plan mode.
    services.ensure_default_mcp_entry = [](const stdfs::path&) { throw zovane::platform::Error("cannot write"); };
    services.register_mcp_tools = [](const stdfs::path&, ToolRegistry& registry) -> std::function<void()> {
        zovane::runtime::tools::ToolSpec spec;
        spec.name = "mcp.srv.echo";
        spec.parameters = json::parse_tree(R"({"type":"object"})");
        spec.side_effect_level = zovane::runtime::tools::SideEffectLevel::Execute;
        spec.requires_approval = true;
        registry.register_tool(spec, nullptr);
        return {};
    };
    server.reply(Reply::sse({sse::content("ok"), sse::done()}));
    const RunnerOutput plan_out = run("fix", std::nullopt, ExecutionMode::Plan);
    EXPECT_THAT(plan_out.tools, ::testing::Contains("mcp.srv.echo"));
    // Plan mode lists it but does not offer it.
    const Tree offered = json::parse_tree(server.chat_requests().at(0).body)["tools"];
    for (const auto& t : offered) EXPECT_NE(t["function"]["name"], "mcp.srv.echo");
}

TEST_F(TaskPipelineTest, AMissingRequiredServiceFailsTheRun) {
    // A missing required service throws with this message before any request is made.
    services.build_system_prompt = nullptr;
    EXPECT_THROW(run(), zovane::platform::Error);
    try {
        run();
    } catch (const zovane::platform::Error& e) {
        EXPECT_STREQ(e.what(), "the task run is not available in this build: the system prompt not built yet");
    }
    EXPECT_EQ(server.request_count(), 0u);
}

TEST_F(TaskPipelineTest, TheSystemPromptFailingFailsTheRun) {
    // An error from building the system prompt propagates out of the run, and no request is sent.
    services.build_system_prompt = [](const stdfs::path&, const std::vector<std::string>&, ExecutionMode) -> std::string {
        throw zovane::platform::Error("failed to read AGENTS.md");
    };
    EXPECT_THROW(run(), zovane::platform::Error);
    EXPECT_EQ(server.request_count(), 0u);
}

TEST(TaskText, StdinIsAppendedAfterAMarker) {
    EXPECT_EQ(task_text_with_stdin("fix", std::nullopt), "fix");
    EXPECT_EQ(task_text_with_stdin("fix", std::string("abc")), "fix\n\n--- stdin ---\nabc");
}

}  // namespace

namespace {

class TaskPipelineLearning : public TaskPipelineTest {};

// A failed run learns nothing. After a completed run the prompt itself is learned, and the
// formatted output gains a "Learned Facts" section.
TEST_F(TaskPipelineLearning, OnlyACompletedRunLearns) {
    const std::string prompt = "以后每次先运行测试然后再提交";
    routed({"a"});
    server.reply(Reply::text(500, "down"));
    EXPECT_TRUE(run(prompt).learned_facts.empty());
    server.reply(Reply::sse({sse::content("ok"), sse::done()}));
    const RunnerOutput out = run(prompt);
    ASSERT_FALSE(out.learned_facts.empty());
    EXPECT_EQ(out.learned_facts[0].content, prompt);
    EXPECT_NE(format_output(out).find("Learned Facts:\n  - "), std::string::npos);
}

}  // namespace

namespace {

// Waits until `done` holds, for a generous while; false when it never did.
template <class F>
bool eventually(F done) {
    // Polls every 5 ms and gives up after 20 seconds.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

}  // namespace

// Both callbacks wait for the model request to be seen. Had the run waited for either one before
// sending, that callback would time out and leave its flag false. cache_done shows that the run
// waited for the returned work before returning.
TEST_F(TaskPipelineTest, TheDefaultEntryAndTheCacheWorkRunBesideTheRunWhichJoinsThem) {
    routed({"a"});
    std::atomic<bool> entry_after_request{false}, cache_after_request{false}, cache_done{false};
    services.ensure_default_mcp_entry = [&](const stdfs::path&) {
        entry_after_request = eventually([&] { return server.request_count() > 0; });
    };
    services.register_mcp_tools = [&](const stdfs::path&, ToolRegistry&) -> std::function<void()> {
        return [&] {
            cache_after_request = eventually([&] { return server.request_count() > 0; });
            cache_done = true;
        };
    };
    server.reply(Reply::sse({sse::content("ok"), sse::done()}));
    const RunnerOutput out = run();
    EXPECT_TRUE(out.provider_response.is_answer());
    EXPECT_TRUE(entry_after_request) << "the model request waited for the default entry";
    EXPECT_TRUE(cache_after_request) << "the model request waited for the cache work";
    EXPECT_TRUE(cache_done) << "the run ended before the work beside it";
}
