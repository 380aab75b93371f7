#pragma once
// The chat-completions client: every conversation with a model goes through ProviderClient.
// It posts OpenAI-compatible requests to "{base}/chat/completions" with bearer authorisation and
// reads the reply whole or as a stream of server-sent events. Calls block until they are done.
#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "model/provider/chat_message.hpp"
#include "model/provider/chat_request.hpp"
#include "model/provider/chat_response.hpp"
#include "model/provider/model_provider.hpp"
#include "provider/sse.hpp"
#include "provider/tool_loop.hpp"

namespace zovane::platform::http {
struct Request;
}

namespace zovane::runtime::provider {

using kernel::model::provider::ChatMessage;
using kernel::model::provider::ChatRequest;
using kernel::model::provider::ChatResponse;
using kernel::model::provider::ChatUsage;
using kernel::model::provider::ModelProvider;
using kernel::model::provider::ProviderKind;
using kernel::model::provider::ToolDefinition;

// The kind's public endpoint base, without a trailing slash; empty for a custom kind.
std::string default_base_url(const ProviderKind& kind);
// The name of the kind's API-key variable; none for Ollama and custom kinds.
std::optional<std::string_view> env_key_name(const ProviderKind& kind);
// The kind's API key from the environment, read afresh: absent when the kind has no variable,
// when it is unset or when its value is not UTF-8; a variable set but empty gives "".
std::optional<std::string> env_key(const ProviderKind& kind);

// "{base}/chat/completions" with the provider's base URL as given (no slash added or removed),
// or the kind's default base URL when it has none.
std::string resolve_endpoint(const ModelProvider& provider);
// The provider's own key when it has one (even empty). Otherwise the environment's key, but only
// for the kind's own default endpoint: a base URL that came from a project's settings must not
// receive the user's key.
std::optional<std::string> resolve_api_key(const ModelProvider& provider);

// Whether a call may go out with `provider`: it has a key of its own that is not blank, or it is
// an Ollama server, which takes none. Every front end checks this before it connects.
bool has_usable_key(const ModelProvider& provider);

// The request for `provider` with the model's rules for thinking, temperature, top-p, output
// limit and reasoning effort applied.
ChatRequest build_request(const ModelProvider& provider, std::vector<ChatMessage> messages,
                          std::optional<std::vector<ToolDefinition>> tools, bool stream);

// The model identifiers a provider lists, in reply order: GET "{base_url}/models" with
// "Authorization: Bearer {api_key}" (sent also when the key is empty) and a 30-second bound on
// the whole exchange. The base URL is used as given.
std::vector<std::string> list_models(std::string_view base_url, const std::string& api_key);

// A reply's text with the usage the provider reported, if any.
struct TextReply {
    std::string text;
    std::optional<ChatUsage> usage;
};

// One round of the tool loop: the assistant's message (text, reasoning, tool calls) and usage.
struct RoundReply {
    ChatMessage message;
    std::optional<ChatUsage> usage;
};

class ProviderClient {
public:
    // Bounds on silence, not on the whole exchange: a reasoning model's answer can take minutes
    // and is never cut while it keeps arriving.
    struct Timeouts {
        // Establishing the connection (TLS included).
        std::chrono::milliseconds connect{std::chrono::seconds(30)};
        // Waiting for the reply's first byte, then between any two pieces of its body.
        std::chrono::milliseconds idle{std::chrono::seconds(30)};
    };

    ProviderClient() = default;
    explicit ProviderClient(Timeouts timeouts) : timeouts_(timeouts) {}

    // The HTTP request this client sends for `request`: POST of its compact JSON to the endpoint,
    // "Authorization: Bearer {key}" only when a key resolves, nothing else of ours.
    platform::http::Request http_request(const ModelProvider& provider, const ChatRequest& request) const;

    // Sends `request` as it is and decodes the whole reply.
    ChatResponse chat(const ModelProvider& provider, const ChatRequest& request) const;
    // One user message, not streamed; the first choice's text ("" when it has none).
    std::string simple_chat(const ModelProvider& provider, std::string prompt) const;
    TextReply simple_chat_with_usage(const ModelProvider& provider, std::string prompt) const;
    TextReply simple_chat_messages_with_usage(const ModelProvider& provider, std::vector<ChatMessage> messages) const;

    // Streamed, without tools: every piece goes to `on_chunk` as it arrives, and an end chunk for
    // every "[DONE]".
    std::optional<ChatUsage> stream_chat_with_callback(const ModelProvider& provider, std::vector<ChatMessage> messages,
                                                       const StreamChunkCallback& on_chunk) const;
    // Streamed one-prompt chat: pieces go to `on_text`; the text is all of them joined, reasoning
    // pieces with their prefix where they arrived.
    TextReply simple_chat_streaming_with_usage(const ModelProvider& provider, std::string prompt,
                                               const TextCallback& on_text) const;
    // One streamed round of the tool loop.
    RoundReply stream_round_with_callback(const ModelProvider& provider, std::vector<ChatMessage> messages,
                                          std::vector<ToolDefinition> tools, const TextCallback& on_text) const;

    // The tool-calling loop (tool_loop.cpp). `tool_chat` streams every round too, showing nothing.
    ToolChatOutcome tool_chat(const ModelProvider& provider, std::string system_prompt, std::string user_prompt,
                              std::vector<ToolDefinition> tools, ToolCallHandler executor) const;
    ToolChatOutcome tool_chat_streaming(const ModelProvider& provider, std::string system_prompt,
                                        std::string user_prompt, std::vector<ToolDefinition> tools,
                                        ToolCallHandler executor, const TextCallback& on_text) const;

    const Timeouts& timeouts() const { return timeouts_; }

private:
    // Posts a streamed request and hands each complete frame, checked UTF-8, to `on_frame`.
    void stream_frames(const ModelProvider& provider, const ChatRequest& request, const FrameCallback& on_frame) const;

    Timeouts timeouts_;
};

}  // namespace zovane::runtime::provider
