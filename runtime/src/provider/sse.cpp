/*
 * Cuts a streamed chat-completion body into frames and turns their "data: " events into displayed
 * pieces, end chunks, usage and tool-call fragments. SseBuffer::feed gathers bytes, finds each LF
 * LF separator with find_pair, checks the frame is UTF-8 and hands it to a frame callback; finish
 * hands on whatever is left once the body ends. The two frame handlers split a frame into payload
 * lines with for_each_payload, parse each one in decode_event and route the first choice's delta.
 * handle_sse_frame sends it to a StreamChunkCallback and threads usage through its argument and
 * return value. handle_stream_round_frame accumulates it into a StreamRoundState, which
 * into_chat_message finally turns into the round's assistant message.
 */
#include "provider/sse.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <utility>

#include <fmt/format.h>

#include "json/codec.hpp"
#include "json/document.hpp"
#include "json/value.hpp"
#include "text.hpp"

namespace zovane::runtime::provider {

namespace json = platform::json;
using kernel::model::provider::ChatMessage;
using kernel::model::provider::ChatUsage;
using kernel::model::provider::FunctionCall;
using kernel::model::provider::ToolCall;

namespace {

// The first LF LF pair at or after `from`.
std::optional<std::size_t> find_pair(std::string_view bytes, std::size_t from) {
    // The memchr span stops one byte short of the end, so any LF it finds has a byte after it to
    // test. For "a\n\nb" it finds index 1, sees another LF at 2 and returns 1. For "a\nb\n" it
    // finds 1, sees 'b', resumes at 2, finds nothing and gives none, because a final lone LF may
    // still be completed by the next bytes.
    while (from + 1 < bytes.size()) {
        const void* hit = std::memchr(bytes.data() + from, '\n', bytes.size() - from - 1);
        if (!hit) return std::nullopt;
        std::size_t at = static_cast<std::size_t>(static_cast<const char*>(hit) - bytes.data());
        if (bytes[at + 1] == '\n') return at;
        from = at + 1;
    }
    return std::nullopt;
}

// The error of a strict UTF-8 decoder: where the first bad sequence starts and how long it is,
// or that the text ends inside a character.
void check_utf8(std::string_view frame) {
    // Any fault becomes a platform::Error, so one bad frame ends the stream rather than passing
    // undecodable text on.
    auto fault = platform::text::first_invalid_utf8(frame);
    if (!fault) return;
    if (fault->incomplete)
        throw platform::Error::format("incomplete utf-8 byte sequence from index {}", fault->offset);
    throw platform::Error::format("invalid utf-8 sequence of {} bytes from index {}", fault->length, fault->offset);
}

// Only finish uses this, to decide whether the leftover bytes are only padding; vertical tab is
// not counted.
bool is_ascii_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; }

// Every payload of a "data: " line, in order. A line's LF and one CR before it are removed; the
// text after the last LF is a line of its own (keeping a final CR).
template <class F>
void for_each_payload(std::string_view frame, F&& on_payload) {
    // The frame arrives without its LF LF separator, so its last line normally has no LF of its
    // own. "data: a\r\ndata: b" yields "a" and then "b". The prefix must carry exactly one space,
    // so a line beginning "data:a" is skipped.
    std::size_t pos = 0;
    while (pos < frame.size()) {
        std::size_t lf = frame.find('\n', pos);
        std::string_view line;
        if (lf == std::string_view::npos) {
            line = frame.substr(pos);
            pos = frame.size();
        } else {
            line = frame.substr(pos, lf - pos);
            if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
            pos = lf + 1;
        }
        if (line.starts_with("data: ")) on_payload(line.substr(6));
    }
}

// The last member named by each of `keys`: a repeated key keeps its last value, as it would in
// a parsed value tree.
template <std::size_t N>
std::array<std::optional<json::Value>, N> members(const json::Value& object, const std::string_view (&keys)[N]) {
    // Each member is compared with every key and overwrites an earlier match, so one pass over the
    // object finds all the keys.
    std::array<std::optional<json::Value>, N> found;
    object.for_each_member([&](const json::Value& key, const json::Value& value) {
        std::string_view k = key.str();
        for (std::size_t i = 0; i < N; ++i)
            if (k == keys[i]) found[i] = value;
    });
    return found;
}

// A one-key shortcut for members.
std::optional<json::Value> member(const json::Value& object, std::string_view key) {
    const std::string_view keys[] = {key};
    return members(object, keys)[0];
}

// A string gives one piece; an array one piece per element that is an object with a "text" string.
template <class F>
void for_each_piece(const std::optional<json::Value>& value, F&& on_piece) {
    // Numbers, null, objects and array elements without a string "text" give no piece, silently.
    if (!value) return;
    if (value->kind() == json::Kind::String) {
        on_piece(value->str());
    } else if (value->kind() == json::Kind::Array) {
        value->for_each_element([&](const json::Value& part, std::uint32_t) {
            if (part.kind() != json::Kind::Object) return;
            auto text = member(part, "text");
            if (text && text->kind() == json::Kind::String) on_piece(text->str());
        });
    }
}

// One event: fails on an error (an object or a text), takes a readable usage, and hands the first choice's
// delta to `on_delta`. A payload that is not one JSON value is skipped.
template <class F>
void decode_event(std::string_view payload, std::optional<ChatUsage>& usage, F&& on_delta) {
    // A payload that fails to parse, for example a partial or non-JSON line, is dropped so the
    // rest of the stream still decodes.
    std::optional<json::Document> doc;
    try {
        doc.emplace(json::Document::parse(payload));
    } catch (const platform::Error&) {
        return;
    }
    // The root node is read with node index 0 of the parsed document.
    const json::Value root(*doc, 0, json::Source::Text);
    if (root.kind() != json::Kind::Object) return;
    static constexpr std::string_view keys[] = {"error", "usage", "choices"};
    // One pass over the root picks out all three members.
    auto [error, usage_value, choices] = members(root, keys);

    // Providers that fail mid-answer send the error as an event under the success status.
    if (error && (error->kind() == json::Kind::Object || error->kind() == json::Kind::String))
        throw StreamErrorEvent(std::string(payload));
    // Null usage comes with every chunk from some providers; it would fail to read anyway.
    if (usage_value && !usage_value->is_null()) {
        // A usage object that does not decode leaves the earlier usage in place, so the last
        // readable report wins.
        try {
            ChatUsage u;
            json::Codec<ChatUsage, void>::read(*usage_value, u);
            usage = u;
        } catch (const platform::Error&) {
        }
    }
    // With no usable choices the event may still have contributed usage above.
    if (!choices || choices->kind() != json::Kind::Array || choices->size() == 0) return;
    std::optional<json::Value> first;
    // for_each_element visits every element, so only index 0 is kept; the size check above
    // guarantees `first` is set.
    choices->for_each_element([&](const json::Value& e, std::uint32_t i) {
        if (i == 0) first = e;
    });
    if (first->kind() != json::Kind::Object) return;
    auto delta = member(*first, "delta");
    if (delta && delta->kind() == json::Kind::Object) on_delta(*delta);
}

// Both frame handlers look up these members; the plain stream ignores the third, tool_calls.
constexpr std::string_view delta_keys[] = {"content", "reasoning_content", "tool_calls"};

}  // namespace

// The payload is kept whole besides the message, so callers can inspect the provider's error text.
StreamErrorEvent::StreamErrorEvent(std::string payload)
    : Error(fmt::format("Provider error (200 OK): {}", payload)), payload_(std::move(payload)) {}

// Each piece is flushed at once so it appears before a newline arrives; the write's result is not
// checked.
TextCallback stdout_printer() {
    return [](std::string_view piece) {
        std::fwrite(piece.data(), 1, piece.size(), stdout);
        std::fflush(stdout);
    };
}

TextCallback discard_text() {
    return [](std::string_view) {};
}

std::optional<std::size_t> find_sse_frame_end(std::string_view bytes) { return find_pair(bytes, 0); }

// An empty piece yields no chunk. A reasoning piece "abc" becomes one chunk whose text is
// reasoning_prefix followed by "abc", with done false.
void emit_stream_text(std::string_view piece, bool is_reasoning, const StreamChunkCallback& on_chunk) {
    if (piece.empty()) return;
    StreamChunk chunk;
    if (is_reasoning) {
        chunk.text.reserve(reasoning_prefix.size() + piece.size());
        chunk.text = reasoning_prefix;
    }
    chunk.text += piece;
    on_chunk(chunk);
}

// The prefix goes only to the display: `target` receives the raw piece, so recorded reasoning
// stays free of prefixes.
void append_stream_text(std::string_view piece, std::string& target, bool is_reasoning, const TextCallback& on_text) {
    if (piece.empty()) return;
    target += piece;
    if (!is_reasoning) {
        on_text(piece);
        return;
    }
    std::string shown;
    shown.reserve(reasoning_prefix.size() + piece.size());
    shown += reasoning_prefix;
    shown += piece;
    on_text(shown);
}

// An integer index that fills the whole number text selects the entry. A negative or overflowing
// index fails from_chars and falls back to the count of calls held, as does a float or a missing
// index. An index of 1 therefore merges into entry 1, however many entries exist.
void append_tool_call_delta(const json::Value& element, PartialToolCalls& tool_calls) {
    std::uint64_t key = tool_calls.size();
    std::optional<json::Value> index;
    if (element.kind() == json::Kind::Object) index = member(element, "index");
    if (index && index->kind() == json::Kind::Number && !index->is_float()) {
        std::string_view t = index->number_text();
        std::uint64_t n = 0;
        auto r = std::from_chars(t.data(), t.data() + t.size(), n);
        if (r.ec == std::errc() && r.ptr == t.data() + t.size()) key = n;
    }
    // operator[] creates the entry before the object check, so even a non-object element adds a
    // call slot with empty fields.
    PartialToolCall& call = tool_calls[key];
    if (element.kind() != json::Kind::Object) return;

    static constexpr std::string_view keys[] = {"id", "type", "function"};
    auto [id, type, function] = members(element, keys);
    // "id", "type" and "name" keep their latest value. Argument pieces are concatenated, so
    // "{\"a\":" followed by "1}" becomes "{\"a\":1}".
    if (id && id->kind() == json::Kind::String) call.id = id->str();
    if (type && type->kind() == json::Kind::String) call.type = type->str();
    if (function && function->kind() == json::Kind::Object) {
        static constexpr std::string_view fkeys[] = {"name", "arguments"};
        auto [name, arguments] = members(*function, fkeys);
        if (name && name->kind() == json::Kind::String) call.name = name->str();
        if (arguments && arguments->kind() == json::Kind::String) call.arguments += arguments->str();
    }
}

// Usage comes in by value, is updated by each event and is returned, so the caller must pass back
// the result to keep it across frames.
std::optional<ChatUsage> handle_sse_frame(std::string_view frame, const StreamChunkCallback& on_chunk,
                                          std::optional<ChatUsage> usage) {
    for_each_payload(frame, [&](std::string_view payload) {
        // "[DONE]" is not parsed as JSON; it only produces the end chunk.
        if (payload == "[DONE]") {
            on_chunk(StreamChunk{{}, true});
            return;
        }
        decode_event(payload, usage, [&](const json::Value& delta) {
            auto [content, reasoning, tool_calls] = members(delta, delta_keys);
            for_each_piece(content, [&](std::string_view p) { emit_stream_text(p, false, on_chunk); });
            for_each_piece(reasoning, [&](std::string_view p) { emit_stream_text(p, true, on_chunk); });
        });
    });
    return usage;
}

// Usage lives in `state`, so nothing needs to be returned; "[DONE]" adds nothing to a round.
void handle_stream_round_frame(std::string_view frame, StreamRoundState& state, const TextCallback& on_text) {
    for_each_payload(frame, [&](std::string_view payload) {
        if (payload == "[DONE]") return;
        decode_event(payload, state.usage, [&](const json::Value& delta) {
            auto [content, reasoning, tool_calls] = members(delta, delta_keys);
            for_each_piece(content, [&](std::string_view p) { append_stream_text(p, state.content, false, on_text); });
            for_each_piece(reasoning,
                           [&](std::string_view p) { append_stream_text(p, state.reasoning, true, on_text); });
            if (tool_calls && tool_calls->kind() == json::Kind::Array) {
                tool_calls->for_each_element(
                    [&](const json::Value& e, std::uint32_t) { append_tool_call_delta(e, state.tool_calls); });
            }
        });
    });
}

// Being rvalue-qualified, this moves the strings out of the state, which must not be read
// afterwards. Empty content or reasoning becomes absent rather than "". The map iterates by
// ascending index, so calls come out in index order whatever order their fragments arrived in.
ChatMessage StreamRoundState::into_chat_message() && {
    std::optional<std::string> text;
    if (!content.empty()) text = std::move(content);
    std::optional<std::string> thought;
    if (!reasoning.empty()) thought = std::move(reasoning);
    std::optional<std::vector<ToolCall>> calls;
    if (!tool_calls.empty()) {
        calls.emplace();
        calls->reserve(tool_calls.size());
        for (auto& [index, partial] : tool_calls) {
            calls->push_back(ToolCall{std::move(partial.id), partial.type.empty() ? "function" : std::move(partial.type),
                                      FunctionCall{std::move(partial.name), std::move(partial.arguments)}});
        }
    }
    return ChatMessage::assistant_with_reasoning(std::move(text), std::move(thought), std::move(calls));
}

// `start` marks the first byte not yet handed on. The search begins at scan_from_ when that lies
// further on, so bytes already scanned in earlier calls are not scanned again.
void SseBuffer::feed(std::string_view bytes, const FrameCallback& on_frame) {
    buffer_.append(bytes);
    std::size_t start = 0;
    while (auto end = find_pair(buffer_, std::max(start, scan_from_))) {
        // The frame excludes its separator, and the next frame starts two bytes past it.
        std::string_view frame(buffer_.data() + start, *end - start);
        check_utf8(frame);
        start = *end + 2;
        scan_from_ = start;
        on_frame(frame);
    }
    // A pair may still start at the last byte once more bytes come.
    scan_from_ = std::max(start, buffer_.empty() ? 0 : buffer_.size() - 1);
    // Handed-on frames are erased, and scan_from_ is shifted by the same amount so it still points
    // at the same byte.
    if (start > 0) {
        buffer_.erase(0, start);
        scan_from_ -= start;
    }
}

// The buffer and scan position are reset before the callback runs. A body ending with "data:
// [DONE]" and no blank line still yields that last frame, while a bare trailing "\n" is dropped.
void SseBuffer::finish(const FrameCallback& on_frame) {
    std::string rest = std::move(buffer_);
    buffer_.clear();
    scan_from_ = 0;
    if (std::all_of(rest.begin(), rest.end(), is_ascii_space)) return;
    check_utf8(rest);
    on_frame(rest);
}

}  // namespace zovane::runtime::provider
