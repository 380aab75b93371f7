#pragma once
// A local OpenAI-compatible chat server for tests. It listens on 127.0.0.1 on a free port,
// answers from a script and records every request it gets.
//
//   FakeChatServer server;
//   server.reply(Reply::sse({sse::content("Hel"), sse::content("lo"), sse::done()}));
//   ... point the client at server.base_url() ...
//   EXPECT_EQ(server.requests().at(0).header("Authorization"), "Bearer k");
//
// Replies to POST {base}/chat/completions are taken from a queue, one per request; when it is
// empty the server answers 500 with an error object naming the request, so a test that sends
// more than it scripted fails plainly. Other paths can be scripted the same way (reply_at) or
// answered by a function (handle). GET {base}/models lists the models given to set_models.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace zovane::test {

using std::chrono::milliseconds;

// A point a scripted reply waits at until the test opens it (or the server stops), so that a
// test can tell what a client saw before the rest of a reply was sent.
class Gate {
public:
    Gate();
    void open();
    bool is_open() const;

    struct State;
    std::shared_ptr<State> state;
};

struct Usage {
    std::uint32_t prompt_tokens = 0;
    std::uint32_t completion_tokens = 0;
    std::uint32_t total_tokens = 0;
};

struct RecordedRequest {
    std::string method;
    // Percent-decoded path, without the query.
    std::string path;
    // The query as sent (still encoded), without the "?".
    std::string query;
    // The request target as sent.
    std::string target;
    // As received, in the server's order (sorted by name, case-insensitively).
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    // The client's port: the same for requests that shared a connection.
    int remote_port = 0;

    // The first header called `name`, matched case-insensitively.
    std::optional<std::string> header(std::string_view name) const;
    std::size_t header_count(std::string_view name) const;
};

class FakeChatServer {
public:
    struct Step {
        enum class Kind { Write, Pause, Wait, Stall, Disconnect };
        Kind kind = Kind::Write;
        std::string bytes;
        milliseconds pause{0};
        Gate gate;
    };

    struct Reply {
        int status = 200;
        std::string content_type = "application/json";
        std::vector<std::pair<std::string, std::string>> headers;
        // Chunked transfer encoding; otherwise the body is sent with its Content-Length.
        bool chunked = false;
        // Run before the status line and headers are sent (pauses, waits, a stall).
        std::vector<Step> head_steps;
        // The body, step by step: each write is sent as it is, at once.
        std::vector<Step> steps;

        static Reply json(int status, std::string body);
        static Reply text(int status, std::string body, std::string content_type = "text/plain; charset=utf-8");
        // An OpenAI-style error object: {"error":{"code":..,"message":..,"type":..}}.
        static Reply error(int status, std::string_view message, std::string_view type = "invalid_request_error");
        // A whole chat completion whose first choice answers `content`.
        static Reply completion(std::string_view content, std::optional<Usage> usage = std::nullopt);
        // A 200 event stream; each chunk is written as it is (frames may be cut at any byte).
        static Reply sse(std::vector<std::string> chunks = {});
        // Any status, streamed with chunked encoding.
        static Reply stream(int status, std::string content_type, std::vector<std::string> chunks = {});
        static Reply redirect(int status, std::string location);

        Reply& header(std::string name, std::string value);
        Reply& write(std::string bytes);
        // Sends `bytes` in pieces of `piece` bytes with `gap` between them: slow but steady.
        Reply& drip(std::string_view bytes, std::size_t piece, milliseconds gap);
        // Cuts every write into pieces of at most `piece` bytes.
        Reply& split(std::size_t piece);
        Reply& pause(milliseconds duration);
        Reply& wait(const Gate& gate);
        // Sends nothing more until the server stops.
        Reply& stall();
        // Drops the connection where it stands (the body stays short of its length).
        Reply& disconnect();
        // Holds the status line and headers back.
        Reply& delay_head(milliseconds duration);
        Reply& wait_head(const Gate& gate);
        Reply& stall_head();
    };

    using Handler = std::function<Reply(const RecordedRequest&)>;

    struct Options {
        // The path under which /chat/completions and /models are served.
        std::string base_path = "/v1";
        // HTTPS with a freshly made self-signed certificate, which no client trusts.
        bool tls = false;
        // Keeps connections open between requests. The server then waits up to a second for an
        // idle connection when it stops; without it every reply closes its connection.
        bool keep_alive = false;
    };

    FakeChatServer();
    explicit FakeChatServer(Options options);
    ~FakeChatServer();
    FakeChatServer(const FakeChatServer&) = delete;
    FakeChatServer& operator=(const FakeChatServer&) = delete;

    int port() const;
    // "http://127.0.0.1:{port}" (https with tls).
    std::string url() const;
    // url() followed by the base path: what a provider's base URL is set to.
    std::string base_url() const;
    std::string chat_path() const;

    // Queues the reply to the next chat completion request.
    FakeChatServer& reply(Reply reply);
    // Queues the reply to the next request for `path` (any method).
    FakeChatServer& reply_at(std::string path, Reply reply);
    // Answers every request for `path` for which nothing is queued.
    FakeChatServer& handle(std::string path, Handler handler);
    FakeChatServer& set_models(std::vector<std::string> models);

    std::vector<RecordedRequest> requests() const;
    // The requests for the chat completion path only.
    std::vector<RecordedRequest> chat_requests() const;
    std::size_t request_count() const;
    // Replies still queued, all paths together.
    std::size_t pending_replies() const;

    // Stops listening and ends every open reply (stalled ones included); called by the destructor.
    void stop();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// Server-sent-event frames of a streamed chat completion, each ending in the blank line.
namespace sse {

// "data: {payload}\n\n".
std::string frame(std::string_view payload);
// "data: [DONE]\n\n".
std::string done();
// A chunk whose first choice carries `delta_json` (a JSON object text) as its delta.
std::string delta(std::string_view delta_json);
std::string content(std::string_view text);
std::string reasoning(std::string_view text);
// The first fragment of a tool call: index, id, type "function", name and the arguments' start.
std::string tool_call_start(std::uint64_t index, std::string_view id, std::string_view name,
                            std::string_view arguments = "");
// A later fragment: more of the arguments of the call at `index`.
std::string tool_call_arguments(std::uint64_t index, std::string_view arguments);
// The chunk that ends a choice, with an empty delta.
std::string finish(std::string_view reason = "stop");
// A chunk with no choices and the usage.
std::string usage(std::uint32_t prompt_tokens, std::uint32_t completion_tokens, std::uint32_t total_tokens);
// An error object sent as an event: {"error":{"message":..,"type":..}}.
std::string error(std::string_view message, std::string_view type = "server_error");
// Every frame, cut into pieces of `piece` bytes.
std::vector<std::string> split(const std::vector<std::string>& frames, std::size_t piece);

}  // namespace sse

}  // namespace zovane::test
