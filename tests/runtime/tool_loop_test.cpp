// The tool-calling loop against the fake server, and the fallback summary of tool results.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "json/codec.hpp"
#include "json/tree.hpp"
#include "provider/client.hpp"
#include "provider/tool_loop.hpp"
#include "provider_fixture.hpp"

namespace json = zovane::platform::json;
namespace sse = zovane::test::sse;
using namespace zovane::runtime::provider;
using json::Tree;
using zovane::test::error_of;
using zovane::test::ProviderTest;
using ::testing::ElementsAre;

namespace {

// Parses JSON text into a Tree, used for tool answers and expected values.
Tree tree(std::string_view text) { return json::parse_tree(text); }

// Runs tools from a table of results; records every call.
struct Tools {
    struct Call {
        std::string name;
        Tree arguments;
    };
    // Every call, in the order the loop made it, with the arguments the loop parsed.
    std::vector<Call> calls;
    // The default answer is an object with none of the summary keys, so the fallback summary has
    // nothing to show for it.
    std::function<Tree(const std::string&, const Tree&)> answer = [](const std::string&, const Tree&) {
        return tree(R"({"ok":true})");
    };

    // The handler captures this, so the Tools object must outlive every loop run that uses it.
    ToolCallHandler executor() {
        return [this](const std::string& name, const Tree& arguments) {
            calls.push_back({name, arguments});
            return answer(name, arguments);
        };
    }
    // Just the tool names in call order, for ElementsAre checks.
    std::vector<std::string> names() const {
        std::vector<std::string> out;
        for (const auto& c : calls) out.push_back(c.name);
        return out;
    }
};

// The one tool offered in each run; its function form appears in the request bodies below.
std::vector<ToolDefinition> offered() {
    return {ToolDefinition::function_tool("fs.read", "Read a file", tree(R"({"type":"object"})"))};
}

// A round that asks for one call.
std::string call(std::uint64_t index, std::string_view id, std::string_view name, std::string_view arguments = "{}") {
    return sse::tool_call_start(index, id, name, arguments);
}

class ToolLoopTest : public ProviderTest {
protected:
    Tools tools;

    // Runs the non-streaming loop with system prompt "sys" and user message "task", which open
    // every request body.
    ToolChatOutcome run() { return client.tool_chat(provider(), "sys", "task", offered(), tools.executor()); }
};

}  // namespace

// A round with no tool call ends the loop. The text is kept untrimmed, the round's reasoning and
// usage are passed through, and one assistant message follows the system and user messages. The
// body fixes the request form: model gpt-test, the tools in function form, temperature 0.7 and
// streaming on.
TEST_F(ToolLoopTest, AnswerWithoutToolsEndsAfterOneRound) {
    server.reply(Reply::sse({sse::reasoning("easy"), sse::content("  done  "), sse::usage(3, 4, 7), sse::done()}));
    ToolChatOutcome out = run();
    EXPECT_EQ(out.final_text, "  done  ");
    EXPECT_EQ(out.reasoning_content, "easy");
    EXPECT_EQ(out.usage, (ChatUsage{3, 4, 7}));
    EXPECT_EQ(out.round_count, 1u);
    EXPECT_EQ(out.tool_call_count, 0u);
    EXPECT_EQ(out.pending_interaction, std::nullopt);
    ASSERT_EQ(out.messages.size(), 3u);
    EXPECT_EQ(out.messages[2], ChatMessage::assistant_with_reasoning("  done  ", "easy", std::nullopt));
    EXPECT_TRUE(tools.calls.empty());
    EXPECT_EQ(
        server.chat_requests().at(0).body,
        R"({"model":"gpt-test","messages":[{"role":"system","content":"sys"},{"role":"user","content":"task"}],"tools":[{"type":"function","function":{"name":"fs.read","description":"Read a file","parameters":{"type":"object"}}}],"temperature":0.7,"stream":true})");
}

// Whitespace-only text from a round without tool calls is replaced by a fixed message, saying the
// model gave no final content but the tool calls finished. A round that reports no usage or
// reasoning leaves both empty.
TEST_F(ToolLoopTest, BlankAnswerWithoutToolsGetsTheFixedText) {
    server.reply(Reply::sse({sse::content(" \n\t"), sse::done()}));
    ToolChatOutcome out = client.tool_chat(provider(), "", "task", {}, tools.executor());
    EXPECT_EQ(out.final_text, "模型未返回最终内容，但工具调用已完成。");
    EXPECT_EQ(out.usage, std::nullopt);
    EXPECT_EQ(out.reasoning_content, std::nullopt);
    // The empty system prompt and the empty tool list are still sent.
    EXPECT_EQ(server.chat_requests().at(0).body,
              R"({"model":"gpt-test","messages":[{"role":"system","content":""},{"role":"user","content":"task"}],"tools":[],"temperature":0.7,"stream":true})");
}

// The two calls' arguments arrive in pieces and are joined by index before parsing. Tool answers
// go back as compact JSON with sorted keys ("bytes" before "content"), and a thrown error goes
// back as {"error": message}; each is tagged with the call id and name. The assistant message
// carries the reasoning and the calls but no content. Usage is summed per field: 10+20, 5+5 and
// 15+25. The callback sees the reasoning after reasoning_prefix and then the answer text, but
// nothing for tool calls.
TEST_F(ToolLoopTest, ToolResultsGoBackToTheModel) {
    server.reply(Reply::sse({sse::reasoning("plan"), call(0, "c1", "fs.read", "{\"path\":"),
                             sse::tool_call_arguments(0, "\"a.txt\"}"), call(1, "c2", "web.search", R"({"q":"x"})"),
                             sse::usage(10, 5, 15), sse::done()}));
    server.reply(Reply::sse({sse::content("answer"), sse::usage(20, 5, 25), sse::done()}));
    tools.answer = [](const std::string& name, const Tree&) -> Tree {
        if (name == "web.search") throw zovane::platform::Error("network down");
        return tree(R"({"content":"hello","bytes":5})");
    };
    std::vector<std::string> shown;
    ToolChatOutcome out = client.tool_chat_streaming(provider(), "sys", "task", offered(), tools.executor(),
                                                     [&](std::string_view p) { shown.emplace_back(p); });

    EXPECT_EQ(out.final_text, "answer");
    // The answer's own reasoning: it had none, whatever earlier rounds thought.
    EXPECT_EQ(out.reasoning_content, std::nullopt);
    EXPECT_EQ(out.usage, (ChatUsage{30, 10, 40}));
    EXPECT_EQ(out.round_count, 2u);
    EXPECT_EQ(out.tool_call_count, 2u);
    EXPECT_EQ(out.messages.size(), 6u);
    EXPECT_THAT(tools.names(), ElementsAre("fs.read", "web.search"));
    EXPECT_EQ(tools.calls[0].arguments, tree(R"({"path":"a.txt"})"));
    EXPECT_THAT(shown, ElementsAre(std::string(reasoning_prefix) + "plan", "answer"));

    auto requests = server.chat_requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(
        requests[1].body,
        R"({"model":"gpt-test","messages":[{"role":"system","content":"sys"},{"role":"user","content":"task"},)"
        R"({"role":"assistant","reasoning_content":"plan","tool_calls":[{"id":"c1","type":"function","function":{"name":"fs.read","arguments":"{\"path\":\"a.txt\"}"}},{"id":"c2","type":"function","function":{"name":"web.search","arguments":"{\"q\":\"x\"}"}}]},)"
        R"({"role":"tool","content":"{\"bytes\":5,\"content\":\"hello\"}","tool_call_id":"c1","name":"fs.read"},)"
        R"({"role":"tool","content":"{\"error\":\"network down\"}","tool_call_id":"c2","name":"web.search"}],)"
        R"("tools":[{"type":"function","function":{"name":"fs.read","description":"Read a file","parameters":{"type":"object"}}}],"temperature":0.7,"stream":true})");
}

// Only the context text of a platform error is sent back, "failed to read a.txt" rather than
// "permission denied". An exception from the JSON library, thrown by at() on a missing key, is
// caught and sent back too. Neither reply ends with a done frame, yet each round still finishes.
TEST_F(ToolLoopTest, ExecutorErrorsGoBackAsErrorObjects) {
    server.reply(Reply::sse({call(0, "a", "fs.read"), call(1, "b", "fs.list")}));
    server.reply(Reply::sse({sse::content("ok")}));
    tools.answer = [](const std::string& name, const Tree& arguments) -> Tree {
        if (name == "fs.read") throw zovane::platform::Error("permission denied").context("failed to read a.txt");
        return arguments.at("path");  // escapes as a JSON library error
    };
    ToolChatOutcome out = run();
    EXPECT_EQ(*out.messages.at(3).content->text(), R"({"error":"failed to read a.txt"})");
    EXPECT_THAT(*out.messages.at(4).content->text(), ::testing::StartsWith(R"({"error":"[json.exception.out_of_range)"));
    EXPECT_EQ(out.final_text, "ok");
}

// Each call's accumulated argument text is parsed with surrounding whitespace allowed. An
// incomplete object, empty text or trailing garbage gives {}, while a valid array or string is
// passed on as is, even though it is not an object.
TEST_F(ToolLoopTest, ArgumentsThatDoNotParseBecomeAnEmptyObject) {
    const std::pair<std::string, std::string> cases[] = {
        {"{\"a\":", "{}"}, {"", "{}"}, {"{} x", "{}"}, {"[1,2]", "[1,2]"}, {" {\"a\":1}\n", "{\"a\":1}"},
        {"\"s\"", "\"s\""},
    };
    std::vector<std::string> frames;
    for (std::size_t i = 0; i < std::size(cases); ++i)
        frames.push_back(call(i, "c" + std::to_string(i), "t", cases[i].first));
    server.reply(Reply::sse(frames));
    server.reply(Reply::sse({sse::content("ok")}));
    ToolChatOutcome out = run();
    ASSERT_EQ(tools.calls.size(), std::size(cases));
    for (std::size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(json::dump(tools.calls[i].arguments), cases[i].second) << cases[i].first;
    EXPECT_EQ(out.tool_call_count, std::size(cases));
}

TEST_F(ToolLoopTest, BlankAnswerAfterToolsSummarisesTheSuccessfulCalls) {
    server.reply(Reply::sse({call(0, "a", "web.fetch"), call(1, "b", "fs.read")}));
    server.reply(Reply::sse({sse::content("   ")}));
    tools.answer = [](const std::string& name, const Tree&) -> Tree {
        if (name == "fs.read") throw zovane::platform::Error("denied");
        return tree(R"({"text":"  page text \n"})");
    };
    EXPECT_EQ(run().final_text, "[web.fetch]\npage text");
}

// The loop stops for a question from interaction.ask and for an approval question of any tool.
TEST_F(ToolLoopTest, PendingQuestionEndsTheLoop) {
    struct Case {
        std::string tool;
        std::string result;
    };
    const Case cases[] = {
        {"interaction.ask",
         R"({"answer":"","answers":[],"cancelled":false,"pending":true,"question":"Which file?","options":["a","b"]})"},
        {"fs.write",
         R"({"kind":"tool_approval","pending":true,"tool":"fs.write","question":"允许写入 a.txt 吗？"})"},
        {"interaction.ask", R"({"kind":"tool_approval","pending":true,"tool":"interaction.ask"})"},
    };
    // Each case has one reply queued and its own Tools. The first call's result stops the loop at
    // once: q2 and q3 never run, and only that call's result joins the conversation, four messages
    // in all. The result itself becomes pending_interaction, the round's reasoning is kept, and no
    // second request is made. The final text is a fixed message saying to continue after the user
    // answers.
    for (const auto& c : cases) {
        server.reply(Reply::sse({sse::reasoning("need input"), call(0, "q1", c.tool), call(1, "q2", "fs.read"),
                                 call(2, "q3", "fs.read")}));
        Tools run_tools;
        run_tools.answer = [&](const std::string&, const Tree&) { return tree(c.result); };
        ToolChatOutcome out = client.tool_chat(provider(), "sys", "task", offered(), run_tools.executor());

        EXPECT_EQ(out.final_text, "需要用户回答后继续执行。") << c.tool;
        EXPECT_EQ(out.pending_interaction, tree(c.result)) << c.tool;
        EXPECT_EQ(out.reasoning_content, "need input");
        EXPECT_EQ(out.tool_call_count, 1u);
        EXPECT_EQ(out.round_count, 1u);
        EXPECT_THAT(run_tools.names(), ElementsAre(c.tool));
        ASSERT_EQ(out.messages.size(), 4u);
        EXPECT_EQ(out.messages[3].tool_call_id, "q1");
        EXPECT_EQ(*out.messages[3].content->text(), json::dump(tree(c.result)));
        EXPECT_EQ(server.pending_replies(), 0u);
    }
}

// pending must be the boolean true. interaction.ask needs an object, and other tools also need
// kind exactly "tool_approval". An error thrown by interaction.ask does not stop the loop either:
// it goes back as an error object, the second-last message before the final answer. next walks the
// table in call order, then throws for the extra call.
TEST_F(ToolLoopTest, OtherResultsDoNotStopTheLoop) {
    const std::pair<std::string, std::string> cases[] = {
        {"interaction.ask", R"({"pending":false,"question":"?"})"},
        {"interaction.ask", R"({"pending":"true"})"},
        {"interaction.ask", R"([{"pending":true}])"},
        {"interaction.ask", R"("pending")"},
        {"fs.write", R"({"pending":true,"question":"?"})"},
        {"fs.write", R"({"pending":true,"kind":"permission"})"},
        {"fs.write", R"({"pending":1,"kind":"tool_approval"})"},
    };
    std::vector<std::string> frames;
    for (std::size_t i = 0; i < std::size(cases); ++i)
        frames.push_back(call(i, "c" + std::to_string(i), cases[i].first));
    frames.push_back(call(std::size(cases), "err", "interaction.ask"));
    server.reply(Reply::sse(frames));
    server.reply(Reply::sse({sse::content("went on")}));
    std::size_t next = 0;
    tools.answer = [&](const std::string&, const Tree&) -> Tree {
        if (next == std::size(cases)) throw zovane::platform::Error("question is required");
        return tree(cases[next++].second);
    };
    ToolChatOutcome out = run();
    EXPECT_EQ(out.final_text, "went on");
    EXPECT_EQ(out.pending_interaction, std::nullopt);
    EXPECT_EQ(out.tool_call_count, std::size(cases) + 1);
    EXPECT_EQ(out.round_count, 2u);
    EXPECT_EQ(*out.messages.at(out.messages.size() - 2).content->text(), R"({"error":"question is required"})");
}

// The second round reports no usage and adds nothing, so the sum is 1+10, 2+20 and 3+30. The two
// rounds with a call add an assistant message and a tool result each, and the last adds one
// answer, giving 2 + 3 + 2 = 7 messages.
TEST_F(ToolLoopTest, UsageIsSummedOverTheRoundsThatReportedIt) {
    server.reply(Reply::sse({call(0, "a", "t"), sse::usage(1, 2, 3)}));
    server.reply(Reply::sse({call(0, "b", "t")}));
    server.reply(Reply::sse({sse::usage(10, 20, 30), sse::content("end")}));
    ToolChatOutcome out = run();
    EXPECT_EQ(out.usage, (ChatUsage{11, 22, 33}));
    EXPECT_EQ(out.round_count, 3u);
    EXPECT_EQ(out.messages.size(), 2u + 3u + 2u);
}

// Thirteen replies are queued but only twelve requests go out, leaving one unread. Each round adds
// the assistant message and one tool result, 24 in all. The final text is the twelfth round's own
// content, even though that round asked for a tool. Round 5's reasoning, sent after its content,
// is the newest reasoning any round had.
TEST_F(ToolLoopTest, StopsAfterTwelveRounds) {
    for (int i = 1; i <= 13; ++i) {
        std::vector<std::string> frames = {sse::content("working " + std::to_string(i))};
        if (i == 5) frames.push_back(sse::reasoning("halfway"));
        frames.push_back(call(0, "c" + std::to_string(i), "t"));
        server.reply(Reply::sse(frames));
    }
    ToolChatOutcome out = run();
    EXPECT_EQ(server.chat_requests().size(), 12u);
    EXPECT_EQ(server.pending_replies(), 1u);
    EXPECT_EQ(out.round_count, 12u);
    EXPECT_EQ(out.tool_call_count, 12u);
    EXPECT_EQ(out.messages.size(), 2u + 24u);
    EXPECT_EQ(out.final_text, "working 12");
    // The newest reasoning in the conversation.
    EXPECT_EQ(out.reasoning_content, "halfway");
    EXPECT_EQ(out.pending_interaction, std::nullopt);
}

TEST_F(ToolLoopTest, TwelveRoundEndsForEachFallback) {
    // Earlier rounds say "working {n}"; only the twelfth round's own text counts.
    struct Case {
        std::optional<std::string> last_text;
        std::string result;
        std::string final_text;
    };
    // When the twelfth round has text, it is used as is, even if blank. Without it, the results
    // are summarised, here three of the twelve identical outputs. If no result has a summary key,
    // a fixed message reports the round limit of 12 and the 12 calls made.
    const Case cases[] = {
        {"working 12", R"({"text":"step"})", "working 12"},
        {"  ", R"({"text":"step"})", "  "},
        {std::nullopt, R"({"text":"step 1"})", "[t]\nstep 1\n\n[t]\nstep 1\n\n[t]\nstep 1"},
        {std::nullopt, R"({"ok":true})", "达到最大工具调用轮数 12，已执行 12 次工具调用"},
    };
    for (const auto& c : cases) {
        // Each case gets its own server so replies do not carry over, and the provider's base_url
        // is pointed at it.
        zovane::test::FakeChatServer own;
        for (int i = 1; i <= 12; ++i) {
            std::vector<std::string> frames;
            if (i < 12) frames.push_back(sse::content("working " + std::to_string(i)));
            else if (c.last_text) frames.push_back(sse::content(*c.last_text));
            frames.push_back(call(0, "c" + std::to_string(i), "t"));
            own.reply(Reply::sse(frames));
        }
        ModelProvider p = provider();
        p.base_url = own.base_url();
        Tools run_tools;
        run_tools.answer = [&](const std::string&, const Tree&) { return tree(c.result); };
        ToolChatOutcome out = client.tool_chat(p, "sys", "task", offered(), run_tools.executor());
        EXPECT_EQ(out.final_text, c.final_text) << c.result;
        EXPECT_EQ(own.chat_requests().size(), 12u);
        // No round sent reasoning, so none is reported.
        EXPECT_EQ(out.reasoning_content, std::nullopt);
    }
}

// An HTTP error in a later round ends the loop with the provider error, after the first round's
// tool ran once. An error frame inside a 200 stream is also an error, even after some content, and
// the message carries the frame's body.
TEST_F(ToolLoopTest, FailedRoundEndsTheLoopWithItsError) {
    server.reply(Reply::sse({call(0, "a", "t")}));
    server.reply(Reply::text(502, "bad gateway"));
    EXPECT_EQ(error_of([&] { run(); }), "Provider error (502 Bad Gateway): bad gateway");
    EXPECT_EQ(tools.calls.size(), 1u);

    server.reply(Reply::sse({sse::content("half"), sse::error("context too long")}));
    EXPECT_THAT(error_of([&] { run(); }), ::testing::StartsWith("Provider error (200 OK): {\"error\":"));
}

// With pending alone, only the exact name interaction.ask counts. Any other tool also needs kind
// exactly "tool_approval", case included. pending must be JSON true, so "true", false, a missing
// key or a non-object result never count.
TEST(ToolLoopPending, IsPendingQuestion) {
    struct Case {
        const char* tool;
        const char* result;
        bool pending;
    };
    const Case cases[] = {
        {"interaction.ask", R"({"pending":true})", true},
        {"interaction.ask", R"({"pending":false})", false},
        {"interaction.ask", R"({"pending":"true"})", false},
        {"interaction.ask", R"([true])", false},
        {"interaction.asks", R"({"pending":true})", false},
        {"fs.write", R"({"pending":true,"kind":"tool_approval"})", true},
        {"fs.write", R"({"pending":true,"kind":"Tool_approval"})", false},
        {"shell.exec", R"({"pending":false,"kind":"tool_approval"})", false},
        {"shell.exec", R"({"kind":"tool_approval"})", false},
    };
    for (const auto& c : cases) EXPECT_EQ(is_pending_question(c.tool, tree(c.result)), c.pending) << c.tool << c.result;
}

// Outputs without a usable key do not count; of the rest, the newest three are kept, oldest first,
// each as "[name]" and its text, joined by a blank line. Nothing usable gives no summary. Among
// final_text, text, body and content the first non-blank string wins, trimmed. Non-empty results
// show up to three entries, untrimmed, with "Untitled" and empty URL or snippet filling gaps; a
// non-object entry still takes a place. An empty results list falls through to error, shown after
// "错误: " even when empty.
TEST(ToolLoopSummary, SummarizeToolOutputs) {
    struct Case {
        const char* what;
        ToolOutputs outputs;
        std::optional<std::string> summary;
    };
    const Case cases[] = {
        {"nothing ran", {}, std::nullopt},
        {"the newest three, oldest first",
         {{"a", tree(R"({"final_text":"1"})")},
          {"b", tree(R"({"final_text":"2"})")},
          {"c", tree(R"({"final_text":"3"})")},
          {"d", tree(R"({"final_text":"4"})")},
          {"e", tree(R"({"final_text":" 5 "})")}},
         "[c]\n3\n\n[d]\n4\n\n[e]\n5"},
        {"blank text falls through to the next key",
         {{"t", tree(R"({"final_text":" \n ","text":"x","body":"y"})")}},
         "[t]\nx"},
        {"keys in order, other kinds skipped",
         {{"t", tree(R"({"content":"c","body":"b","text":5})")}},
         "[t]\nb"},
        {"empty results then error",
         {{"web.search", tree(R"({"results":[],"error":"no hits"})")}},
         "[web.search]\n错误: no hits"},
        {"empty error string is kept", {{"t", tree(R"({"error":""})")}}, "[t]\n错误: "},
        {"results, three at most, defaults",
         {{"web.search",
           tree(R"({"results":[{"title":"A","url":"http://a","snippet":"sa"},{"snippet":"sb"},5,{"title":"D"}]})")}},
         "[web.search]\n1. A\nURL: http://a\nsa\n\n2. Untitled\nURL: \nsb\n\n3. Untitled\nURL: \n"},
        {"results not trimmed", {{"w", tree(R"({"results":[{"title":" T ","snippet":" s "}]})")}},
         "[w]\n1.  T \nURL: \n s "},
        {"unmatched outputs do not count",
         {{"a", tree(R"({"text":"1"})")},
          {"b", tree(R"({"text":"2"})")},
          {"c", tree(R"({"ok":true})")},
          {"d", tree(R"("text")")},
          {"e", tree(R"({"text":"3"})")}},
         "[a]\n1\n\n[b]\n2\n\n[e]\n3"},
        {"nothing matches", {{"a", tree(R"({"ok":1})")}, {"b", tree("[1]")}}, std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(summarize_tool_outputs(c.outputs), c.summary) << c.what;
}
