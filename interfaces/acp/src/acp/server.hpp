#pragma once
// The ACP server: JSON-RPC 2.0 requests, one per line, over TCP; one thread per connection, all
// sharing one session registry. A request that fails closes its connection: the server never
// sends an error object.
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "acp/config.hpp"
#include "json/tree.hpp"
#include "schema/task.hpp"
#include "session/session.hpp"
#include "tcp.hpp"

namespace zovane::acp::server {

using kernel::schema::ExecutionMode;
using platform::json::Tree;
using runtime::session::SessionService;

struct JsonRpcRequest {
    std::string jsonrpc;  // read, never checked
    Tree id;              // null allowed; echoed as it came
    std::string method;
    std::optional<Tree> params;  // absent and null alike
};

struct JsonRpcResponse {
    std::string jsonrpc = "2.0";
    Tree id;
    Tree result;
    std::optional<Tree> error;  // always null
};

// One line as a request: exactly one JSON value, unknown keys skipped, "id", "jsonrpc" and
// "method" required, no key twice. Throws the reader's error.
JsonRpcRequest read_request(std::string_view line);
// Compact, keys "jsonrpc", "id", "result", "error" in that order, then "\n".
std::string write_response(const JsonRpcResponse& response);

// "plan" and "yolo" by their names; every other text is build.
ExecutionMode parse_mode(std::string_view text);
// A string parameter; anything else is the error "missing {key}".
std::string required_string(const std::optional<Tree>& params, std::string_view key);

// The method table; a method's failure is thrown.
JsonRpcResponse handle_request(const SessionService& sessions, JsonRpcRequest request);

// Serves one connection until the peer ends its side (returns) or a read, parse, method or write
// fails (throws); the caller then closes the stream.
void serve_connection(platform::tcp::Stream& stream, const SessionService& sessions);

// A bound listener and the connections it accepted.
class Server {
public:
    // Binds to the configured host and port (the bind error is thrown). A host that is not a
    // loopback address gets a warning on standard error: anyone who reaches it runs tasks here.
    explicit Server(const AcpConfig& config, SessionService sessions = SessionService());
    ~Server();
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;

    // The bound port (the system's choice when 0 was asked).
    std::uint16_t port() const { return listener_.address().port(); }
    const SessionService& sessions() const { return sessions_; }

    // Accepts connections, each served on a thread of its own. Throws the accept error; returns
    // after stop().
    void run();
    // Ends run() and every open connection, and waits for their threads.
    void stop();

private:
    struct Connection;
    void prune();

    AcpConfig config_;
    SessionService sessions_;
    platform::tcp::Listener listener_;
    std::mutex mutex_;
    bool stopping_ = false;
    std::list<std::shared_ptr<Connection>> connections_;
};

// Binds, logs "ACP server listening" and serves for ever; returns only by throwing.
[[noreturn]] void run_server(const AcpConfig& config);

}  // namespace zovane::acp::server
