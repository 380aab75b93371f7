// Server-sent-event decoding without a server: frames, events, pieces, tool-call fragments.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "json/document.hpp"
#include "json/value.hpp"
#include "provider/sse.hpp"
#include "provider_fixture.hpp"
#include "support/fake_chat_server.hpp"

namespace json = zovane::platform::json;
namespace sse = zovane::test::sse;
using namespace zovane::runtime::provider;
using zovane::kernel::model::provider::ChatMessage;
using zovane::kernel::model::provider::ChatUsage;
using zovane::kernel::model::provider::FunctionCall;
using zovane::kernel::model::provider::ToolCall;
using zovane::test::error_of;
using ::testing::ElementsAre;

namespace {

// A StreamChunk pairs text with an end flag. A piece carries text with the flag false; end_chunk
// is the empty, flagged chunk that a data: [DONE] event produces.
StreamChunk piece(std::string text) { return {std::move(text), false}; }
StreamChunk end_chunk() { return {"", true}; }
// Reasoning text reaches the chunk callback as ordinary text led by reasoning_prefix, so expected
// values are built the same way: thought("r") is the prefix followed by r.
std::string thought(std::string_view text) { return std::string(reasoning_prefix) + std::string(text); }

// Holds everything a plain stream yields: the chunks in arrival order and the usage left after the
// last frame. The defaulted == lets a whole decode be checked at once.
struct Plain {
    std::vector<StreamChunk> chunks;
    std::optional<ChatUsage> usage;
    bool operator==(const Plain&) const = default;
};

// Decodes a plain stream's body arriving in the given pieces.
Plain decode_plain(const std::vector<std::string>& pieces) {
    // Both callbacks capture out by reference, so frames write straight into the result as the
    // buffer hands them over.
    Plain out;
    StreamChunkCallback on_chunk = [&](const StreamChunk& c) { out.chunks.push_back(c); };
    // The usage returned for one frame is passed into the next call. That is how a frame with no
    // usable usage keeps the earlier one.
    FrameCallback on_frame = [&](std::string_view f) { out.usage = handle_sse_frame(f, on_chunk, out.usage); };
    SseBuffer buffer;
    for (const auto& p : pieces) buffer.feed(p, on_frame);
    // finish hands over the bytes left without a closing LF pair, such as a last event after
    // [DONE]; without this call that event would be lost.
    buffer.finish(on_frame);
    return out;
}

// Decodes one frame directly, skipping the buffer, and starts with no usage.
Plain decode_frame(std::string_view frame) {
    Plain out;
    out.usage = handle_sse_frame(frame, [&](const StreamChunk& c) { out.chunks.push_back(c); }, std::nullopt);
    return out;
}

// Holds everything a tool-call round yields: the assembled assistant message, the last usage, and
// the texts given to the text callback in arrival order.
struct Round {
    ChatMessage message;
    std::optional<ChatUsage> usage;
    std::vector<std::string> shown;
    bool operator==(const Round&) const = default;
};

Round decode_round(const std::vector<std::string>& pieces) {
    StreamRoundState state;
    Round out;
    TextCallback on_text = [&](std::string_view p) { out.shown.emplace_back(p); };
    // Each frame only updates state; the message is built once the body has ended.
    FrameCallback on_frame = [&](std::string_view f) { handle_stream_round_frame(f, state, on_text); };
    SseBuffer buffer;
    for (const auto& p : pieces) buffer.feed(p, on_frame);
    buffer.finish(on_frame);
    // Usage is copied out first because into_chat_message is then called on the moved state.
    out.usage = state.usage;
    out.message = std::move(state).into_chat_message();
    return out;
}

std::string join(const std::vector<std::string>& frames) {
    std::string out;
    for (const auto& f : frames) out += f;
    return out;
}

// The frames handed out for a body fed whole, without finishing it.
std::vector<std::string> frames_of(std::string_view body) {
    // finish is not called, so bytes after the last LF pair stay buffered and are left out; the
    // result shows what feed alone releases.
    std::vector<std::string> frames;
    SseBuffer buffer;
    buffer.feed(body, [&](std::string_view f) { frames.emplace_back(f); });
    return frames;
}

}  // namespace

// find_sse_frame_end returns the index of the first LF of the first LF LF pair, or nothing. A CR
// between two LFs hides the pair, so CRLF CRLF never ends a frame. A CR before the pair does not:
// in data: x followed by CR LF LF, the CR is at 7 and the pair starts at 8.
TEST(SseFrames, FrameEndIsTheFirstLfLfPair) {
    struct Case {
        std::string bytes;
        std::optional<std::size_t> end;
    };
    const Case cases[] = {
        {"", std::nullopt},         {"\n", std::nullopt},         {"\n\n", 0},
        {"a\n\nb\n\n", 1},          {"ab\n\n\n", 2},              {"a\r\n\r\nb", std::nullopt},
        {"a\r\r", std::nullopt},    {"a\n\r\n", std::nullopt},    {"data: x\r\n\n", 8},
    };
    for (const auto& c : cases) EXPECT_EQ(find_sse_frame_end(c.bytes), c.end) << c.bytes;
}

// Each data: line is a separate event, decoded in order; other fields and comment lines are
// skipped. [DONE] must match exactly, so a trailing blank, or a CR left on a frame's last line,
// means no marker, while a CR before an LF is stripped first. The blank after data: is required,
// but extra blanks before the JSON still parse.
TEST(SseFrames, EventsOfOneFrame) {
    // These are usage-only events with different totals, so each case shows which usage its frame
    // ends with.
    const std::string u1 = R"({"choices":[],"usage":{"prompt_tokens":1,"completion_tokens":2,"total_tokens":3}})";
    const std::string u2 = R"({"choices":[],"usage":{"prompt_tokens":4,"completion_tokens":5,"total_tokens":9}})";
    struct Case {
        const char* what;
        std::string frame;
        Plain expected;
    };
    // An end chunk does not stop later events, and a usage stays until another readable one
    // replaces it. Content parts yield only objects with a string text, and content is reported
    // before reasoning whatever the key order. Only the first choice is read. Shapes that don't
    // fit give nothing instead of failing.
    const Case cases[] = {
        {"content then done", "data: {\"choices\":[{\"delta\":{\"content\":\"Hi\"}}]}\ndata: [DONE]",
         {{piece("Hi"), end_chunk()}, std::nullopt}},
        {"event after done", "data: [DONE]\ndata: {\"choices\":[{\"delta\":{\"content\":\"late\"}}]}",
         {{end_chunk(), piece("late")}, std::nullopt}},
        {"done with a blank after it is not the marker", "data: [DONE] ", {}},
        {"done with a CR kept on the frame's last line", "data: [DONE]\r", {}},
        {"CR before LF is removed", "data: [DONE]\r\ndata: [DONE]\r", {{end_chunk()}, std::nullopt}},
        {"no blank after the colon", "data:{\"choices\":[{\"delta\":{\"content\":\"x\"}}]}", {}},
        {"two blanks", "data:  {\"choices\":[{\"delta\":{\"content\":\"x\"}}]}", {{piece("x")}, std::nullopt}},
        {"other fields and comments skipped",
         "event: message\nid: 7\n: keep-alive\n\ndata: {\"choices\":[{\"delta\":{\"content\":\"y\"}}]}",
         {{piece("y")}, std::nullopt}},
        {"an object split over two lines is two bad events",
         "data: {\"choices\":[{\"delta\":\ndata: {\"content\":\"x\"}}]}", {}},
        {"usage kept over a null usage", "data: " + u1 + "\ndata: {\"usage\":null}", {{}, ChatUsage{1, 2, 3}}},
        {"usage kept over an unreadable usage", "data: " + u1 + "\ndata: {\"usage\":{\"prompt_tokens\":-1}}",
         {{}, ChatUsage{1, 2, 3}}},
        {"the last usage wins", "data: " + u1 + "\ndata: " + u2, {{}, ChatUsage{4, 5, 9}}},
        {"content parts", R"(data: {"choices":[{"delta":{"content":[{"type":"text","text":"a"},{"type":"x"},"s",{"text":"b"}]}}]})",
         {{piece("a"), piece("b")}, std::nullopt}},
        {"content before reasoning", R"(data: {"choices":[{"delta":{"reasoning_content":"r","content":"c"}}]})",
         {{piece("c"), piece(thought("r"))}, std::nullopt}},
        {"every reasoning piece has its prefix",
         "data: {\"choices\":[{\"delta\":{\"reasoning_content\":\"A\"}}]}\ndata: "
         "{\"choices\":[{\"delta\":{\"reasoning_content\":\"B\"}}]}",
         {{piece(thought("A")), piece(thought("B"))}, std::nullopt}},
        {"empty content gives nothing", R"(data: {"choices":[{"delta":{"content":"","reasoning_content":""}}]})", {}},
        {"only the first choice", R"(data: {"choices":[{"delta":{}},{"delta":{"content":"second"}}]})", {}},
        {"odd shapes", "data: []\ndata: 5\ndata: {\"choices\":{}}\ndata: {\"choices\":[7]}\ndata: "
                       "{\"choices\":[{\"delta\":\"x\"}]}\ndata: {\"choices\":[{\"delta\":{\"content\":5}}]}",
         {}},
        {"a repeated key keeps its last value", R"(data: {"choices":[{"delta":{"content":"a","content":"b"}}]})",
         {{piece("b")}, std::nullopt}},
        {"a null error is no error", R"(data: {"error":null,"choices":[{"delta":{"content":"ok"}}]})",
         {{piece("ok")}, std::nullopt}},
    };
    // decode_frame starts every case with no usage, so a case's usage can come only from its own
    // frame.
    for (const auto& c : cases) EXPECT_EQ(decode_frame(c.frame), c.expected) << c.what;
}

// Events before the error in the same frame still reach the callback. The error event then throws
// StreamErrorEvent; its message puts the Provider error (200 OK) prefix before the raw payload,
// and payload() returns that JSON unchanged.
TEST(SseFrames, AnErrorEventFailsTheStreamAfterWhatCameBefore) {
    const std::string error = R"({"error":{"message":"overloaded","type":"server_error"}})";
    std::vector<StreamChunk> chunks;
    try {
        handle_sse_frame("data: {\"choices\":[{\"delta\":{\"content\":\"par\"}}]}\ndata: " + error,
                         [&](const StreamChunk& c) { chunks.push_back(c); }, std::nullopt);
        ADD_FAILURE() << "error event passed";
    } catch (const StreamErrorEvent& e) {
        EXPECT_EQ(std::string(e.what()), "Provider error (200 OK): " + error);
        EXPECT_EQ(e.payload(), error);
    }
    // The piece decoded before the error survives the throw.
    EXPECT_THAT(chunks, ElementsAre(piece("par")));

    // The round handler fails with the same message form, and an error given as a plain string
    // also counts.
    StreamRoundState state;
    EXPECT_EQ(error_of([&] { handle_stream_round_frame(R"(data: {"error":"quota exceeded"})", state, discard_text()); }),
              R"(Provider error (200 OK): {"error":"quota exceeded"})");
}

// append_tool_call_delta merges one streamed tool-call element into PartialToolCalls, a map from
// index to {id, type, name, arguments}.
TEST(SseToolCalls, FragmentsMergeByIndex) {
    struct Case {
        const char* what;
        std::vector<std::string> elements;
        PartialToolCalls expected;
    };
    // Arguments are appended, so {"pa followed by th":1} gives {"path":1}. An id is replaced, even
    // by an empty string, while null and values of other kinds change nothing. An element whose
    // index is missing, or is not a non-negative integer that fits in 64 bits, goes to the index
    // equal to the number of calls held. With only index 1 held that index is 1, so the element
    // merges into it; the five odd indexes land at 0 to 4. A null element opens an empty call
    // there.
    const Case cases[] = {
        {"arguments joined",
         {R"({"index":0,"id":"c1","type":"function","function":{"name":"fs.read","arguments":"{\"pa"}})",
          R"({"index":0,"function":{"arguments":"th\":1}"}})"},
         {{0, {"c1", "function", "fs.read", "{\"path\":1}"}}}},
        {"no index opens the next call", {R"({"index":0,"id":"a"})", R"({"id":"b"})"},
         {{0, {"a", "", "", ""}}, {1, {"b", "", "", ""}}}},
        {"no index with only index 1 held merges into it", {R"({"index":1,"id":"a"})", R"({"id":"b"})"},
         {{1, {"b", "", "", ""}}}},
        {"empty id replaces, null id keeps", {R"({"index":0,"id":"a"})", R"({"index":0,"id":""})",
                                              R"({"index":0,"id":"b"})", R"({"index":0,"id":null})"},
         {{0, {"b", "", "", ""}}}},
        {"null element adds an empty call", {R"({"index":0,"id":"a"})", "null"},
         {{0, {"a", "", "", ""}}, {1, {}}}},
        {"odd indexes fall back to the count",
         {R"({"index":-1,"id":"n"})", R"({"index":1.0,"id":"f"})", R"({"index":"0","id":"s"})",
          R"({"index":1e1,"id":"e"})", R"({"index":18446744073709551616,"id":"big"})"},
         {{0, {"n", "", "", ""}}, {1, {"f", "", "", ""}}, {2, {"s", "", "", ""}}, {3, {"e", "", "", ""}},
          {4, {"big", "", "", ""}}}},
        {"largest index", {R"({"index":18446744073709551615,"id":"max"})"},
         {{18446744073709551615ull, {"max", "", "", ""}}}},
        {"values of other kinds change nothing",
         {R"({"index":0,"id":"a","type":"function","function":{"name":"n","arguments":"x"}})",
          R"({"index":0,"id":5,"type":null,"function":{"name":[],"arguments":{}}})", R"({"index":0,"function":"f"})"},
         {{0, {"a", "function", "n", "x"}}}},
    };
    for (const auto& c : cases) {
        PartialToolCalls calls;
        for (const auto& e : c.elements) {
            // Each element is parsed into its own document; calls is the only state carried from
            // one element to the next.
            json::Document doc = json::Document::parse(e);
            append_tool_call_delta(json::Value(doc, 0, json::Source::Text), calls);
        }
        EXPECT_EQ(calls, c.expected) << c.what;
    }
}

// into_chat_message turns the finished state into an assistant message. An untouched state gives
// no content, reasoning or calls, and content is not trimmed, so two blanks stay two blanks.
TEST(SseToolCalls, RoundMessage) {
    StreamRoundState empty;
    EXPECT_EQ(std::move(empty).into_chat_message(), ChatMessage::assistant_with_reasoning(std::nullopt, std::nullopt, std::nullopt));

    StreamRoundState blank;
    blank.content = "  ";
    EXPECT_EQ(*std::move(blank).into_chat_message().content->text(), "  ");

    // Calls inserted as 2, 0, 1 come out ordered by index. An empty type becomes function, a given
    // one is kept, and arguments are passed on without any JSON check. With no content set, the
    // message has none.
    StreamRoundState state;
    state.reasoning = "why";
    state.tool_calls[2] = {"c2", "", "b", "{}"};
    state.tool_calls[0] = {"c0", "custom", "a", "not json"};
    state.tool_calls[1] = {"c1", "", "", ""};
    ChatMessage m = std::move(state).into_chat_message();
    EXPECT_EQ(m.role, "assistant");
    EXPECT_FALSE(m.content);
    EXPECT_EQ(m.reasoning_content, "why");
    EXPECT_EQ(m.tool_calls, (std::vector<ToolCall>{{"c0", "custom", {"a", "not json"}},
                                                    {"c1", "function", {"", ""}},
                                                    {"c2", "function", {"b", "{}"}}}));
}

// Reasoning pieces join into one string: "think " plus "more" gives "think more". Calls opened out
// of index order come back by index, and the arguments for index 2 join across frames. Only
// reasoning, with its prefix, and content reach the text callback, in arrival order; tool-call
// fragments do not.
TEST(SseToolCalls, RoundCollectsTextReasoningAndCallsAcrossFrames) {
    Round r = decode_round({
        sse::reasoning("think "),
        sse::reasoning("more"),
        sse::content("Let me look."),
        sse::tool_call_start(2, "call_b", "fs.list", "{\"pa"),
        sse::tool_call_start(0, "call_a", "fs.read", ""),
        sse::tool_call_arguments(2, "th\":\".\"}"),
        sse::tool_call_arguments(0, "{}"),
        sse::finish("tool_calls"),
        sse::usage(10, 20, 30),
        sse::done(),
    });
    EXPECT_EQ(*r.message.content->text(), "Let me look.");
    EXPECT_EQ(r.message.reasoning_content, "think more");
    EXPECT_EQ(r.message.tool_calls, (std::vector<ToolCall>{{"call_a", "function", {"fs.read", "{}"}},
                                                            {"call_b", "function", {"fs.list", "{\"path\":\".\"}"}}}));
    EXPECT_EQ(r.usage, (ChatUsage{10, 20, 30}));
    EXPECT_THAT(r.shown, ElementsAre(thought("think "), thought("more"), "Let me look."));
}

// However the body is cut into pieces, the same frames come out and decode to the same result.
TEST(SseBuffering, AnySplitGivesTheSameResult) {
    // The body mixes multi-byte text, a frame closed by CRLF then LF, a comment-only frame, and an
    // event after [DONE] with no closing LF pair, which only finish delivers.
    const std::string plain_body = join({
        sse::reasoning("先想一想"), sse::content("Hé"), "data: {\"choices\":[{\"delta\":{\"content\":\"llo 🌍\"}}]}\r\n\n",
        ": comment\n\n", sse::usage(3, 4, 7), sse::done(), "data: {\"choices\":[{\"delta\":{\"content\":\"!\"}}]}",
    });
    // The result of feeding the body in one piece is the reference that every split is compared
    // with.
    const Plain whole = decode_plain({plain_body});
    ASSERT_EQ(whole.chunks, (std::vector<StreamChunk>{piece(thought("先想一想")), piece("Hé"), piece("llo 🌍"),
                                                       end_chunk(), piece("!")}));
    ASSERT_EQ(whole.usage, (ChatUsage{3, 4, 7}));

    const std::string round_body = join({
        sse::content("分析"), sse::tool_call_start(0, "c", "fs.read", "{\"path\":\"a"),
        sse::tool_call_arguments(0, "é.txt\"}"), sse::usage(1, 1, 2), sse::done(),
    });
    const Round round_whole = decode_round({round_body});
    ASSERT_EQ(round_whole.message.tool_calls->at(0).function.arguments, "{\"path\":\"aé.txt\"}");

    // One-byte pieces cut through every multi-byte character and every LF pair.
    std::vector<std::string> bytes_plain;
    for (char c : plain_body) bytes_plain.emplace_back(1, c);
    EXPECT_EQ(decode_plain(bytes_plain), whole);
    std::vector<std::string> bytes_round;
    for (char c : round_body) bytes_round.emplace_back(1, c);
    EXPECT_EQ(decode_round(bytes_round), round_whole);

    // This covers every two-piece cut, plus three-piece cuts whose second cut steps by 7, which
    // keeps the number of decodes near n squared over 7. ASSERT stops at the first bad three-piece
    // split.
    for (std::size_t i = 0; i <= plain_body.size(); ++i) {
        EXPECT_EQ(decode_plain({plain_body.substr(0, i), plain_body.substr(i)}), whole) << "cut at " << i;
        for (std::size_t j = i; j <= plain_body.size(); j += 7)
            ASSERT_EQ(decode_plain({plain_body.substr(0, i), plain_body.substr(i, j - i), plain_body.substr(j)}), whole)
                << "cut at " << i << " and " << j;
    }
    for (std::size_t i = 0; i <= round_body.size(); ++i)
        EXPECT_EQ(decode_round({round_body.substr(0, i), round_body.substr(i)}), round_whole) << "cut at " << i;
}

// CRLF CRLF is not a frame end, so feed alone releases no frame. finish then hands over the rest,
// whose data lines still decode, with CRs stripped, into both pieces and the end chunk.
TEST(SseBuffering, CrLfSeparatedEventsWaitForTheEndOfTheBody) {
    const std::string body =
        "data: {\"choices\":[{\"delta\":{\"content\":\"a\"}}]}\r\n\r\ndata: {\"choices\":[{\"delta\":{\"content\":\"b\"}}]}"
        "\r\n\r\ndata: [DONE]\r\n\r\n";
    EXPECT_TRUE(frames_of(body).empty());
    EXPECT_EQ(decode_plain({body}).chunks, (std::vector<StreamChunk>{piece("a"), piece("b"), end_chunk()}));
}

// finish drops a rest that is only whitespace and hands over an unterminated rest unchanged,
// trailing LF included. An LF pair at the very start yields an empty frame, so four LFs give two
// empty frames.
TEST(SseBuffering, RestOfTheBody) {
    std::vector<std::string> finished;
    SseBuffer buffer;
    FrameCallback collect = [&](std::string_view f) { finished.emplace_back(f); };
    buffer.feed("data: x\n\n\n \t\r\f", collect);
    buffer.finish(collect);
    EXPECT_EQ(finished, (std::vector<std::string>{"data: x"}));

    finished.clear();
    SseBuffer unterminated;
    unterminated.feed("data: y\n\ndata: z\n", collect);
    unterminated.finish(collect);
    EXPECT_EQ(finished, (std::vector<std::string>{"data: y", "data: z\n"}));

    finished.clear();
    SseBuffer empty_frames;
    empty_frames.feed("\n\n\n\ndata: w\n\n", collect);
    empty_frames.finish(collect);
    EXPECT_EQ(finished, (std::vector<std::string>{"", "", "data: w"}));
}

// UTF-8 is checked per frame when the frame is released, not per fed piece, and the reported index
// counts from the start of that frame.
TEST(SseBuffering, AFrameThatIsNotUtf8FailsWithTheOffset) {
    std::vector<std::string> frames;
    FrameCallback collect = [&](std::string_view f) { frames.emplace_back(f); };
    SseBuffer buffer;
    // A character cut between two pieces is whole once its frame is.
    buffer.feed("data: \xE4\xBD", collect);
    // This piece completes the first frame and starts a second that holds a bad byte; it stays
    // buffered until that frame closes.
    buffer.feed("\xA0\n\n: x\xFFy\n", collect);
    EXPECT_EQ(frames, (std::vector<std::string>{"data: \xE4\xBD\xA0"}));
    // The closing LF releases the second frame, whose bad byte sits at offset 3 after the colon,
    // blank and x, so feed itself throws.
    EXPECT_EQ(error_of([&] { buffer.feed("\n", collect); }), "invalid utf-8 sequence of 1 bytes from index 3");

    struct Case {
        std::string body;
        std::string message;
    };
    // The rest handed over by finish is checked the same way. A sequence cut off by the end of the
    // body is reported as incomplete; other bad sequences are invalid, with the length the checker
    // rejected.
    const Case cases[] = {
        {"data: \xE4\xBD", "incomplete utf-8 byte sequence from index 6"},
        {"ab\xE4\xBDz", "invalid utf-8 sequence of 2 bytes from index 2"},
        {"\xED\xA0\x80", "invalid utf-8 sequence of 1 bytes from index 0"},
        {"\xC0\x80", "invalid utf-8 sequence of 1 bytes from index 0"},
        {"ok\xF4\x90\x80\x80", "invalid utf-8 sequence of 1 bytes from index 2"},
        {"ok\xF0\x9F\x98", "incomplete utf-8 byte sequence from index 2"},
    };
    for (const auto& c : cases) {
        SseBuffer rest;
        rest.feed(c.body, collect);
        EXPECT_EQ(error_of([&] { rest.finish(collect); }), c.message) << c.body;
    }
}
