// Streamed calls against the fake server: pieces as they arrive, rounds, errors and silence.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "http.hpp"
#include "provider/client.hpp"
#include "provider_fixture.hpp"

namespace http = zovane::platform::http;
namespace sse = zovane::test::sse;
using namespace zovane::runtime::provider;
using zovane::kernel::model::provider::ToolCall;
using zovane::test::error_of;
using zovane::test::Gate;
using zovane::test::ProviderTest;
using ::testing::ElementsAre;

namespace {

// Reasoning pieces reach callbacks and joined text with reasoning_prefix in front; this builds
// that expected form.
std::string thought(std::string_view text) { return std::string(reasoning_prefix) + std::string(text); }

std::vector<ChatMessage> ask() { return {ChatMessage::user("q")}; }

}  // namespace

// Content and reasoning pieces are handed out in arrival order, followed by one empty chunk
// flagged as the end when the finish event arrives. Usage comes from the later usage event. The
// request goes out with stream true.
TEST_F(ProviderTest, PlainStreamHandsEveryPieceAndEndChunk) {
    server.reply(Reply::sse({sse::content("Hel"), sse::reasoning("hmm"), sse::content("lo"), sse::finish(),
                             sse::usage(4, 2, 6), sse::done()}));
    std::vector<StreamChunk> chunks;
    auto usage = client.stream_chat_with_callback(provider(), ask(), [&](const StreamChunk& c) { chunks.push_back(c); });
    EXPECT_THAT(chunks, ElementsAre(StreamChunk{"Hel", false}, StreamChunk{thought("hmm"), false},
                                    StreamChunk{"lo", false}, StreamChunk{"", true}));
    EXPECT_EQ(usage, (ChatUsage{4, 2, 6}));
    EXPECT_EQ(server.chat_requests().at(0).body,
              R"({"model":"gpt-test","messages":[{"role":"user","content":"q"}],"temperature":0.7,"stream":true})");
}

// The joined text interleaves prefixed reasoning and content as they arrived. The "!" sent after
// the done event is still shown and joined. With no usage event, usage is nullopt.
TEST_F(ProviderTest, StreamedSimpleChatJoinsThePiecesAsTheyArrived) {
    server.reply(Reply::sse({sse::reasoning("想"), sse::content("a"), sse::reasoning("b"), sse::content("c"),
                             sse::done(), sse::content("!")}));
    std::vector<std::string> shown;
    TextReply reply =
        client.simple_chat_streaming_with_usage(provider(), "q", [&](std::string_view p) { shown.emplace_back(p); });
    EXPECT_EQ(reply.text, thought("想") + "a" + thought("b") + "c!");
    EXPECT_EQ(reply.usage, std::nullopt);
    EXPECT_THAT(shown, ElementsAre(thought("想"), "a", thought("b"), "c", "!"));
}

TEST_F(ProviderTest, BodyEndsAreDecoded) {
    // The last event without a blank line after it still counts; an empty body gives nothing.
    server.reply(Reply::sse({sse::content("a"), "data: {\"choices\":[{\"delta\":{\"content\":\"b\"}}]}"}));
    EXPECT_EQ(client.simple_chat_streaming_with_usage(provider(), "q", discard_text()).text, "ab");
    // An event-stream reply with no events at all.
    server.reply(Reply::sse({}));
    TextReply empty = client.simple_chat_streaming_with_usage(provider(), "q", discard_text());
    EXPECT_EQ(empty.text, "");
    EXPECT_EQ(empty.usage, std::nullopt);
}

TEST_F(ProviderTest, PiecesAreHandedOutBeforeTheBodyEnds) {
    // The rest of the reply is held back until the client has shown the first piece.
    Gate gate;
    // The server writes "second" only after gate.open(), which runs inside the callback. So
    // "second" can arrive only if "first" was handed out while the body was still open.
    server.reply(Reply::sse({sse::content("first")}).wait(gate).write(sse::content("second")).write(sse::done()));
    std::vector<std::string> shown;
    client.simple_chat_streaming_with_usage(provider(), "q", [&](std::string_view p) {
        shown.emplace_back(p);
        if (p == "first") gate.open();
    });
    EXPECT_THAT(shown, ElementsAre("first", "second"));
}

// The same frames are sent once whole and once in one-byte writes. The rounds must match, even
// with multibyte characters cut apart and tool-call arguments spread over two events.
TEST_F(ProviderTest, RoundCutAtEveryByteGivesTheSameMessage) {
    const std::vector<std::string> frames = {
        sse::reasoning("看看文件"),
        sse::content("Reading…"),
        sse::tool_call_start(0, "call_1", "fs.read", "{\"path\":"),
        sse::tool_call_arguments(0, "\"src/主.cpp\"}"),
        sse::tool_call_start(1, "call_2", "git.diff", ""),
        sse::finish("tool_calls"),
        sse::usage(7, 8, 15),
        sse::done(),
    };
    auto tools = std::vector{ToolDefinition::function_tool("fs.read", "Read", zovane::platform::json::Tree::object())};
    server.reply(Reply::sse(frames));
    // The round becomes one assistant message: content, reasoning, and tool calls gathered by
    // index, with arguments concatenated across events. A call started with empty arguments keeps
    // "".
    RoundReply whole = client.stream_round_with_callback(provider(), ask(), tools, discard_text());
    server.reply(Reply::sse(frames).split(1));
    std::vector<std::string> shown;
    RoundReply bytewise =
        client.stream_round_with_callback(provider(), ask(), tools, [&](std::string_view p) { shown.emplace_back(p); });

    EXPECT_EQ(bytewise.message, whole.message);
    EXPECT_EQ(bytewise.usage, whole.usage);
    EXPECT_EQ(whole.message, ChatMessage::assistant_with_reasoning(
                                 "Reading…", "看看文件",
                                 std::vector<ToolCall>{{"call_1", "function", {"fs.read", "{\"path\":\"src/主.cpp\"}"}},
                                                       {"call_2", "function", {"git.diff", ""}}}));
    EXPECT_EQ(whole.usage, (ChatUsage{7, 8, 15}));
    // Only reasoning and content reach the callback; tool-call deltas do not.
    EXPECT_THAT(shown, ElementsAre(thought("看看文件"), "Reading…"));
    // Tools come before temperature in the body, and an empty object schema is sent as
    // "parameters":{}.
    EXPECT_EQ(
        server.chat_requests().at(0).body,
        R"({"model":"gpt-test","messages":[{"role":"user","content":"q"}],"tools":[{"type":"function","function":{"name":"fs.read","description":"Read","parameters":{}}}],"temperature":0.7,"stream":true})");
}

// A failure status ends the call before any event is read, whether the body is a JSON error or an
// event stream. So the callback never runs.
TEST_F(ProviderTest, FailureStatusOfAStreamCallsNoCallback) {
    server.reply(Reply::error(429, "rate limited", "rate_limit"));
    // Both replies are queued up front and taken in order by the two calls below.
    server.reply(Reply::stream(500, "text/event-stream", {sse::content("x")}));
    int calls = 0;
    auto count = [&](std::string_view) { ++calls; };
    EXPECT_EQ(error_of([&] { client.simple_chat_streaming_with_usage(provider(), "q", count); }),
              R"(Provider error (429 Too Many Requests): {"error":{"code":null,"message":"rate limited","type":"rate_limit"}})");
    // The 500 body is an event, yet it is quoted raw in the message, not parsed.
    EXPECT_EQ(error_of([&] { client.stream_round_with_callback(provider(), ask(), {}, count); }),
              "Provider error (500 Internal Server Error): " + sse::content("x"));
    EXPECT_EQ(calls, 0);
}

// A provider that fails mid-answer says so in an event under the success status.
TEST_F(ProviderTest, ErrorEventFailsTheStreamInsteadOfAnEmptyAnswer) {
    const std::string event = sse::error("upstream overloaded");
    // Dropping the 6-character "data: " prefix and the 2-character blank line that ends the event
    // leaves the JSON payload, which the error message quotes.
    const std::string payload = event.substr(6, event.size() - 8);
    // Events after the error event are never handed out, and the error carries the reply's own
    // success status line.
    const std::vector<std::string> frames = {sse::content("par"), event, sse::content("never"), sse::done()};

    server.reply(Reply::sse(frames));
    std::vector<std::string> shown;
    EXPECT_EQ(error_of([&] {
                  client.simple_chat_streaming_with_usage(provider(), "q",
                                                          [&](std::string_view p) { shown.emplace_back(p); });
              }),
              "Provider error (200 OK): " + payload);
    EXPECT_THAT(shown, ElementsAre("par"));

    server.reply(Reply::sse({event}));
    EXPECT_EQ(error_of([&] { client.stream_round_with_callback(provider(), ask(), {}, discard_text()); }),
              "Provider error (200 OK): " + payload);

    // An error event as the body's unterminated end, under another success status.
    server.reply(Reply::stream(201, "text/event-stream", {sse::content("a"), event.substr(0, event.size() - 2)}));
    // The error event still counts as the body's unterminated end, and the message shows 201's
    // reason phrase.
    EXPECT_EQ(error_of([&] { client.stream_chat_with_callback(provider(), ask(), [](const StreamChunk&) {}); }),
              "Provider error (201 Created): " + payload);
}

// Only a gap longer than the idle bound fails a call; total time is not bounded.
TEST_F(ProviderTest, SilenceEndsAStreamButASteadyTrickleDoesNot) {
    // A half-second idle bound makes each stall fail quickly.
    ProviderClient quick{{.connect = std::chrono::seconds(2), .idle = std::chrono::milliseconds(500)}};
    auto expect_timeout = [&](const char* what, auto&& f) {
        try {
            f();
            ADD_FAILURE() << what << ": no time-out";
        } catch (const http::TransportError& e) {
            EXPECT_EQ(e.failure(), http::Failure::Timeout) << what << ": " << e.what();
        }
    };

    // stall() keeps the connection open and silent after the first event. The piece already
    // received is still handed out before the time-out.
    server.reply(Reply::sse({sse::content("a")}).stall());
    std::vector<std::string> shown;
    expect_timeout("stalled body", [&] {
        quick.simple_chat_streaming_with_usage(provider(), "q", [&](std::string_view p) { shown.emplace_back(p); });
    });
    EXPECT_THAT(shown, ElementsAre("a"));

    // stall_head holds back even the response head. Both the streaming and the plain call end in a
    // time-out.
    server.reply(Reply::sse({sse::content("a")}).stall_head());
    expect_timeout("no reply", [&] { quick.simple_chat_streaming_with_usage(provider(), "q", discard_text()); });
    server.reply(Reply::completion("late").stall_head());
    expect_timeout("no plain reply", [&] { quick.simple_chat(provider(), "q"); });

    // Twenty pieces, each well inside the bound, together twice as long as it.
    std::string body;
    for (int i = 0; i < 10; ++i) body += sse::content(std::to_string(i));
    body += sse::done();
    // Writes of body.size()/20+1 bytes each split the body into at most 20 writes. At 50 ms apart,
    // each gap is a tenth of the 500 ms bound.
    server.reply(Reply::sse({}).drip(body, body.size() / 20 + 1, std::chrono::milliseconds(50)));
    EXPECT_EQ(quick.simple_chat_streaming_with_usage(provider(), "q", discard_text()).text, "0123456789");
}

// A dropped connection is a Transfer failure, raised after the pieces before it were shown.
TEST_F(ProviderTest, BrokenStreamFailsAfterWhatArrived) {
    server.reply(Reply::sse({sse::content("a")}).disconnect());
    std::vector<std::string> shown;
    try {
        client.simple_chat_streaming_with_usage(provider(), "q", [&](std::string_view p) { shown.emplace_back(p); });
        ADD_FAILURE() << "broken stream passed";
    } catch (const http::TransportError& e) {
        EXPECT_EQ(e.failure(), http::Failure::Transfer) << e.what();
    }
    EXPECT_THAT(shown, ElementsAre("a"));

    // An event whose data is not valid UTF-8 fails the call with the decoder's message. The piece
    // before it is handed out and the one after it is not. Index 6 is where the bad byte sits,
    // after the 6-byte "data: ".
    server.reply(Reply::sse({sse::content("ok"), "data: \xFF\n\n", sse::content("later")}));
    shown.clear();
    EXPECT_EQ(error_of([&] {
                  client.simple_chat_streaming_with_usage(provider(), "q",
                                                          [&](std::string_view p) { shown.emplace_back(p); });
              }),
              "invalid utf-8 sequence of 1 bytes from index 6");
    EXPECT_THAT(shown, ElementsAre("ok"));
}
