/*
 * Speaks JSON-RPC to MCP servers over HTTP POST, reading each reply either as a JSON body or as a
 * server-sent event stream. Sessions sit in one process-wide map keyed by server URL, each holding
 * the initialize result, the session id and a request-id counter behind a per-entry mutex.
 * exchange opens a session when needed and posts the request; on a 400 or 404 with a session id it
 * reopens the session and retries once. A Deadline built per public call bounds every POST in that
 * call, and result_of turns each Reply into a result or an McpError.
 */
#include "mcp/client.hpp"

#include <map>
#include <memory>
#include <mutex>
#include <utility>

#include <fmt/format.h>

#include "http.hpp"
#include "text.hpp"
#include "tools/web/allowlist.hpp"

namespace zovane::runtime::mcp {

namespace {

using platform::json::Tree;
namespace http = platform::http;
namespace text = platform::text;
using Clock = std::chrono::steady_clock;

constexpr std::string_view client_name = "zovane";
constexpr std::string_view client_version = "0.1.28";
// A reply larger than this is refused rather than held in memory.
constexpr std::size_t reply_cap = 20 * 1024 * 1024;

// One time budget for a whole operation. Every POST in it gets what remains of the total, so an
// initialize, its acknowledgement and a retried request together stay within timeouts.total.
class Deadline {
public:
    explicit Deadline(const McpTimeouts& t) : connect_(t.connect), end_(Clock::now() + t.total) {}

    // The time left, or a time-out failure when none is.
    std::chrono::milliseconds left() const {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end_ - Clock::now());
        if (left.count() <= 0) throw http::TransportError(http::Failure::Timeout, "MCP request timed out");
        return left;
    }
    // The connect timeout is capped by the remaining total and throws the same time-out once the
    // total is spent.
    std::chrono::milliseconds connect() const { return std::min(connect_, left()); }

private:
    std::chrono::milliseconds connect_;
    Clock::time_point end_;
};

// Copied out of the Entry for each request, so a request keeps the session it started with even if
// another thread renews the entry meanwhile.
struct Session {
    std::optional<std::string> id;  // Mcp-Session-Id, when the server gave one
    std::string protocol_version;   // the server's answer
    Tree initialize_result;
};

// One server's session, shared by every operation on it.
struct Entry {
    std::mutex mutex;
    std::optional<Session> session;
    std::int64_t next_id = 1;  // request ids are never reused within a session

    // Locks the same mutex that session_for holds, so no id is handed out while a session is being
    // opened and its counter reset.
    std::int64_t take_id() {
        std::lock_guard lock(mutex);
        return next_id++;
    }
};

class Sessions {
public:
    // Creates the entry on first use of a URL. The shared_ptr keeps an entry alive for calls in
    // flight even after clear drops it from the map.
    std::shared_ptr<Entry> entry(const std::string& url) {
        std::lock_guard lock(mutex_);
        auto& e = entries_[url];
        if (!e) e = std::make_shared<Entry>();
        return e;
    }
    void clear() {
        std::lock_guard lock(mutex_);
        entries_.clear();
    }

private:
    std::mutex mutex_;
    std::map<std::string, std::shared_ptr<Entry>> entries_;
};

Sessions& sessions() {
    static Sessions s;
    return s;
}

// The events of a server-sent-event stream, with any line ending the standard allows.
class EventReader {
public:
    // Hands each complete event's type and data to `on_event`; it returns false to stop.
    template <class F>
    bool feed(std::string_view bytes, F&& on_event) {
        // Chunks may split a line or an event anywhere; unfinished text stays in buffer_ for the
        // next call.
        buffer_.append(bytes);
        std::size_t start = 0;
        while (true) {
            std::size_t end = buffer_.find_first_of("\r\n", start);
            if (end == std::string::npos) break;
            // A CR at the very end may be the first half of CR LF.
            if (buffer_[end] == '\r' && end + 1 == buffer_.size()) break;
            std::string_view line(buffer_.data() + start, end - start);
            // CR LF, a lone CR and a lone LF each end a line, and start skips two bytes only for
            // CR LF. The index end + 1 is in range because a CR at the buffer's end already
            // stopped the loop.
            start = end + ((buffer_[end] == '\r' && buffer_[end + 1] == '\n') ? 2 : 1);
            if (!line_(line, on_event)) {
                buffer_.erase(0, start);
                return false;
            }
        }
        buffer_.erase(0, start);
        return true;
    }

private:
    template <class F>
    bool line_(std::string_view line, F& on_event) {
        // A blank line dispatches the event: for "event: x\ndata: a\ndata: b\n\n", on_event gets
        // "x" and "a\nb". When no data line came, the event type is dropped and nothing is
        // dispatched.
        if (line.empty()) {
            if (!has_data_) {
                type_.clear();
                return true;
            }
            std::string type = type_.empty() ? "message" : type_;
            type_.clear();
            has_data_ = false;
            std::string data = std::move(data_);
            data_.clear();
            return on_event(type, data);
        }
        // Lines starting with ':' are comments. A line with no colon is a field with an empty
        // value, and fields other than event and data, such as id or retry, are ignored.
        if (line.front() == ':') return true;
        std::size_t colon = line.find(':');
        std::string_view field = line.substr(0, colon);
        std::string_view value = colon == std::string_view::npos ? std::string_view() : line.substr(colon + 1);
        // Only one leading space is removed, so "data:  x" keeps " x".
        if (value.starts_with(' ')) value.remove_prefix(1);
        if (field == "event") {
            type_ = value;
        } else if (field == "data") {
            if (has_data_) data_ += '\n';
            data_.append(value);
            has_data_ = true;
        }
        return true;
    }

    std::string buffer_;
    std::string type_;
    std::string data_;
    bool has_data_ = false;
};

struct Reply {
    int status = 0;
    std::string reason;
    std::optional<std::string> session_id;
    // The JSON-RPC response to our request, when one came.
    std::optional<Tree> message;
    // What the body held when it was not a usable response.
    std::string body;
    std::optional<std::string> parse_error;
};

// A session id is kept only when it is nonempty and made of bytes 0x21 to 0x7E; any other value is
// dropped rather than sent back in a header.
bool is_visible_ascii(std::string_view s) {
    if (s.empty()) return false;
    for (unsigned char c : s)
        if (c < 0x21 || c > 0x7E) return false;
    return true;
}

// Case and surrounding spaces are ignored, and parameters after the media type, such as ";
// charset=utf-8", still match.
bool is_event_stream(std::optional<std::string_view> content_type) {
    if (!content_type) return false;
    std::string lower = text::to_lower(text::trim(*content_type));
    return lower.starts_with("text/event-stream");
}

// Whether `message` answers the request `id`.
bool answers(const Tree& message, std::int64_t id) {
    if (!message.is_object()) return false;
    auto it = message.find("id");
    if (it == message.end() || !it->is_number_integer() || it->get<std::int64_t>() != id) return false;
    return message.contains("result") || message.contains("error");
}

Tree request_body(std::optional<std::int64_t> id, std::string_view method, std::optional<Tree> params) {
    Tree body = {{"jsonrpc", "2.0"}, {"method", std::string(method)}};
    if (id) body["id"] = *id;
    if (params) body["params"] = std::move(*params);
    return body;
}

// One POST: the request out, our response back (read from JSON or from an event stream).
Reply post(const McpServerConfig& server, std::string_view method, std::optional<std::int64_t> id,
           std::optional<Tree> params, const Session* session, const Deadline& deadline) {
    http::Request request = http::Request::post_json(server.url, platform::json::dump(request_body(id, method, params)));
    request.header("Mcp-Method", std::string(method));
    request.header("Accept", "application/json, text/event-stream");
    if (session) {
        if (session->id) request.header("Mcp-Session-Id", *session->id);
        request.header("MCP-Protocol-Version", session->protocol_version);
    }
    // Both connect and left throw the time-out when the deadline has already passed, before
    // anything is sent.
    request.connect_timeout = deadline.connect();
    request.total_timeout = deadline.left();
    request.idle_timeout = *request.total_timeout;
    tools::web::apply_host_allowlist(request);

    Reply reply;
    bool streaming = false;
    bool too_large = false;
    EventReader events;
    std::string raw;
    http::Response response = http::stream(
        request,
        [&](std::string_view chunk) {
            // The cap counts every byte received, for streams as well as plain bodies. Returning
            // false stops the transfer, and too_large makes the call throw afterwards.
            if (raw.size() + chunk.size() > reply_cap) {
                too_large = true;
                return false;
            }
            if (!streaming) {
                raw.append(chunk);
                return true;
            }
            raw.append(chunk);
            // In a stream, the first "message" event whose JSON answers our id ends the read.
            // Events that parse_tree rejects with a platform::Error, or that answer nothing of
            // ours, are skipped. Without an id, every event is passed over.
            return events.feed(chunk, [&](const std::string& type, const std::string& data) {
                if (type != "message" || !id) return true;
                try {
                    Tree message = platform::json::parse_tree(text::lossy_utf8(data));
                    if (!answers(message, *id)) return true;  // a notification or a request of the server
                    reply.message = std::move(message);
                    return false;
                } catch (const platform::Error&) {
                    return true;
                }
            });
        },
        [&](const http::Response& head) {
            // The head callback decides from Content-Type whether the body chunks are fed to the
            // event reader.
            streaming = is_event_stream(head.header("Content-Type"));
            return true;
        });
    if (too_large) throw platform::Error(fmt::format("MCP reply larger than {} bytes", reply_cap));

    reply.status = response.status;
    reply.reason = response.reason;
    if (auto sid = response.header("Mcp-Session-Id"); sid && is_visible_ascii(*sid)) reply.session_id = std::string(*sid);
    reply.body = text::lossy_utf8(raw);
    // A plain body is parsed only once it is complete. A parse failure is kept for result_of
    // rather than thrown here, so an HTTP error status can still be reported first.
    if (!streaming && !reply.message && !text::trim(reply.body).empty()) {
        try {
            reply.message = platform::json::parse_tree(reply.body);
        } catch (const platform::Error& e) {
            reply.parse_error = e.what();
        }
    }
    return reply;
}

// The code falls back to 0, and the message to the error's JSON text, when those fields are
// missing or of another type.
[[noreturn]] void fail_rpc_error(const Tree& error) {
    std::int64_t code = 0;
    std::string message;
    if (error.is_object()) {
        if (auto c = error.find("code"); c != error.end() && c->is_number_integer()) code = c->get<std::int64_t>();
        if (auto m = error.find("message"); m != error.end() && m->is_string()) message = m->get<std::string>();
        else message = platform::json::dump(error);
    } else {
        message = platform::json::dump(error);
    }
    throw McpError(code, message);
}

// The result of a reply, or the error it stands for.
Tree result_of(const Reply& reply) {
    const bool ok = reply.status >= 200 && reply.status <= 299;
    if (reply.message && reply.message->is_object()) {
        auto e = reply.message->find("error");
        // Under an error status only a JSON-RPC error object speaks for the reply; a body of
        // another shape is reported with the status.
        if (e != reply.message->end() && !e->is_null() && (ok || e->is_object())) fail_rpc_error(*e);
    }
    // For example, status 500 with body {"error":"oops"} skips the JSON-RPC branch because the
    // error is a string. It then throws McpError with code 500 and the body, cut to 500
    // characters.
    if (!ok) {
        std::string_view body = text::trim(reply.body);
        std::string detail = body.empty() ? reply.reason : text::truncate_chars(body, 500, "...");
        throw McpError(reply.status, detail.empty() ? fmt::format("HTTP status {}", reply.status) : detail);
    }
    if (reply.parse_error) throw platform::Error(fmt::format("error decoding MCP reply: {}", *reply.parse_error));
    // A 2xx stream that ended without an answer to our id lands here.
    if (!reply.message) throw platform::Error("MCP reply held no response");
    if (!reply.message->is_object() || !reply.message->contains("result"))
        throw platform::Error("MCP reply has neither a result nor an error");
    return (*reply.message)["result"];
}

Tree initialize_params() {
    return {{"capabilities", Tree::object()},
            {"clientInfo", {{"name", std::string(client_name)}, {"version", std::string(client_version)}}},
            {"protocolVersion", std::string(protocol_version)}};
}

// "initialize", then "notifications/initialized": a new session. Called with the entry locked.
Session open_session(const McpServerConfig& server, Entry& entry, const Deadline& deadline) {
    // The counter restarts with each new session, so initialize always takes id 1.
    entry.next_id = 1;
    const std::int64_t id = entry.next_id++;
    Reply reply = post(server, "initialize", id, initialize_params(), nullptr, deadline);
    Session session;
    session.initialize_result = result_of(reply);
    session.id = reply.session_id;
    auto version = session.initialize_result.is_object() ? session.initialize_result.find("protocolVersion")
                                                         : session.initialize_result.end();
    // Falls back to the client's own protocol_version when the server's result has no string
    // protocolVersion.
    session.protocol_version = version != session.initialize_result.end() && version->is_string()
                                   ? version->get<std::string>()
                                   : std::string(protocol_version);
    Reply ack = post(server, "notifications/initialized", std::nullopt, std::nullopt, &session, deadline);
    // Only a non-2xx acknowledgement is looked at, and result_of throws for every such status; a
    // 2xx acknowledgement needs no body.
    if (ack.status < 200 || ack.status > 299) result_of(ack);
    return session;
}

Session session_for(const McpServerConfig& server, Entry& entry, const Deadline& deadline, bool renew) {
    std::lock_guard lock(entry.mutex);
    // The stored session is dropped before reopening, so if open_session throws, the entry has no
    // session and the next call opens one again.
    if (!entry.session || renew) {
        entry.session.reset();
        entry.session = open_session(server, entry, deadline);
    }
    return *entry.session;
}

// A request in the server's session, set up first when there is none; a session the server has
// dropped is set up again once.
Tree exchange(const McpServerConfig& server, std::string_view method, std::optional<Tree> params,
              const McpTimeouts& timeouts) {
    const Deadline deadline(timeouts);
    std::shared_ptr<Entry> entry = sessions().entry(server.url);
    Session session = session_for(server, *entry, deadline, false);
    Reply reply = post(server, method, entry->take_id(), params, &session, deadline);
    // Only a server that issued a session id triggers the retry. The retried request gets a fresh
    // id from the renewed counter.
    if ((reply.status == 404 || reply.status == 400) && session.id) {
        session = session_for(server, *entry, deadline, true);
        reply = post(server, method, entry->take_id(), std::move(params), &session, deadline);
    }
    return result_of(reply);
}

std::optional<std::string> string_member(const Tree& object, const char* key) {
    if (!object.is_object()) return std::nullopt;
    auto it = object.find(key);
    if (it == object.end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
}

}  // namespace

McpToolInfo tool_info(const Tree& entry) {
    McpToolInfo info;
    // A missing or non-string name becomes an empty string; title and description stay absent.
    info.name = string_member(entry, "name").value_or("");
    info.title = string_member(entry, "title");
    info.description = string_member(entry, "description");
    // inputSchema is copied as it is, whatever its type; without it the schema is an empty JSON
    // object.
    info.input_schema = Tree::object();
    if (entry.is_object())
        if (auto it = entry.find("inputSchema"); it != entry.end()) info.input_schema = *it;
    return info;
}

McpError::McpError(std::int64_t code, std::string_view message)
    : platform::Error(fmt::format("MCP error {}: {}", code, message)), code_(code) {}

std::vector<McpToolInfo> list_tools(const McpServerConfig& server, const McpTimeouts& timeouts) {
    Tree result = exchange(server, "tools/list", std::nullopt, timeouts);
    std::vector<McpToolInfo> tools;
    // Anything other than an object holding a tools array yields an empty list, not an error.
    if (!result.is_object()) return tools;
    auto list = result.find("tools");
    if (list == result.end() || !list->is_array()) return tools;
    for (const Tree& entry : *list) tools.push_back(tool_info(entry));
    return tools;
}

// Each field is filled only when present as a string. serverInfo contributes only when it is an
// object, because string_member returns nullopt otherwise.
static McpInspection inspection_of(const Tree& result) {
    McpInspection out;
    out.protocol_version = string_member(result, "protocolVersion");
    out.instructions = string_member(result, "instructions");
    if (result.is_object()) {
        if (auto info = result.find("serverInfo"); info != result.end()) {
            out.server_name = string_member(*info, "name");
            out.server_version = string_member(*info, "version");
        }
    }
    return out;
}

McpInspection inspect_server(const McpServerConfig& server, const McpTimeouts& timeouts) {
    const Deadline deadline(timeouts);
    std::shared_ptr<Entry> entry = sessions().entry(server.url);
    // Always renews, so the returned details come from a fresh initialize and the shared session
    // is replaced.
    Session session = session_for(server, *entry, deadline, true);
    return inspection_of(session.initialize_result);
}

McpInspection probe_server(const McpServerConfig& server, const McpTimeouts& timeouts) {
    const Deadline deadline(timeouts);
    // Sends initialize alone with id 1 outside any session. No acknowledgement is posted, and the
    // shared session map is not touched.
    return inspection_of(result_of(post(server, "initialize", 1, initialize_params(), nullptr, deadline)));
}

McpToolCallResult call_tool(const McpServerConfig& server, std::string_view name, Tree arguments,
                            const McpTimeouts& timeouts) {
    Tree result;
    try {
        result = exchange(server, "tools/call", Tree{{"arguments", std::move(arguments)}, {"name", std::string(name)}},
                          timeouts);
    } catch (const McpError& e) {
        // JSON-RPC and HTTP status errors come back as one text content item flagged as an error;
        // other exceptions propagate.
        Tree content = Tree::array({Tree{{"text", e.what()}, {"type", "text"}}});
        return McpToolCallResult{std::move(content), true};
    }
    McpToolCallResult out;
    // A result without content is returned whole as the content.
    if (result.is_object() && result.contains("content")) out.content = result["content"];
    else out.content = result;
    if (result.is_object())
        if (auto flag = result.find("isError"); flag != result.end() && flag->is_boolean()) out.is_error = flag->get<bool>();
    return out;
}

void forget_sessions() { sessions().clear(); }

}  // namespace zovane::runtime::mcp
