// Plain (whole-body) calls: status rule, decoding, text and usage extraction, transport errors.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "http.hpp"
#include "json/tree.hpp"
#include "provider/client.hpp"
#include "provider_fixture.hpp"

namespace json = zovane::platform::json;
namespace http = zovane::platform::http;
using namespace zovane::runtime::provider;
using zovane::kernel::model::provider::MessagePart;
using zovane::test::error_of;
using zovane::test::FakeChatServer;
using zovane::test::ProviderTest;
using ::testing::HasSubstr;

namespace {

// Builds a minimal chat completion with one choice at index 0 whose message is the given JSON.
// `extra` is spliced after the choices array, so it must start with a comma. For example, `message
// {"content":"x"}` with extra `,"usage":{...}` gives
// `{"id":"c","model":"fake","choices":[{"index":0,"message":{"content":"x"}}],"usage":{...}}`. The
// doubled braces are literal braces to fmt.
std::string completion_with(std::string_view message_json, std::string_view extra = "") {
    return fmt::format(R"({{"id":"c","model":"fake","choices":[{{"index":0,"message":{}}}]{}}})", message_json, extra);
}

}  // namespace

// Every status outside 2xx fails with "Provider error (<code> <reason>): <body>". The body is
// quoted as text, never parsed, even when it is JSON.
TEST_F(ProviderTest, StatusOutside2xxIsAProviderErrorWithTheBody) {
    struct Case {
        int status;
        std::string body;
        std::string message;
    };
    const std::string err = R"({"error":{"message":"bad key"}})";
    // The cases cover 3xx, 4xx and 5xx, an empty body, and 599, which has no standard reason
    // phrase. The last case's body has an invalid UTF-8 byte, which comes back as the three-byte
    // replacement character instead of failing the call.
    const Case cases[] = {
        {401, err, "Provider error (401 Unauthorized): " + err},
        {404, "no such model", "Provider error (404 Not Found): no such model"},
        {429, "slow down", "Provider error (429 Too Many Requests): slow down"},
        {500, "", "Provider error (500 Internal Server Error): "},
        {503, "busy", "Provider error (503 Service Unavailable): busy"},
        {300, "choose", "Provider error (300 Multiple Choices): choose"},
        {599, "odd", "Provider error (599 <unknown status code>): odd"},
        {400, "bad \xFF byte", "Provider error (400 Bad Request): bad \xEF\xBF\xBD byte"},
    };
    for (const auto& c : cases) {
        // One reply is queued per case, and the simple_chat call below takes it.
        server.reply(Reply::text(c.status, c.body));
        EXPECT_EQ(error_of([&] { client.simple_chat(provider(), "q"); }), c.message) << c.status;
    }
}

// Checks both ends of the success range and one value between them; each status decodes the body
// normally.
TEST_F(ProviderTest, Status200And299AreSuccess) {
    for (int status : {200, 201, 299}) {
        server.reply(Reply::json(status, completion_with(R"({"role":"assistant","content":"fine"})")));
        EXPECT_EQ(client.simple_chat(provider(), "q"), "fine") << status;
    }
}

// Under a success status, a body that is not a well-formed chat response throws a platform Error
// with the fixed message. Its chain has exactly two links, and the root cause names the parse
// problem.
TEST_F(ProviderTest, BodyThatIsNoChatResponseIsADecodingError) {
    struct Case {
        std::string body;
        std::string cause;
    };
    // The cases are: valid JSON followed by stray text, an empty body, a missing `model`, `model`
    // given twice, and `choices` as an object where an array is required.
    const Case cases[] = {
        {completion_with(R"({"role":"assistant","content":"x"})") + " x", "trailing characters"},
        {"", "EOF while parsing a value"},
        {R"({"choices":[]})", "missing field `model`"},
        {R"({"model":"a","model":"b","choices":[]})", "duplicate field `model`"},
        {R"({"model":"a","choices":{}})", "invalid type"},
    };
    for (const auto& c : cases) {
        server.reply(Reply::json(200, c.body));
        // chat() is called with a ready request so that decoding of the whole ChatResponse is
        // tested, not text extraction.
        ChatRequest request = build_request(provider(), {ChatMessage::user("q")}, std::nullopt, false);
        try {
            client.chat(provider(), request);
            ADD_FAILURE() << "decoded " << c.body;
        } catch (const zovane::platform::Error& e) {
            EXPECT_STREQ(e.what(), "error decoding response body");
            // ASSERT ends this case before root_cause() is read if the chain has another shape.
            ASSERT_EQ(e.chain().size(), 2u);
            EXPECT_THAT(e.root_cause(), HasSubstr(c.cause)) << c.body;
        }
    }
}

// chat() returns the decoded response whole, and an unknown top-level field ("extra") does not
// fail decoding. The caller's request is sent exactly as built.
TEST_F(ProviderTest, ChatReturnsTheWholeReplyAndTakesAnyRequest) {
    server.reply(Reply::json(200, completion_with(R"({"role":"assistant","content":"a"})",
                                                  R"(,"usage":{"prompt_tokens":1,"completion_tokens":2,"total_tokens":3},"extra":1)")));
    // The request names its own model and temperature. The body check below shows these, not
    // provider()'s "gpt-test", reach the wire.
    ChatRequest request{.model = "init-model", .messages = {ChatMessage::user("q")}, .temperature = 0.2f};
    ChatResponse response = client.chat(provider(), request);
    EXPECT_EQ(response.model, "fake");
    ASSERT_EQ(response.choices.size(), 1u);
    // Usage fields map in order: prompt, completion, total.
    EXPECT_EQ(response.usage, (ChatUsage{1, 2, 3}));
    EXPECT_EQ(server.chat_requests().at(0).body,
              R"({"model":"init-model","messages":[{"role":"user","content":"q"}],"temperature":0.2,"stream":false})");
}

// simple_chat_with_usage returns the first choice's content verbatim, with surrounding blanks
// kept, together with usage when the body has it.
TEST_F(ProviderTest, PlainTextCallsTakeTheFirstChoiceText) {
    struct Case {
        const char* what;
        std::string body;
        std::string text;
        std::optional<ChatUsage> usage;
    };
    const std::string usage = R"(,"usage":{"prompt_tokens":5,"completion_tokens":7,"total_tokens":12})";
    // Content given as an array of parts, or missing beside tool calls, yields "" rather than an
    // error. With two choices, the first in array order wins even though its index is 1.
    const Case cases[] = {
        {"text with usage", completion_with(R"({"role":"assistant","content":"  hello  "})", usage), "  hello  ",
         ChatUsage{5, 7, 12}},
        {"no usage", completion_with(R"({"role":"assistant","content":"x"})"), "x", std::nullopt},
        {"parts", completion_with(R"({"role":"assistant","content":[{"type":"text","text":"p"}]})", usage), "",
         ChatUsage{5, 7, 12}},
        {"tool calls only",
         completion_with(
             R"({"role":"assistant","tool_calls":[{"id":"1","type":"function","function":{"name":"f","arguments":"{}"}}]})"),
         "", std::nullopt},
        {"first choice only",
         R"({"model":"m","choices":[{"index":1,"message":{"role":"assistant","content":"first"}},{"index":0,"message":{"role":"assistant","content":"second"}}]})",
         "first", std::nullopt},
    };
    for (const auto& c : cases) {
        server.reply(Reply::json(200, c.body));
        TextReply reply = client.simple_chat_with_usage(provider(), "q");
        EXPECT_EQ(reply.text, c.text) << c.what;
        EXPECT_EQ(reply.usage, c.usage) << c.what;
    }
    // Every case sends the same body built from provider(): its model, temperature 0.7 and stream
    // false.
    EXPECT_EQ(server.chat_requests().at(0).body,
              R"({"model":"gpt-test","messages":[{"role":"user","content":"q"}],"temperature":0.7,"stream":false})");
}

// An empty choices array is an error even when usage is present, so usage is never returned
// without text.
TEST_F(ProviderTest, NoChoicesIsNoResponseEvenWithUsage) {
    server.reply(Reply::json(
        200, R"({"model":"m","choices":[],"usage":{"prompt_tokens":1,"completion_tokens":0,"total_tokens":1}})"));
    EXPECT_EQ(error_of([&] { client.simple_chat_with_usage(provider(), "q"); }), "No response from provider");
}

// The caller's multimodal parts go into the request unchanged: the text part, then the image_url
// part, in order.
TEST_F(ProviderTest, MessagesCallSendsTheCallersConversation) {
    // Reply::completion builds the whole body; usage is given as prompt, completion, total.
    server.reply(Reply::completion("a red square", zovane::test::Usage{10, 3, 13}));
    std::vector<ChatMessage> messages = {ChatMessage::user_parts(
        {MessagePart::text("What is this?"), MessagePart::image_url("data:image/png;base64,AAAA")})};
    TextReply reply = client.simple_chat_messages_with_usage(provider(), messages);
    EXPECT_EQ(reply.text, "a red square");
    EXPECT_EQ(reply.usage, (ChatUsage{10, 3, 13}));
    EXPECT_EQ(
        server.chat_requests().at(0).body,
        R"({"model":"gpt-test","messages":[{"role":"user","content":[{"type":"text","text":"What is this?"},{"type":"image_url","image_url":{"url":"data:image/png;base64,AAAA"}}]}],"temperature":0.7,"stream":false})");
}

// Transport failures surface as http::TransportError with their own failure kind and a single-link
// chain, not wrapped as provider errors.
TEST_F(ProviderTest, TransportFailuresComeFromTheHttpClientUnchanged) {
    ModelProvider custom = provider();
    // A Custom kind without a base URL resolves to the bare path "/chat/completions". The HTTP
    // client rejects it as InvalidUrl before sending, so the fake server counts no request.
    custom.kind = ProviderKind::Custom("corp");
    custom.base_url.reset();
    try {
        client.simple_chat(custom, "q");
        ADD_FAILURE() << "sent to a relative URL";
    } catch (const http::TransportError& e) {
        EXPECT_EQ(e.failure(), http::Failure::InvalidUrl);
        EXPECT_EQ(e.chain().size(), 1u);
    }
    EXPECT_EQ(server.request_count(), 0u);

    ModelProvider gone = provider();
    {
        // The inner server is destroyed when this block ends. Its URL stays in `gone` but nothing
        // listens on that port any more, so the call fails at connect.
        FakeChatServer closed;
        gone.base_url = closed.base_url();
    }
    try {
        client.simple_chat(gone, "q");
        ADD_FAILURE() << "reached a closed port";
    } catch (const http::TransportError& e) {
        EXPECT_EQ(e.failure(), http::Failure::Connect);
    }
}

// The base URL is joined to "/chat/completions" without normalising, so a trailing slash yields
// "//" in the path. The fake server answers only at that exact target.
TEST_F(ProviderTest, TrailingSlashInTheBaseUrlIsSentAsADoubledSlash) {
    server.reply_at("/v1//chat/completions", Reply::completion("ok"));
    ModelProvider p = provider();
    p.base_url = server.base_url() + "/";
    EXPECT_EQ(client.simple_chat(p, "q"), "ok");
    EXPECT_EQ(server.requests().at(0).target, "/v1//chat/completions");
}
