#pragma once
// The MCP client: JSON-RPC 2.0 over Streamable HTTP to remote servers. Each server gets one
// session per process: "initialize" and "notifications/initialized" are sent once, the
// Mcp-Session-Id the server gives is kept and sent with every later request, and a session the
// server no longer knows is set up again once. Replies may come as JSON or as an event stream.
//
// Calls block until they are done. Errors: the HTTP client's TransportError for a request that
// did not get through; McpError ("MCP error {code}: {message}") for a JSON-RPC error or an
// HTTP error status; Error for a reply that is not JSON-RPC.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "error.hpp"
#include "json/tree.hpp"
#include "mcp/config.hpp"

namespace zovane::runtime::mcp {

// The version announced in "initialize"; what the server answers is reported, not negotiated.
inline constexpr std::string_view protocol_version = "2025-06-18";

struct McpToolInfo {
    std::string name;  // "" when the entry's name is not a string
    std::optional<std::string> title;
    std::optional<std::string> description;
    platform::json::Tree input_schema;  // "inputSchema" as given; {} when missing
};

// One entry of a "tools/list" result (an entry that is not an object gives a tool with the
// empty name and an empty-object schema).
McpToolInfo tool_info(const platform::json::Tree& entry);

struct McpToolCallResult {
    platform::json::Tree content;
    bool is_error = false;
};

struct McpInspection {
    std::optional<std::string> protocol_version;
    std::optional<std::string> server_name;
    std::optional<std::string> server_version;
    std::optional<std::string> instructions;
};

// Bounds of one operation, session set-up included.
struct McpTimeouts {
    std::chrono::milliseconds connect{std::chrono::seconds(20)};
    std::chrono::milliseconds total{std::chrono::seconds(20)};
};
// For listing before a run: a server that does not answer must not hold it back.
inline constexpr McpTimeouts listing_timeouts{std::chrono::seconds(3), std::chrono::seconds(5)};

// A JSON-RPC error, or an HTTP error status (its code) with the body's text.
class McpError : public platform::Error {
public:
    McpError(std::int64_t code, std::string_view message);
    std::int64_t code() const noexcept { return code_; }

private:
    std::int64_t code_;
};

// The server's tools, first page, in its order.
std::vector<McpToolInfo> list_tools(const McpServerConfig& server, const McpTimeouts& timeouts = {});
// A fresh "initialize": what the server says about itself. Its session is kept for later calls.
McpInspection inspect_server(const McpServerConfig& server, const McpTimeouts& timeouts = {});
// One "initialize" and nothing else: no session is kept, no notification follows. An HTTP error
// status or a JSON-RPC error fails as any other call does. What the status view shows.
McpInspection probe_server(const McpServerConfig& server, const McpTimeouts& timeouts = {});
// Runs one tool. A JSON-RPC error or HTTP error status comes back as a result with `is_error`
// and the error's text as content; only a request that did not get through throws.
McpToolCallResult call_tool(const McpServerConfig& server, std::string_view name, platform::json::Tree arguments,
                            const McpTimeouts& timeouts = {});

// Drops every kept session (the servers are not told).
void forget_sessions();

}  // namespace zovane::runtime::mcp
