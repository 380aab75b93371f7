#pragma once
// A local MCP server speaking JSON-RPC over Streamable HTTP on 127.0.0.1: sessions with
// Mcp-Session-Id, replies as JSON or as an event stream, scripted tools, JSON-RPC errors and
// raw HTTP replies, and a log of every request.
//
//   FakeMcpServer mcp;
//   mcp.tools(Tree::array({FakeMcpServer::tool("echo")}));
//   mcp.on_call([](const std::string& name, const Tree& args) { return FakeMcpServer::text_result("hi"); });
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "json/tree.hpp"
#include "support/fake_chat_server.hpp"

namespace zovane::test {

class FakeMcpServer {
public:
    using Tree = platform::json::Tree;
    using Reply = FakeChatServer::Reply;
    using CallHandler = std::function<Tree(const std::string& name, const Tree& arguments)>;

    struct Options {
        // Hands out a session id on "initialize" and refuses requests without a known one.
        bool sessions = true;
        // Replies as an event stream (a notification event first) rather than as JSON.
        bool event_stream = false;
        // Ends the lines of the event stream with CR LF.
        bool crlf = false;
        std::string protocol_version = "2025-06-18";
        std::string name = "Fake";
        std::string version = "1.2.3";
        std::optional<std::string> instructions;
        // Holds every reply back this long before its status line: a slow server.
        std::chrono::milliseconds reply_delay{0};
    };

    FakeMcpServer() : FakeMcpServer(Options{}) {}
    explicit FakeMcpServer(Options options);
    FakeMcpServer(const FakeMcpServer&) = delete;
    FakeMcpServer& operator=(const FakeMcpServer&) = delete;

    // "http://127.0.0.1:{port}/mcp"
    std::string url() const;

    // {"name": name, "description"?, "inputSchema": {"type": "object"}}
    static Tree tool(std::string_view name, std::optional<std::string_view> description = std::nullopt);
    // {"content": [{"type": "text", "text": text}]}
    static Tree text_result(std::string_view text);

    // The "tools" member of the tools/list result.
    FakeMcpServer& tools(Tree tools);
    // The result of tools/call; without one the call echoes its name and arguments.
    FakeMcpServer& on_call(CallHandler handler);
    // Answers every request of `method` with this JSON-RPC error.
    FakeMcpServer& rpc_error(std::string method, int code, std::string message);
    // The next request (any method) gets `reply` as it is.
    FakeMcpServer& once(Reply reply);
    // Forgets every session, as a restarted server would: their ids now get 404.
    void drop_sessions();

    std::vector<RecordedRequest> requests() const { return server_.requests(); }
    // The JSON-RPC method of each request, in order ("" when the body was not JSON-RPC).
    std::vector<std::string> methods() const;
    std::size_t sessions_opened() const;

private:
    Reply serve(const RecordedRequest& request);
    Reply message_reply(const Tree& message) const;

    Options options_;
    mutable std::mutex mutex_;
    Tree tools_ = Tree::array();
    CallHandler on_call_;
    std::map<std::string, std::pair<int, std::string>> errors_;
    std::vector<std::string> live_sessions_;
    std::size_t opened_ = 0;
    // Last, so that it stops (and no handler runs) before the state above goes.
    FakeChatServer server_{FakeChatServer::Options{.base_path = ""}};
};

}  // namespace zovane::test
