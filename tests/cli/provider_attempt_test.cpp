// One provider attempt: the provider check, the plain chat without tools, the tool-calling
// rounds, and what failures leave in the result and the mistake book.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>

#include "json/tree.hpp"
#include "runner/attempt.hpp"
#include "runner_fixture.hpp"
#include "tools/registry.hpp"

namespace {

using namespace zovane::cli::runner;
namespace json = zovane::platform::json;
namespace sse = zovane::test::sse;
using json::Tree;
using ::testing::ElementsAre;

// Runs each attempt with the built-in tools against the server and workspace from RunnerTest.
// collect appends every streamed piece to pieces, so a test can compare the exact chunks that
// reached the callback.
class ProviderAttemptTest : public zovane::test::RunnerTest {
protected:
    // Held by shared pointer and read by attempt at call time, so a test can swap in its own
    // registry before attempting.
    std::shared_ptr<const ToolRegistry> registry = std::make_shared<const ToolRegistry>(ToolRegistry::builtin());
    std::vector<std::string> pieces;
    StreamCallback collect = [this](std::string_view p) { pieces.emplace_back(p); };

    // Uses fixed prompts ("SYS" and "TASK") so request bodies can be compared literally. When
    // with_tools is false an empty definition list is passed, and the tests below show this is the
    // plain chat path: no system message and no trimming. When true, only interaction.ask is
    // offered. Build mode and the Prompt approval policy are the defaults.
    ProviderAttemptResult attempt(const ModelProvider& p, bool with_tools, const StreamCallback& on_stream,
                                  ExecutionMode mode = ExecutionMode::Build,
                                  ApprovalPolicy approval = ApprovalPolicy::Prompt) {
        std::vector<ToolDefinition> defs;
        if (with_tools) defs.push_back(registry->get("interaction.ask")->spec.to_tool_definition());
        return execute_with_provider(std::move(defs), p, "SYS", "TASK", registry, ws.path(), 1, mode, approval,
                                     on_stream);
    }
};

TEST_F(ProviderAttemptTest, AProviderThatCannotBeCalledSendsNothing) {
    struct Case {
        const char* name;
        ModelProvider provider;
    };
    // Each of these four providers lacks something needed to call it. Each is tried on both paths.
    ModelProvider no_key = provider();
    no_key.api_key.reset();
    ModelProvider blank_key = provider();
    // A key made only of spaces, a tab and U+3000 (ideographic space) counts as no key, so
    // trimming must cover Unicode whitespace.
    blank_key.api_key = " \t\u3000";
    ModelProvider no_url = provider();
    no_url.base_url.reset();
    ModelProvider empty_url = provider();
    // A URL that is present but empty is refused just like a missing one.
    empty_url.base_url = "";
    const Case cases[] = {{"no key", no_key}, {"blank key", blank_key}, {"no base URL", no_url}, {"empty base URL", empty_url}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (bool tools : {false, true}) {
            const ProviderAttemptResult r = attempt(c.provider, tools, collect);
            // The failure carries only the fixed no-provider text: there is no usage and both
            // durations stay zero.
            EXPECT_FALSE(r.response.is_answer());
            EXPECT_EQ(r.response.text(), "没有可用的 provider 配置，请先运行 /login 或 zovane init");
            EXPECT_EQ(r.usage, std::nullopt);
            EXPECT_EQ(r.api_duration_ms, 0u);
            EXPECT_EQ(r.tool_duration_ms, 0u);
        }
    }
    // Fixes the byte length of the shared constant, so any change to its UTF-8 wording also fails
    // here.
    EXPECT_EQ(std::string(no_provider_text).size(), 69u);
    // Checked after the loop, over all eight attempts: no request was sent and nothing was written
    // to the mistake book.
    EXPECT_EQ(server.request_count(), 0u);
    EXPECT_TRUE(mistakes().empty());
}

TEST_F(ProviderAttemptTest, OllamaNeedsNoKey) {
    ModelProvider local = provider("qwen2.5-coder");
    // The local kind may be called without a key. In that case no Authorization header is sent at
    // all, not even an empty bearer.
    local.kind = zovane::kernel::model::provider::ProviderKind::Ollama;
    local.api_key.reset();
    server.reply(Reply::completion("local answer"));
    const ProviderAttemptResult r = attempt(local, false, StreamCallback{});
    EXPECT_EQ(r.response, ProviderResponse::answer("local answer"));
    ASSERT_EQ(server.chat_requests().size(), 1u);
    EXPECT_EQ(server.chat_requests()[0].header("Authorization"), std::nullopt);
}

TEST_F(ProviderAttemptTest, PlainChatWithoutCallbackSendsTheUserPromptAlone) {
    // The padded answer, together with usage 1, 2, 3, shows that the plain path passes text and
    // token counts through unchanged.
    server.reply(Reply::completion("  the answer  ", zovane::test::Usage{1, 2, 3}));
    const ProviderAttemptResult r = attempt(provider(), false, StreamCallback{});
    EXPECT_EQ(r.response, ProviderResponse::answer("  the answer  "));  // not trimmed
    EXPECT_EQ(r.usage, (ChatUsage{1, 2, 3}));
    EXPECT_EQ(r.pending_question, std::nullopt);
    EXPECT_EQ(r.tool_duration_ms, 0u);
    // Without tools the request holds just the user task, with no system prompt.
    EXPECT_EQ(json::dump(request_messages(0)), R"([{"content":"TASK","role":"user"}])");
    EXPECT_EQ(server.chat_requests()[0].header("Authorization"), "Bearer sk-test");
}

TEST_F(ProviderAttemptTest, PlainChatStreamsThroughTheCallbackReasoningFirst) {
    // The last frame lacks its blank line; it is still read at the end of the body.
    server.reply(Reply::sse({sse::reasoning("think"), sse::content("Hel"), sse::content("lo"), sse::usage(4, 5, 9),
                             "data: {\"choices\":[{\"delta\":{\"content\":\"!\"}}]}"}));
    const ProviderAttemptResult r = attempt(provider(), false, collect);
    EXPECT_THAT(pieces, ElementsAre("[思考] think", "Hel", "lo", "!"));
    EXPECT_EQ(r.response, ProviderResponse::answer("[思考] thinkHello!"));
    EXPECT_EQ(r.usage, (ChatUsage{4, 5, 9}));
}

TEST_F(ProviderAttemptTest, PlainChatFailureIsItsTextAndAMistake) {
    // A non-2xx reply becomes a failure holding the status line and the body. The plain path
    // records that same text as the details of a "provider:chat" mistake.
    server.reply(Reply::text(401, "bad key"));
    const ProviderAttemptResult r = attempt(provider(), false, collect);
    EXPECT_EQ(r.response, ProviderResponse::failure("Provider error (401 Unauthorized): bad key"));
    EXPECT_EQ(r.usage, std::nullopt);
    const auto book = mistakes();
    ASSERT_EQ(book.size(), 1u);
    EXPECT_EQ(book[0].scope, "provider:chat");
    EXPECT_EQ(book[0].summary, "主模型调用失败");
    EXPECT_EQ(book[0].details, "Provider error (401 Unauthorized): bad key");
}

TEST_F(ProviderAttemptTest, ToolRoundsStreamAndTrimTheAnswer) {
    // On the tool path the callback sees the raw chunk, while the result is trimmed to "done".
    // Compare the plain path above, which keeps padding.
    server.reply(Reply::sse({sse::content("\n  done  \n"), sse::usage(3, 4, 7), sse::done()}));
    const ProviderAttemptResult r = attempt(provider(), true, collect);
    EXPECT_EQ(r.response, ProviderResponse::answer("done"));
    EXPECT_EQ(r.usage, (ChatUsage{3, 4, 7}));
    EXPECT_THAT(pieces, ElementsAre("\n  done  \n"));
    // Here the system prompt goes first, followed by the task.
    const Tree messages = request_messages(0);
    EXPECT_EQ(messages[0]["role"], "system");
    EXPECT_EQ(messages[0]["content"], "SYS");
    EXPECT_EQ(messages[1]["content"], "TASK");
    // Tool time is required not to exceed the whole API time.
    EXPECT_GE(r.api_duration_ms, r.tool_duration_ms);
}

TEST_F(ProviderAttemptTest, ToolRoundsWithoutCallbackShowNothing) {
    server.reply(Reply::sse({sse::content("quiet"), sse::done()}));
    // An empty callback is accepted on the tool path too; the answer still arrives and nothing is
    // collected.
    const ProviderAttemptResult r = attempt(provider(), true, StreamCallback{});
    EXPECT_EQ(r.response, ProviderResponse::answer("quiet"));
    EXPECT_TRUE(pieces.empty());
}

TEST_F(ProviderAttemptTest, AQuestionForTheUserStopsTheRounds) {
    // With approval the tool runs and its own question ends the loop.
    server.reply(Reply::sse({sse::tool_call_start(0, "c1", "interaction.ask", R"({"question":"which?"})"),
                             sse::tool_call_start(1, "c2", "interaction.ask", R"({"question":"never"})"), sse::done()}));
    // Under Approve the first call runs, and its question ends the rounds. So the second call,
    // asking "never", is not run and no further request is sent. The answer is the fixed waiting
    // text, and pending_question holds the tool's question with pending set.
    const ProviderAttemptResult r = attempt(provider(), true, collect, ExecutionMode::Build, ApprovalPolicy::Approve);
    EXPECT_EQ(r.response, ProviderResponse::answer("需要用户回答后继续执行。"));
    ASSERT_TRUE(r.pending_question);
    EXPECT_EQ((*r.pending_question)["question"], "which?");
    EXPECT_EQ((*r.pending_question)["pending"], true);
    EXPECT_EQ(server.chat_requests().size(), 1u);
}

TEST_F(ProviderAttemptTest, TheApprovalQuestionOfAGatedToolStopsTheRounds) {
    server.reply(Reply::sse({sse::tool_call_start(0, "c1", "interaction.ask", R"({"question":"which?"})"), sse::done()}));
    // Under the default Prompt policy the gate asks before interaction.ask runs. The pending
    // question then describes the approval, with the tool name and its "execute" side-effect
    // level, not the tool's own question.
    const ProviderAttemptResult r = attempt(provider(), true, collect);
    ASSERT_TRUE(r.pending_question);
    EXPECT_EQ((*r.pending_question)["kind"], "tool_approval");
    EXPECT_EQ((*r.pending_question)["tool_name"], "interaction.ask");
    EXPECT_EQ((*r.pending_question)["side_effect_level"], "execute");
}

TEST_F(ProviderAttemptTest, TheApprovalQuestionOfAnyGatedToolStopsTheRounds) {
    // A writing tool of its own, so that the gate has something to stop.
    ToolRegistry own = ToolRegistry::builtin();
    // The spec is marked Modify with requires_approval, so under the default Prompt policy the
    // gate must stop it.
    zovane::runtime::tools::ToolSpec spec;
    spec.name = "fs.write";
    spec.parameters = json::parse_tree(R"({"type":"object"})");
    spec.side_effect_level = zovane::runtime::tools::SideEffectLevel::Modify;
    spec.requires_approval = true;
    // Stays false only if the gate stops the call before the executor runs.
    bool ran = false;
    own.register_tool(spec, std::make_shared<zovane::runtime::tools::FnToolExecutor>([&](Tree) {
                          ran = true;
                          return zovane::runtime::tools::ToolOutput::ok(Tree::object());
                      }));
    // Replaced before attempt is called, since attempt reads this member when it builds the
    // request.
    registry = std::make_shared<const ToolRegistry>(std::move(own));
    server.reply(Reply::sse({sse::tool_call_start(0, "w1", "fs.write", R"({"path":"a","content":"b"})"), sse::done()}));
    const ProviderAttemptResult r = attempt(provider(), true, collect);
    ASSERT_TRUE(r.pending_question);
    EXPECT_EQ((*r.pending_question)["tool_name"], "fs.write");
    EXPECT_EQ((*r.pending_question)["kind"], "tool_approval");
    EXPECT_FALSE(ran);
    EXPECT_EQ(server.chat_requests().size(), 1u);
}

TEST_F(ProviderAttemptTest, AFailedLoopIsItsTextAndAMistake) {
    // A failure in the tool loop clears usage and the pending question. It is recorded under its
    // own "provider:tool_chat" scope, separate from the plain chat scope.
    server.reply(Reply::text(500, "down"));
    const ProviderAttemptResult r = attempt(provider(), true, collect);
    EXPECT_EQ(r.response, ProviderResponse::failure("Provider error (500 Internal Server Error): down"));
    EXPECT_EQ(r.usage, std::nullopt);
    EXPECT_EQ(r.pending_question, std::nullopt);
    const auto book = mistakes();
    ASSERT_EQ(book.size(), 1u);
    EXPECT_EQ(book[0].scope, "provider:tool_chat");
    EXPECT_EQ(book[0].summary, "模型 tool calling 循环失败");
}

TEST_F(ProviderAttemptTest, ABlankFinalTextAfterToolsFallsBackToTheLoopsSummary) {
    // First round: the model calls a tool that is not registered. Second round: it returns only
    // spaces.
    server.reply(Reply::sse({sse::tool_call_start(0, "c1", "probe.none"), sse::done()}));
    server.reply(Reply::sse({sse::content("   "), sse::done()}));
    // Yolo mode, so the unknown tool is not held at an approval gate and its error goes back to
    // the model.
    const ProviderAttemptResult r = attempt(provider(), true, collect, ExecutionMode::Yolo);
    // The unknown tool's error is what the loop's summary shows.
    EXPECT_EQ(r.response, ProviderResponse::answer("[probe.none]\n错误: unknown tool: probe.none"));
}

}  // namespace
