/*
 * Answers JSON-RPC posts to "/mcp" on an underlying FakeChatServer. The constructor registers a
 * handler that parses each body, checks the session and dispatches by method to initialize,
 * tools/list, tools/call or a scripted error. The setters change tools_, on_call_, errors_ and
 * live_sessions_ under mutex_. serve holds the same lock while it reads them, so a test may
 * reconfigure while requests arrive. Every answer built here goes through message_reply. once
 * instead hands a raw reply to the underlying server's reply_at, and methods() parses the bodies
 * that server recorded.
 */
#include "support/fake_mcp_server.hpp"

#include <algorithm>

#include <fmt/format.h>

namespace zovane::test {

using Tree = platform::json::Tree;
using Reply = FakeChatServer::Reply;

namespace {

// The success envelope repeats the request's id unchanged, whether it is a number, a string or
// null.
Tree response(const Tree& id, Tree result) { return Tree{{"id", id}, {"jsonrpc", "2.0"}, {"result", std::move(result)}}; }

// Called with a null id for parse errors, where no id could be read.
Tree error_response(const Tree& id, int code, std::string message) {
    return Tree{{"error", {{"code", code}, {"message", std::move(message)}}}, {"id", id}, {"jsonrpc", "2.0"}};
}

}  // namespace

FakeMcpServer::FakeMcpServer(Options options) : options_(std::move(options)) {
    server_.handle("/mcp", [this](const RecordedRequest& r) {
        Reply reply = serve(r);
        // The delay is added after serve returns, so error replies and 202 answers are held back
        // too.
        if (options_.reply_delay.count() > 0) reply.delay_head(options_.reply_delay);
        return reply;
    });
}

std::string FakeMcpServer::url() const { return server_.url() + "/mcp"; }

Tree FakeMcpServer::tool(std::string_view name, std::optional<std::string_view> description) {
    Tree t = {{"inputSchema", {{"type", "object"}}}, {"name", std::string(name)}};
    if (description) t["description"] = std::string(*description);
    return t;
}

Tree FakeMcpServer::text_result(std::string_view text) {
    return Tree{{"content", Tree::array({Tree{{"text", std::string(text)}, {"type", "text"}}})}};
}

FakeMcpServer& FakeMcpServer::tools(Tree tools) {
    std::lock_guard lock(mutex_);
    tools_ = std::move(tools);
    return *this;
}

FakeMcpServer& FakeMcpServer::on_call(CallHandler handler) {
    std::lock_guard lock(mutex_);
    on_call_ = std::move(handler);
    return *this;
}

FakeMcpServer& FakeMcpServer::rpc_error(std::string method, int code, std::string message) {
    std::lock_guard lock(mutex_);
    errors_[std::move(method)] = {code, std::move(message)};
    return *this;
}

FakeMcpServer& FakeMcpServer::once(Reply reply) {
    // Touches only server_, so mutex_ is not taken.
    server_.reply_at("/mcp", std::move(reply));
    return *this;
}

void FakeMcpServer::drop_sessions() {
    std::lock_guard lock(mutex_);
    live_sessions_.clear();
}

// Each recorded body gives one entry, "" when it does not parse or has no "method", so indexes
// match requests().
std::vector<std::string> FakeMcpServer::methods() const {
    std::vector<std::string> out;
    for (const auto& r : server_.requests()) {
        try {
            Tree body = platform::json::parse_tree(r.body);
            out.push_back(body.value("method", ""));
        } catch (const std::exception&) {
            out.emplace_back();
        }
    }
    return out;
}

std::size_t FakeMcpServer::sessions_opened() const {
    std::lock_guard lock(mutex_);
    return opened_;
}

Reply FakeMcpServer::message_reply(const Tree& message) const {
    // The stream has a comment line, a notifications/message event and then the reply as an event
    // with id 1. A blank line ends each event; with crlf false it begins ": comment\nevent:
    // message\ndata: ".
    if (!options_.event_stream) return Reply::json(200, platform::json::dump(message));
    const char* nl = options_.crlf ? "\r\n" : "\n";
    Tree note = {{"jsonrpc", "2.0"},
                 {"method", "notifications/message"},
                 {"params", {{"data", "working"}, {"level", "info"}}}};
    std::string body = fmt::format(": comment{0}event: message{0}data: {1}{0}{0}", nl, platform::json::dump(note));
    body += fmt::format("id: 1{0}event: message{0}data: {1}{0}{0}", nl, platform::json::dump(message));
    return Reply::stream(200, "text/event-stream", {std::move(body)});
}

Reply FakeMcpServer::serve(const RecordedRequest& request) {
    Tree message;
    try {
        message = platform::json::parse_tree(request.body);
    } catch (const std::exception&) {
        // A bad body is answered with HTTP 400 and -32700 before any session check or lock.
        return Reply::json(400, platform::json::dump(error_response(nullptr, -32700, "Parse error")));
    }
    const std::string method = message.value("method", "");
    const Tree id = message.contains("id") ? message["id"] : Tree(nullptr);

    // Held through the rest of serve, including on_call_, so a call handler must not call the
    // setters: std::mutex does not allow locking twice.
    std::lock_guard lock(mutex_);
    if (method == "initialize") {
        Tree result = {{"capabilities", {{"tools", Tree::object()}}},
                       {"protocolVersion", options_.protocol_version},
                       {"serverInfo", {{"name", options_.name}, {"version", options_.version}}}};
        if (options_.instructions) result["instructions"] = *options_.instructions;
        Reply reply = message_reply(response(id, std::move(result)));
        // Counts every initialize, even with sessions off. Ids follow the count: the first
        // initialize gets "fake-session-1".
        ++opened_;
        if (options_.sessions) {
            std::string sid = fmt::format("fake-session-{}", opened_);
            live_sessions_.push_back(sid);
            reply.header("Mcp-Session-Id", sid);
        }
        return reply;
    }

    // Everything but initialize, notifications included, needs a live id: no header gives
    // 400/-32000, an unknown or dropped id gives 404/-32001.
    if (options_.sessions) {
        auto sid = request.header("Mcp-Session-Id");
        if (!sid)
            return Reply::json(400, platform::json::dump(error_response(id, -32000, "Bad Request: No valid session ID provided")));
        if (std::find(live_sessions_.begin(), live_sessions_.end(), *sid) == live_sessions_.end())
            return Reply::json(404, platform::json::dump(error_response(id, -32001, "Session not found")));
    }
    // A notification gets a bare 202 with no body, and scripted errors are not applied to it.
    if (!message.contains("id")) {
        Reply accepted;
        accepted.status = 202;
        return accepted;
    }
    // Scripted errors override tools/list and tools/call, but never initialize, which has already
    // returned.
    if (auto e = errors_.find(method); e != errors_.end())
        return message_reply(error_response(id, e->second.first, e->second.second));
    if (method == "tools/list") return message_reply(response(id, Tree{{"tools", tools_}}));
    if (method == "tools/call") {
        const Tree params = message.value("params", Tree::object());
        const std::string name = params.value("name", "");
        const Tree arguments = params.contains("arguments") ? params["arguments"] : Tree(nullptr);
        Tree result = on_call_ ? on_call_(name, arguments)
                               : text_result(fmt::format("{} {}", name, platform::json::dump(arguments)));
        return message_reply(response(id, std::move(result)));
    }
    // Any other method gets -32601 with its name, "" when the message had none.
    return message_reply(error_response(id, -32601, fmt::format("Method not found: {}", method)));
}

}  // namespace zovane::test
