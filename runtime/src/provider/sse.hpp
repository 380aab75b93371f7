#pragma once
// Decoding of streamed chat completions: server-sent-event frames cut from the body as it
// arrives, their "data: " events read as answer chunks (text, reasoning, tool-call fragments,
// usage, "[DONE]") and handed on at once.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "error.hpp"
#include "model/provider/chat_message.hpp"
#include "model/provider/chat_response.hpp"

namespace zovane::platform::json {
class Value;
}

namespace zovane::runtime::provider {

// Put before every reasoning piece that is shown; never part of the recorded reasoning.
inline constexpr std::string_view reasoning_prefix = "[思考] ";

// One piece of a plain stream as displayed: content as received, reasoning with its prefix.
// An end chunk (one per "[DONE]") has no text.
struct StreamChunk {
    std::string text;
    bool done = false;

    bool operator==(const StreamChunk&) const = default;
};

using StreamChunkCallback = std::function<void(const StreamChunk&)>;
using TextCallback = std::function<void(std::string_view piece)>;
using FrameCallback = std::function<void(std::string_view frame)>;

// Writes each piece to standard output and flushes at once; a failed flush is ignored.
TextCallback stdout_printer();
// Ignores every piece.
TextCallback discard_text();

// A tool call while its fragments arrive.
struct PartialToolCall {
    std::string id;         // the last "id" received
    std::string type;       // the last "type" received
    std::string name;       // the last "function"."name" received
    std::string arguments;  // every "function"."arguments" piece, joined

    bool operator==(const PartialToolCall&) const = default;
};

using PartialToolCalls = std::map<std::uint64_t, PartialToolCall>;

// What one round of the tool loop has received so far.
struct StreamRoundState {
    std::string content;
    std::string reasoning;  // without prefixes
    std::optional<kernel::model::provider::ChatUsage> usage;
    PartialToolCalls tool_calls;  // by index, ascending

    // The round's assistant message: empty text and reasoning absent, tool calls in index order
    // with "function" for a type never received or received empty.
    kernel::model::provider::ChatMessage into_chat_message() &&;
};

// An error object sent as an event under a success status: the provider failed mid-answer.
// Shown as "Provider error (200 OK): {payload}".
class StreamErrorEvent : public platform::Error {
public:
    explicit StreamErrorEvent(std::string payload);
    const std::string& payload() const { return payload_; }

private:
    std::string payload_;
};

// Position of the first LF LF pair; no other separator counts.
std::optional<std::size_t> find_sse_frame_end(std::string_view bytes);

// Decodes one frame of a plain stream, handing its pieces and end chunks to `on_chunk`; yields
// the usage after it. Throws StreamErrorEvent for an error event, nothing else.
std::optional<kernel::model::provider::ChatUsage> handle_sse_frame(
    std::string_view frame, const StreamChunkCallback& on_chunk, std::optional<kernel::model::provider::ChatUsage> usage);

// Decodes one frame of a tool round into `state`, handing text pieces to `on_text`. Throws
// StreamErrorEvent for an error event, nothing else.
void handle_stream_round_frame(std::string_view frame, StreamRoundState& state, const TextCallback& on_text);

// Hands one piece of a plain stream on; an empty piece is dropped.
void emit_stream_text(std::string_view piece, bool is_reasoning, const StreamChunkCallback& on_chunk);
// Adds one piece of a round to `target` (without prefix) and hands it on; an empty piece is dropped.
void append_stream_text(std::string_view piece, std::string& target, bool is_reasoning, const TextCallback& on_text);
// Merges one element of a delta's "tool_calls" into `tool_calls`. The key is the element's
// "index" when that is an unsigned 64-bit integer, else the number of calls already held.
void append_tool_call_delta(const platform::json::Value& element, PartialToolCalls& tool_calls);

// The receive buffer of one streamed body: bytes go in as they arrive, complete frames come out
// in order, each checked to be UTF-8 before it is handed on (a character split between two
// pieces of the body is whole by then).
class SseBuffer {
public:
    // Appends `bytes` and hands every frame now complete to `on_frame`. Throws Error when a
    // frame is not UTF-8.
    void feed(std::string_view bytes, const FrameCallback& on_frame);
    // End of the body: what is left is one last frame unless it is only ASCII white space.
    void finish(const FrameCallback& on_frame);

private:
    std::string buffer_;
    std::size_t scan_from_ = 0;  // no LF LF pair starts before this position
};

}  // namespace zovane::runtime::provider
