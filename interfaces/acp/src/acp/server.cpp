/*
 * Serves JSON-RPC over TCP. run() accepts connections and gives each one a thread that first
 * checks the peer. serve_connection then cuts the byte stream into lines: read_request parses each
 * line, handle_request dispatches it to the SessionService, and write_response writes the answer.
 * mutex_ guards stopping_ and connections_. Each Connection's own mutex guards its fd, which the
 * thread sets to -1 after closing its stream. prune() uses that to join finished threads, and
 * stop() uses it to shut down only sockets that are still open. stop() sets stopping_, shuts the
 * listener and joins every thread; run() returns when its accept then fails.
 */
#include "acp/server.hpp"

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "error.hpp"
#include "json/codec.hpp"
#include "logging.hpp"
#include "text.hpp"

ZOVANE_JSON_DECLARE(zovane::acp::server::JsonRpcRequest);
ZOVANE_JSON_DECLARE(zovane::acp::server::JsonRpcResponse);

namespace zovane::platform::json {
using zovane::acp::server::JsonRpcRequest;
using zovane::acp::server::JsonRpcResponse;
ZOVANE_JSON_RECORD(JsonRpcRequest, "JsonRpcRequest", Chat,
                   field("jsonrpc", &JsonRpcRequest::jsonrpc),
                   field("id", &JsonRpcRequest::id),
                   field("method", &JsonRpcRequest::method),
                   field("params", &JsonRpcRequest::params));
ZOVANE_JSON_RECORD(JsonRpcResponse, "JsonRpcResponse", Kernel,
                   field("jsonrpc", &JsonRpcResponse::jsonrpc),
                   field("id", &JsonRpcResponse::id),
                   field("result", &JsonRpcResponse::result),
                   field("error", &JsonRpcResponse::error));
}  // namespace zovane::platform::json
ZOVANE_JSON_RECORD_CODEC(zovane::acp::server::JsonRpcRequest)
ZOVANE_JSON_RECORD_CODEC(zovane::acp::server::JsonRpcResponse)

namespace zovane::acp::server {

namespace logging = platform::logging;
namespace stdfs = std::filesystem;
using kernel::execution::ApprovalPolicy;
using platform::Error;
using platform::logging::log_field;

namespace {

constexpr std::size_t read_buffer_size = 8192;

// Returns nullopt when params are absent or not an object, or when the key is missing or its value
// is not a string; so a number under the key counts as missing.
std::optional<std::string> string_param(const std::optional<Tree>& params, std::string_view key) {
    if (!params || !params->is_object()) return std::nullopt;
    const auto it = params->find(key);
    if (it == params->end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
}

// Without a "cwd" string the server's own working directory is used, or "." when that cannot be
// read.
stdfs::path cwd_param(const std::optional<Tree>& params) {
    if (auto given = string_param(params, "cwd")) return stdfs::path(*given);
    std::error_code ec;
    auto here = stdfs::current_path(ec);
    return ec ? stdfs::path(".") : here;
}

// A checkpoint is named by a bare file name in the session's checkpoint folder; anything that
// could lead out of it would let a client read any file this user can.
void check_checkpoint_name(const std::string& name) {
    // Any slash or backslash is rejected, so a name like "a/../x" fails before its ".." is even
    // looked at.
    if (name.find('/') != std::string::npos || name.find('\\') != std::string::npos || name == "." || name == "..")
        throw Error::format("invalid checkpoint name: {}", name);
}

// On loopback only a process of this user may drive the sessions: they run tasks with its rights.
bool peer_allowed(const platform::tcp::Stream& stream, const platform::tcp::Address& peer) {
    // Only loopback peers are checked; a peer on another host passes here, which is what the
    // constructor's warning is about.
    if (!peer.is_loopback()) return true;
    // A peer whose owner cannot be found is refused, as is one owned by another user.
    const auto owner = platform::tcp::socket_owner(peer, stream.local_address());
    return owner && *owner == ::geteuid();
}

}  // namespace

JsonRpcRequest read_request(std::string_view line) { return platform::json::from_text<JsonRpcRequest>(line); }

std::string write_response(const JsonRpcResponse& response) {
    platform::json::Writer w;
    platform::json::Codec<JsonRpcResponse>::write(w, response);
    // The newline makes every response exactly one line, matching the one-request-per-line input.
    std::string out = w.take();
    out += '\n';
    return out;
}

// Matching is exact and case-sensitive: "Plan" gives Build.
ExecutionMode parse_mode(std::string_view text) {
    if (text == "plan") return ExecutionMode::Plan;
    if (text == "yolo") return ExecutionMode::Yolo;
    return ExecutionMode::Build;
}

std::string required_string(const std::optional<Tree>& params, std::string_view key) {
    if (auto value = string_param(params, key)) return std::move(*value);
    throw Error::format("missing {}", key);
}

// The request is taken by value so its id can be moved into the response. An unknown method gets a
// result carrying a warning, and any exception from the session service goes up to
// serve_connection.
JsonRpcResponse handle_request(const SessionService& sessions, JsonRpcRequest request) {
    const std::string& method = request.method;
    const auto& params = request.params;
    Tree result;
    if (method == "initialize") {
        result = {{"capabilities", {{"loadSession", true}, {"session", true}, {"tools", true}}}};
    } else if (method == "session/new") {
        result = runtime::session::to_tree(sessions.create_session(cwd_param(params)));
    } else if (method == "session/get") {
        result = runtime::session::to_tree(sessions.get_session(required_string(params, "sessionId")));
    } else if (method == "session/list") {
        result = runtime::session::to_tree(sessions.list_sessions());
    } else if (method == "session/load") {
        auto cwd = cwd_param(params);
        auto checkpoint = string_param(params, "checkpoint");
        // The checkpoint must be given, and its name is checked before load_session sees it.
        if (!checkpoint) throw Error("missing checkpoint");
        check_checkpoint_name(*checkpoint);
        result = runtime::session::to_tree(sessions.load_session(std::move(cwd), *checkpoint));
    } else if (method == "session/close") {
        sessions.close_session(required_string(params, "sessionId"));
        result = {{"closed", true}};
    } else if (method == "session/cancel") {
        sessions.cancel_session(required_string(params, "sessionId"));
        result = {{"cancelled", true}};
    } else if (method == "session/prompt") {
        const auto id = required_string(params, "sessionId");
        const auto prompt = required_string(params, "prompt");
        const auto mode = string_param(params, "mode");
        // Prompts always run with ApprovalPolicy::Deny; without a "mode" string they run in Build
        // mode.
        const auto events =
            sessions.prompt(id, prompt, mode ? parse_mode(*mode) : ExecutionMode::Build, ApprovalPolicy::Deny);
        result = runtime::session::to_tree(events);
    } else {
        result = {{"warning", fmt::format("unsupported method: {}", method)}};
    }
    return JsonRpcResponse{"2.0", std::move(request.id), std::move(result), std::nullopt};
}

// `scanned` saves searching the same bytes again. After an 8192-byte read with no '\n', the next
// search starts at offset 8192.
void serve_connection(platform::tcp::Stream& stream, const SessionService& sessions) {
    std::string pending;
    std::size_t scanned = 0;  // bytes of `pending` known to hold no line end
    bool at_end = false;
    char buffer[read_buffer_size];
    for (;;) {
        std::size_t end = pending.find('\n', scanned);
        // Reads only when no whole line is waiting and the peer has not yet ended its side.
        if (end == std::string::npos && !at_end) {
            scanned = pending.size();
            const std::size_t n = stream.read_some(buffer, sizeof buffer);
            if (n == 0)
                at_end = true;
            else
                pending.append(buffer, n);
            continue;
        }
        if (end == std::string::npos && pending.empty()) return;  // the peer ended its side

        std::string line;
        // At the end of the stream, a last line without '\n' is still served.
        if (end == std::string::npos) {
            line = std::move(pending);
            pending.clear();
        } else {
            line = pending.substr(0, end);
            pending.erase(0, end + 1);
            // A trailing '\r' is dropped, so CRLF lines parse like LF lines.
            if (!line.empty() && line.back() == '\r') line.pop_back();
        }
        scanned = 0;
        // Invalid UTF-8 throws, which ends this connection.
        if (!platform::text::is_valid_utf8(line)) throw Error("stream did not contain valid UTF-8");
        // Blank lines get no response.
        if (platform::text::trim(line).empty()) continue;
        auto response = handle_request(sessions, read_request(line));
        stream.write_all(write_response(response));
    }
}

// A connection's shared state: its thread owns the stream, and stop() only needs the descriptor.
struct Server::Connection {
    std::mutex mutex;
    int fd = -1;  // to wake the thread on stop; -1 once the thread has closed it
    std::thread thread;
};

// The listener binds in the initializer list, so a bind failure throws before the warning check.
Server::Server(const AcpConfig& config, SessionService sessions)
    : config_(config), sessions_(std::move(sessions)), listener_(platform::tcp::Listener::bind(config.host, config.port)) {
    if (!listener_.address().is_loopback())
        fmt::print(stderr,
                   "warning: the ACP server listens on {}:{}, which is not a loopback address: every host that can "
                   "reach it can create sessions and run tasks as this user\n",
                   config.host, port());
}

Server::~Server() { stop(); }

// Runs under mutex_ from run(). It joins only threads that have already set fd to -1, so each join
// waits at most for the thread's last few steps.
void Server::prune() {
    for (auto it = connections_.begin(); it != connections_.end();) {
        bool done;
        {
            std::lock_guard lock((*it)->mutex);
            done = (*it)->fd < 0;
        }
        if (!done) {
            ++it;
            continue;
        }
        (*it)->thread.join();
        it = connections_.erase(it);
    }
}

void Server::run() {
    for (;;) {
        platform::tcp::Address peer;
        platform::tcp::Stream stream;
        try {
            // Once stop() has shut the listener, a failing accept is the normal way out; any other
            // accept error is rethrown.
            stream = listener_.accept(peer);
        } catch (const Error&) {
            std::lock_guard lock(mutex_);
            if (stopping_) return;
            throw;
        }
        const std::string addr = platform::tcp::to_string(peer);
        logging::debug("accepted ACP connection", {log_field("addr", addr)});

        // mutex_ stays held until the thread is created and listed, so stop() cannot swap the list
        // in between, and every started thread gets joined.
        std::lock_guard lock(mutex_);
        if (stopping_) return;
        prune();
        auto connection = std::make_shared<Connection>();
        // The descriptor number is copied before the stream is moved into the thread.
        connection->fd = stream.fd();
        try {
            // The thread holds its own shared_ptr, so the Connection outlives its erasure from the
            // list until the thread ends.
            connection->thread = std::thread([connection, addr, peer, sessions = sessions_,
                                          stream = std::move(stream)]() mutable {
            try {
                if (!peer_allowed(stream, peer)) {
                    logging::warn("ACP connection refused",
                                  {log_field("addr", addr), log_field("reason", "peer is not a process of this user")});
                } else {
                    serve_connection(stream, sessions);
                }
            } catch (const std::exception& e) {
                logging::warn("ACP connection failed", {log_field("addr", addr), log_field("error", e.what())});
            }
            std::lock_guard lock(connection->mutex);
            stream = platform::tcp::Stream();  // closed under the lock, so stop() never wakes a reused descriptor
            connection->fd = -1;
        });
        } catch (const std::system_error& e) {
            // No thread for it: this connection is dropped, the others and the listener go on.
            logging::warn("ACP connection failed", {log_field("addr", addr), log_field("error", e.what())});
            // The connection is not added to the list; the loop goes back to accepting.
            continue;
        }
        connections_.push_back(std::move(connection));
    }
}

void Server::stop() {
    // The list is taken out under mutex_ and the threads are joined after it is released.
    std::list<std::shared_ptr<Connection>> connections;
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        listener_.shut_down();
        connections.swap(connections_);
    }
    for (auto& c : connections) {
        {
            std::lock_guard lock(c->mutex);
            // shutdown makes a blocked read return 0, so serve_connection returns. An fd below
            // zero means the thread has already closed its stream.
            if (c->fd >= 0) ::shutdown(c->fd, SHUT_RDWR);
        }
        c->thread.join();
    }
}

void run_server(const AcpConfig& config) {
    // Uses a default SessionService.
    Server server(config);
    logging::info("ACP server listening", {log_field("host", config.host), log_field("port", config.port),
                                           log_field("max_connections", config.max_connections)});
    server.run();
    // run() returns only after stop(), and that return becomes an error, as the [[noreturn]]
    // declaration requires.
    throw Error("ACP server stopped");
}

}  // namespace zovane::acp::server
