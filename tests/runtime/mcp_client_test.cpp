// The MCP client against a local fake server: the wire format, sessions, both reply forms and
// every kind of failure.
#include "mcp/client.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "http.hpp"
#include "support/fake_mcp_server.hpp"
#include "web_fixture.hpp"

namespace mcp = zovane::runtime::mcp;
namespace http = zovane::platform::http;
using zovane::test::FakeMcpServer;
using zovane::test::thrown_by;
using Reply = zovane::test::FakeChatServer::Reply;
using Tree = zovane::platform::json::Tree;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

namespace {

// Sessions outlive a single call, so they are cleared both before and after each test. That way no
// session from another test is reused and session counts start from the fake's first.
class McpClientTest : public zovane::test::WebToolTest {
protected:
    McpClientTest() { mcp::forget_sessions(); }
    ~McpClientTest() override { mcp::forget_sessions(); }

    // The three fields are type, url and enabled.
    static mcp::McpServerConfig server_at(const std::string& url) { return {"remote", url, true}; }
};

}  // namespace

// A tool list and then a call on the same server must share one initialize handshake.
TEST_F(McpClientTest, OneSessionPerServerWithItsHeaders) {
    FakeMcpServer fake;
    fake.tools(Tree::array({FakeMcpServer::tool("search", "Finds things")}));
    const auto server = server_at(fake.url());

    auto tools = mcp::list_tools(server);
    ASSERT_EQ(tools.size(), 1u);
    EXPECT_EQ(tools[0].name, "search");
    EXPECT_EQ(tools[0].description, "Finds things");
    EXPECT_EQ(tools[0].input_schema, (Tree{{"type", "object"}}));
    mcp::McpToolCallResult r = mcp::call_tool(server, "search", Tree{{"q", "x"}});
    EXPECT_FALSE(r.is_error);
    EXPECT_EQ(r.content, FakeMcpServer::text_result("search {\"q\":\"x\"}")["content"]);

    EXPECT_THAT(fake.methods(), ElementsAre("initialize", "notifications/initialized", "tools/list", "tools/call"));
    EXPECT_EQ(fake.sessions_opened(), 1u);
    auto requests = fake.requests();
    // Request ids count up from 1 across the session. The initialized notification carries no id.
    EXPECT_EQ(requests[0].body,
              R"({"id":1,"jsonrpc":"2.0","method":"initialize","params":{"capabilities":{},)"
              R"("clientInfo":{"name":"zovane","version":"0.1.28"},"protocolVersion":"2025-06-18"}})");
    EXPECT_EQ(requests[1].body, R"({"jsonrpc":"2.0","method":"notifications/initialized"})");
    EXPECT_EQ(requests[2].body, R"({"id":2,"jsonrpc":"2.0","method":"tools/list"})");
    EXPECT_EQ(requests[3].body, R"({"id":3,"jsonrpc":"2.0","method":"tools/call","params":{"arguments":{"q":"x"},"name":"search"}})");
    // Every request is a JSON POST that accepts either a JSON or an event-stream reply, and names
    // its method in a header.
    for (const auto& req : requests) {
        EXPECT_EQ(req.method, "POST");
        EXPECT_EQ(req.header("Content-Type"), "application/json");
        EXPECT_EQ(req.header("Accept"), "application/json, text/event-stream");
        EXPECT_TRUE(req.header("Mcp-Method"));
    }
    EXPECT_EQ(requests[0].header("Mcp-Method"), "initialize");
    // Only initialize goes without a session id. Every later request carries the id the server
    // assigned, along with the protocol version.
    EXPECT_FALSE(requests[0].header("Mcp-Session-Id"));
    for (std::size_t i = 1; i < requests.size(); ++i) {
        EXPECT_EQ(requests[i].header("Mcp-Session-Id"), "fake-session-1");
        EXPECT_EQ(requests[i].header("MCP-Protocol-Version"), "2025-06-18");
    }
}

// Event-stream replies must be read with both "\n" and "\r\n" line ends. Sessions are cleared each
// round so every fake gets its own handshake.
TEST_F(McpClientTest, RepliesAsEventStreams) {
    for (bool crlf : {false, true}) {
        mcp::forget_sessions();
        FakeMcpServer fake({.event_stream = true, .crlf = crlf, .protocol_version = "2025-03-26"});
        fake.tools(Tree::array({FakeMcpServer::tool("a"), FakeMcpServer::tool("b")}));
        auto tools = mcp::list_tools(server_at(fake.url()));
        ASSERT_EQ(tools.size(), 2u) << crlf;
        EXPECT_EQ(tools[1].name, "b");
        // The server's version is what later requests name.
        EXPECT_EQ(fake.requests().back().header("MCP-Protocol-Version"), "2025-03-26");
    }
}

TEST_F(McpClientTest, InspectionReportsTheServer) {
    FakeMcpServer fake({.protocol_version = "2024-11-05", .name = "Fake", .version = "1.2.3", .instructions = "be nice"});
    mcp::McpInspection i = mcp::inspect_server(server_at(fake.url()));
    EXPECT_EQ(i.protocol_version, "2024-11-05");
    EXPECT_EQ(i.server_name, "Fake");
    EXPECT_EQ(i.server_version, "1.2.3");
    EXPECT_EQ(i.instructions, "be nice");
    // A probe always asks afresh; its session serves what follows.
    mcp::inspect_server(server_at(fake.url()));
    mcp::list_tools(server_at(fake.url()));
    EXPECT_EQ(fake.sessions_opened(), 2u);
    EXPECT_EQ(fake.requests().back().header("Mcp-Session-Id"), "fake-session-2");
}

// After the server forgets the session, call_tool starts a new handshake and retries the call
// once. The methods log shows the retried tools/call after the second initialize.
TEST_F(McpClientTest, ADroppedSessionIsSetUpAgainOnce) {
    FakeMcpServer fake;
    const auto server = server_at(fake.url());
    mcp::list_tools(server);
    fake.drop_sessions();
    EXPECT_FALSE(mcp::call_tool(server, "t", Tree::object()).is_error);
    EXPECT_EQ(fake.sessions_opened(), 2u);
    EXPECT_THAT(fake.methods(), ElementsAre("initialize", "notifications/initialized", "tools/list", "tools/call",
                                            "initialize", "notifications/initialized", "tools/call"));
}

// When the server assigns no session, no request may invent one.
TEST_F(McpClientTest, ServersWithoutSessionsGetNoSessionHeader) {
    FakeMcpServer fake({.sessions = false});
    mcp::list_tools(server_at(fake.url()));
    for (const auto& req : fake.requests()) EXPECT_FALSE(req.header("Mcp-Session-Id"));
}

// For the same JSON-RPC error, list_tools throws while call_tool returns an error result. That
// result holds one text item with the same message.
TEST_F(McpClientTest, ErrorsAreErrorsNeverEmptySuccesses) {
    FakeMcpServer fake;
    const auto server = server_at(fake.url());
    fake.rpc_error("tools/list", -32601, "Method not found");
    EXPECT_EQ(thrown_by([&] { mcp::list_tools(server); }), "MCP error -32601: Method not found");

    fake.rpc_error("tools/call", -32602, "Invalid params: message is required");
    mcp::McpToolCallResult r = mcp::call_tool(server, "echo", Tree::object());
    EXPECT_TRUE(r.is_error);
    EXPECT_EQ(r.content, Tree::array({Tree{{"text", "MCP error -32602: Invalid params: message is required"}, {"type", "text"}}}));

    struct Case {
        Reply reply;
        std::string message;
    };
    // A non-JSON error body is used as is, and an empty one falls back to the status reason
    // phrase. A JSON-RPC error inside the body takes precedence over the HTTP status, and it
    // counts even under status 200.
    const Case cases[] = {
        {Reply::text(500, "<html>boom</html>", "text/html"), "MCP error 500: <html>boom</html>"},
        {Reply::text(503, "", "text/plain"), "MCP error 503: Service Unavailable"},
        {Reply::json(500, R"({"jsonrpc":"2.0","id":3,"error":{"code":-32603,"message":"Internal error"}})"),
         "MCP error -32603: Internal error"},
        {Reply::json(200, R"({"jsonrpc":"2.0","id":3,"error":{"code":1,"message":"bad"}})"), "MCP error 1: bad"},
    };
    // Each operation here makes one request and uses up the queued reply, so the reply is queued
    // again before call_tool.
    for (const Case& c : cases) {
        fake.once(c.reply);
        EXPECT_EQ(thrown_by([&] { mcp::list_tools(server); }), c.message);
        fake.once(c.reply);
        auto call = mcp::call_tool(server, "echo", Tree::object());
        EXPECT_TRUE(call.is_error);
        EXPECT_EQ(call.content[0]["text"], c.message);
    }

    // Three more replies are errors: one that is not JSON, one with neither result nor error, and
    // a stream holding only a notification (no id).
    fake.once(Reply::text(200, "not json", "application/json"));
    EXPECT_THAT(thrown_by([&] { mcp::list_tools(server); }), HasSubstr("error decoding MCP reply"));
    fake.once(Reply::json(200, R"({"jsonrpc":"2.0","id":9})"));
    EXPECT_EQ(thrown_by([&] { mcp::list_tools(server); }), "MCP reply has neither a result nor an error");
    fake.once(Reply::stream(200, "text/event-stream", {"event: message\ndata: {\"jsonrpc\":\"2.0\",\"method\":\"x\"}\n\n"}));
    EXPECT_EQ(thrown_by([&] { mcp::list_tools(server); }), "MCP reply held no response");
}

// The 401 comes during the handshake and is reported as the operation's own error. A failed
// handshake is not kept, so the third call succeeds.
TEST_F(McpClientTest, AFailedInitializeIsTheOperationsError) {
    FakeMcpServer fake;
    fake.once(Reply::json(401, R"({"error":"unauthorized"})"));
    EXPECT_EQ(thrown_by([&] { mcp::list_tools(server_at(fake.url())); }), "MCP error 401: {\"error\":\"unauthorized\"}");
    fake.once(Reply::json(401, R"({"error":"unauthorized"})"));
    EXPECT_TRUE(mcp::call_tool(server_at(fake.url()), "t", Tree::object()).is_error);
    // The next operation sets up its session afresh.
    EXPECT_NO_THROW(mcp::list_tools(server_at(fake.url())));
}

// A non-string name reads as "" and an entry that is not an object gives an empty tool. A missing
// schema becomes an empty object, while a non-object schema is kept as given. A tools value that
// is not an array yields no tools at all.
TEST_F(McpClientTest, ToolListsAndCallResultsAreReadLeniently) {
    FakeMcpServer fake;
    const auto server = server_at(fake.url());
    fake.tools(Tree::array({Tree{{"name", 7}, {"title", "T"}}, Tree{{"name", "arr"}, {"inputSchema", Tree::array({1})}}, 3}));
    auto tools = mcp::list_tools(server);
    ASSERT_EQ(tools.size(), 3u);
    EXPECT_EQ(tools[0].name, "");
    EXPECT_EQ(tools[0].title, "T");
    EXPECT_EQ(tools[0].input_schema, Tree::object());
    EXPECT_EQ(tools[1].input_schema, Tree::array({1}));
    EXPECT_EQ(tools[2].name, "");
    EXPECT_EQ(tools[2].description, std::nullopt);

    fake.tools(Tree{{"not", "a list"}});
    EXPECT_TRUE(mcp::list_tools(server).empty());

    struct Case {
        Tree result;
        Tree content;
        bool is_error;
    };
    // Only boolean true sets is_error; "true" and 1 do not. When content is absent, the whole
    // result is returned as the content. An explicit null content stays null.
    const Case cases[] = {
        {Tree{{"isError", true}}, Tree{{"isError", true}}, true},
        {Tree{{"content", nullptr}, {"isError", "true"}}, nullptr, false},
        {Tree{{"content", "plain"}, {"isError", 1}}, "plain", false},
        {Tree{{"content", Tree::array()}, {"isError", false}}, Tree::array(), false},
    };
    for (const Case& c : cases) {
        fake.on_call([&](const std::string&, const Tree&) { return c.result; });
        auto r = mcp::call_tool(server, "t", Tree::array({1, 2}));
        EXPECT_EQ(r.content, c.content) << c.result.dump();
        EXPECT_EQ(r.is_error, c.is_error) << c.result.dump();
    }
    // The arguments are forwarded unchanged, even when they are an array.
    Tree last = zovane::platform::json::parse_tree(fake.requests().back().body);
    EXPECT_EQ(last["params"]["arguments"], Tree::array({1, 2}));
}

// The port comes from a server that has already been destroyed, so nothing answers there.
// Transport failures throw from call_tool too, rather than becoming an error result.
TEST_F(McpClientTest, TransportFailuresThrow) {
    int port;
    {
        FakeMcpServer gone;
        port = std::stoi(gone.url().substr(gone.url().rfind(':') + 1));
    }
    const auto down = server_at("http://127.0.0.1:" + std::to_string(port) + "/mcp");
    EXPECT_THROW(mcp::list_tools(down), http::TransportError);
    EXPECT_THROW(mcp::call_tool(down, "t", Tree::object()), http::TransportError);
    EXPECT_EQ(thrown_by([&] { mcp::list_tools(server_at("127.0.0.1/mcp")); }), "invalid URL: not an absolute URL");

    FakeMcpServer slow;
    // The reply's head is held back, so the 500 ms limits must end the call with a Timeout
    // failure.
    slow.once(Reply::json(200, "{}").stall_head());
    try {
        mcp::list_tools(server_at(slow.url()), {std::chrono::milliseconds(500), std::chrono::milliseconds(500)});
        ADD_FAILURE() << "no time-out";
    } catch (const http::TransportError& e) {
        EXPECT_EQ(e.failure(), http::Failure::Timeout) << e.what();
    }
}

// A host off the allow list is refused before any request is sent.
TEST_F(McpClientTest, TheHostAllowListApplies) {
    FakeMcpServer fake;
    allow_hosts({"mcp.example.test"});
    EXPECT_EQ(thrown_by([&] { mcp::list_tools(server_at(fake.url())); }), "network access blocked by sandbox policy");
    EXPECT_TRUE(fake.requests().empty());
    allow_hosts({"127.0.0.1"});
    EXPECT_NO_THROW(mcp::list_tools(server_at(fake.url())));
}
