/*
 * Talks to chat model providers over HTTP. Free functions resolve per-family defaults, such as the
 * base URL and an API key from the environment, build a ChatRequest from a provider's model rule,
 * and list models. ProviderClient turns a request into an HTTP POST through http_request and
 * offers blocking and streaming calls on top of it. Streaming feeds raw chunks to an SseBuffer,
 * which hands frames to a handler that accumulates text, usage or a whole round's message. Errors
 * built here from a response body go through redacted first.
 */
#include "provider/client.hpp"

#include <cstdlib>
#include <utility>

#include <fmt/format.h>

#include "http.hpp"
#include "json/codec.hpp"
#include "model/config/presets.hpp"
#include "text.hpp"

namespace zovane::runtime::provider {

namespace http = platform::http;
namespace json = platform::json;
namespace presets = kernel::model::config;
using kernel::model::provider::ThinkingConfig;
using Family = ProviderKind::Family;

namespace {

// The preset names MiMo's token-plan endpoint; the client's own default is the public API host.
constexpr std::string_view mimo_base_url = "https://api.xiaomimimo.com/v1";
// Sent to models that neither think nor have a temperature rule.
constexpr float default_temperature = 0.7f;

// E.g. 404 becomes "404" followed by its reason phrase, while a code with no phrase, such as 599,
// becomes "599 <unknown status code>".
std::string status_text(int status) {
    std::string_view reason = http::reason_phrase(status);
    return fmt::format("{} {}", status, reason.empty() ? "<unknown status code>" : reason);
}

// `text` with every copy of the API key blotted out: an error body that echoes the key must
// not reach the screen, the mistake book or the health file.
std::string redacted(std::string text, const std::optional<std::string>& key) {
    // An absent key, or one shorter than four characters, leaves the text unchanged.
    if (!key || key->size() < 4) return text;
    // The search resumes 10 characters past each hit, the length of "[redacted]", so the inserted
    // marker is never searched again, even if the key occurs inside it.
    for (auto at = text.find(*key); at != std::string::npos; at = text.find(*key, at + 10))
        text.replace(at, key->size(), "[redacted]");
    return text;
}

// The body is decoded leniently as UTF-8 before redaction, so a malformed body still yields a
// message.
[[noreturn]] void fail_status(const http::Response& response, const std::optional<std::string>& key) {
    throw platform::Error(fmt::format("Provider error ({}): {}", status_text(response.status),
                                      redacted(platform::text::lossy_utf8(response.body), key)));
}

// Only the id of each entry in the data array of the /models reply is decoded.
struct ModelItem {
    std::string id;
};
struct ModelsResponse {
    std::vector<ModelItem> data;
};

}  // namespace

}  // namespace zovane::runtime::provider

namespace zovane::platform::json {
ZOVANE_JSON_RECORD(runtime::provider::ModelItem, "ModelItem", Chat, field("id", &runtime::provider::ModelItem::id));
ZOVANE_JSON_RECORD(runtime::provider::ModelsResponse, "ModelsResponse", Chat,
                   field("data", &runtime::provider::ModelsResponse::data));
}  // namespace zovane::platform::json

namespace zovane::runtime::provider {

std::string default_base_url(const ProviderKind& kind) {
    switch (kind.family()) {
        case Family::OpenAi: return std::string(presets::openai_base_url);
        case Family::DeepSeek: return std::string(presets::deepseek_base_url);
        case Family::Mimo: return std::string(mimo_base_url);
        case Family::LongCat: return std::string(presets::longcat_base_url);
        case Family::Ollama: return std::string(presets::ollama_base_url);
        // Custom has no default host, so without its own base_url its endpoint is just
        // "/chat/completions".
        case Family::Custom: return {};
    }
    // Reached only for a family value outside the listed cases.
    return {};
}

std::optional<std::string_view> env_key_name(const ProviderKind& kind) {
    switch (kind.family()) {
        case Family::OpenAi: return "OPENAI_API_KEY";
        case Family::DeepSeek: return "DEEPSEEK_API_KEY";
        case Family::Mimo: return "MIMO_API_KEY";
        case Family::LongCat: return "LONGCAT_API_KEY";
        // Neither of these families reads the environment.
        case Family::Ollama:
        case Family::Custom: return std::nullopt;
    }
    return std::nullopt;
}

std::optional<std::string> env_key(const ProviderKind& kind) {
    auto name = env_key_name(kind);
    if (!name) return std::nullopt;
    const char* value = std::getenv(std::string(*name).c_str());
    // An unset variable, or one whose value is not valid UTF-8, gives no key; a variable that is
    // set but empty gives an empty key.
    if (!value || !platform::text::is_valid_utf8(value)) return std::nullopt;
    return std::string(value);
}

std::string resolve_endpoint(const ModelProvider& provider) {
    return fmt::format("{}/chat/completions", provider.base_url ? *provider.base_url : default_base_url(provider.kind));
}

std::optional<std::string> resolve_api_key(const ModelProvider& provider) {
    if (provider.api_key) return provider.api_key;
    // The environment key is withheld when base_url points anywhere other than the family's
    // default host; an explicit api_key is sent regardless of host. For Custom, any non-empty
    // base_url differs from the empty default.
    if (provider.base_url && *provider.base_url != default_base_url(provider.kind)) return std::nullopt;
    return env_key(provider.kind);
}

bool has_usable_key(const ModelProvider& provider) {
    // Ollama is always usable. For every other family, only an explicit, non-blank api_key counts;
    // an environment key that resolve_api_key would find is not considered here.
    if (provider.kind == ProviderKind::Ollama) return true;
    return provider.api_key && !platform::text::trim(*provider.api_key).empty();
}

std::vector<std::string> list_models(std::string_view base_url, const std::string& api_key) {
    http::Request request = http::Request::get(fmt::format("{}/models", base_url));
    request.bearer(api_key);
    // The whole request has a 30-second ceiling, unlike chat requests, which clear the total
    // timeout.
    request.total_timeout = std::chrono::seconds(30);
    http::Response response;
    try {
        response = http::send(request);
    } catch (platform::Error& e) {
        // A transport failure keeps its error and gains the URL as context before being rethrown.
        e.context(fmt::format("请求模型列表失败: {}", request.url));
        throw;
    }
    if (!response.success())
        throw platform::Error::format("模型列表请求失败 ({}): {}", status_text(response.status),
                                      redacted(platform::text::lossy_utf8(response.body), api_key));
    std::vector<std::string> ids;
    // Ids keep the order of the provider's data array; an unparsable body throws from from_text.
    for (auto& item : json::from_text<ModelsResponse>(response.body).data) ids.push_back(std::move(item.id));
    return ids;
}

ChatRequest build_request(const ModelProvider& provider, std::vector<ChatMessage> messages,
                          std::optional<std::vector<ToolDefinition>> tools, bool stream) {
    ChatRequest request;
    request.model = provider.model;
    request.messages = std::move(messages);
    request.tools = std::move(tools);
    request.stream = stream;

    const auto& rule = provider.rule;
    // Thinking is switched on by the provider's needs_thinking, while the temperature and top_p
    // choices below read rule->thinking; these are separate inputs.
    if (provider.needs_thinking()) {
        ThinkingConfig thinking = ThinkingConfig::enabled();
        if (rule && rule->reasoning_effort) thinking.reasoning_effort = rule->reasoning_effort;
        request.thinking = std::move(thinking);
    }
    // Copied whenever a rule exists, even when its reasoning_effort is empty.
    if (rule) request.reasoning_effort = rule->reasoning_effort;
    // Trace: a temperature rule with thinking set gives thinking_override, and with thinking unset
    // gives default_value. With no temperature rule, it is 0.7 when thinking is not enabled and
    // absent when it is.
    if (rule && rule->temperature) {
        if (rule->thinking)
            request.temperature = rule->temperature->thinking_override;
        else
            request.temperature = rule->temperature->default_value;
    } else if (!request.thinking) {
        request.temperature = default_temperature;
    }
    // top_p is sent only for a rule without thinking, and max_tokens only when the rule has an
    // output limit.
    if (rule && rule->top_p && !rule->thinking) request.top_p = rule->top_p->default_value;
    if (rule && rule->limit) request.max_tokens = rule->limit->output;
    return request;
}

http::Request ProviderClient::http_request(const ModelProvider& provider, const ChatRequest& request) const {
    http::Request out = http::Request::post_json(resolve_endpoint(provider), json::to_text(request));
    // No bearer token is added when no key resolves, e.g. for Ollama or for a custom host without
    // api_key.
    if (auto key = resolve_api_key(provider)) out.bearer(std::move(*key));
    out.connect_timeout = timeouts_.connect;
    out.idle_timeout = timeouts_.idle;
    // With the total deadline cleared, only the connect and idle limits apply, so a long streamed
    // reply is bounded by the gaps between data rather than by its full length.
    out.total_timeout.reset();
    return out;
}

ChatResponse ProviderClient::chat(const ModelProvider& provider, const ChatRequest& request) const {
    http::Response response = http::send(http_request(provider, request));
    // The key is resolved again only for redaction, and it is the same key that was sent.
    if (!response.success()) fail_status(response, resolve_api_key(provider));
    try {
        return json::from_text<ChatResponse>(response.body);
    } catch (platform::Error& e) {
        // A decoding failure gets this context and is rethrown as the original error.
        e.context("error decoding response body");
        throw;
    }
}

std::string ProviderClient::simple_chat(const ModelProvider& provider, std::string prompt) const {
    return simple_chat_with_usage(provider, std::move(prompt)).text;
}

TextReply ProviderClient::simple_chat_with_usage(const ModelProvider& provider, std::string prompt) const {
    std::vector<ChatMessage> messages;
    messages.push_back(ChatMessage::user(std::move(prompt)));
    return simple_chat_messages_with_usage(provider, std::move(messages));
}

TextReply ProviderClient::simple_chat_messages_with_usage(const ModelProvider& provider,
                                                          std::vector<ChatMessage> messages) const {
    // No tools and no streaming: a single blocking completion.
    ChatResponse response = chat(provider, build_request(provider, std::move(messages), std::nullopt, false));
    if (response.choices.empty()) throw platform::Error("No response from provider");
    TextReply out;
    const auto& content = response.choices.front().message.content;
    // Only the first choice is read; content without text leaves text empty while usage is still
    // returned.
    if (content && content->text()) out.text = *content->text();
    out.usage = response.usage;
    return out;
}

void ProviderClient::stream_frames(const ModelProvider& provider, const ChatRequest& request,
                                   const FrameCallback& on_frame) const {
    http::Request out = http_request(provider, request);
    SseBuffer buffer;
    int status = 0;
    try {
        http::Response response = http::stream(
            out,
            [&](std::string_view chunk) {
                buffer.feed(chunk, on_frame);
                return true;
            },
            [&](const http::Response& head) {
                // Status is captured here because the catch block below has no response to read it
                // from.
                status = head.status;
                return head.success();
            });
        // Checked after the body ends; a non-success status throws through fail_status with the
        // redacted body.
        if (!response.success()) fail_status(response, resolve_api_key(provider));
        // finish runs only after a successful status, once every chunk has been fed.
        buffer.finish(on_frame);
    } catch (const StreamErrorEvent& e) {
        const auto key = resolve_api_key(provider);
        // With a 200 status, the stream's error event is rethrown as is, or re-created with the
        // key blotted out when its payload contains it. The length check mirrors the
        // four-character threshold in redacted.
        if (status == 200) {
            if (!key || key->size() < 4 || e.payload().find(*key) == std::string::npos) throw;
            throw StreamErrorEvent(redacted(e.payload(), key));
        }
        // Any other status, including 0 when no head was seen, becomes a platform::Error carrying
        // the status text and the redacted payload.
        throw platform::Error(fmt::format("Provider error ({}): {}", status_text(status), redacted(e.payload(), key)));
    }
}

std::optional<ChatUsage> ProviderClient::stream_chat_with_callback(const ModelProvider& provider,
                                                                   std::vector<ChatMessage> messages,
                                                                   const StreamChunkCallback& on_chunk) const {
    ChatRequest request = build_request(provider, std::move(messages), std::nullopt, true);
    std::optional<ChatUsage> usage;
    // Usage is threaded through every frame: each call receives the value so far, and its return
    // replaces it.
    stream_frames(provider, request, [&](std::string_view frame) { usage = handle_sse_frame(frame, on_chunk, usage); });
    return usage;
}

TextReply ProviderClient::simple_chat_streaming_with_usage(const ModelProvider& provider, std::string prompt,
                                                           const TextCallback& on_text) const {
    std::vector<ChatMessage> messages;
    messages.push_back(ChatMessage::user(std::move(prompt)));
    TextReply out;
    out.usage = stream_chat_with_callback(provider, std::move(messages), [&](const StreamChunk& chunk) {
        // The done chunk is skipped; only text chunks are forwarded and appended, in arrival
        // order.
        if (chunk.done) return;
        on_text(chunk.text);
        out.text += chunk.text;
    });
    return out;
}

RoundReply ProviderClient::stream_round_with_callback(const ModelProvider& provider, std::vector<ChatMessage> messages,
                                                      std::vector<ToolDefinition> tools,
                                                      const TextCallback& on_text) const {
    ChatRequest request = build_request(provider, std::move(messages), std::move(tools), true);
    StreamRoundState state;
    stream_frames(provider, request,
                  [&](std::string_view frame) { handle_stream_round_frame(frame, state, on_text); });
    // Usage is copied out first because into_chat_message is called on the moved state and
    // consumes it.
    std::optional<ChatUsage> usage = state.usage;
    return {std::move(state).into_chat_message(), usage};
}

}  // namespace zovane::runtime::provider
