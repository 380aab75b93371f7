/*
 * Runs one attempt of a task against a model provider and folds every outcome into a
 * ProviderAttemptResult. execute_with_provider first refuses an unusable provider with
 * no_provider_text and no timing. It then either hands a non-empty tool list to run_tool_chat or
 * makes one plain chat. run_tool_chat wires a ToolCallExecutor into the client's tool loop as its
 * handler and shares with it a counter that sums tool time. Exceptions from the client are caught,
 * written to the workspace's mistake book under a scope, and turned into failure responses. The
 * API duration spans the whole client call, so it includes the tool time.
 */
#include "runner/attempt.hpp"

#include <atomic>
#include <chrono>

#include "stores/mistakes.hpp"
#include "provider/client.hpp"
#include "runner/executor.hpp"
#include "text.hpp"

namespace zovane::cli::runner {

namespace provider = runtime::provider;
using Clock = std::chrono::steady_clock;

namespace {

// Used when the loop's final text is empty after trimming, so the answer is never blank.
constexpr std::string_view no_summary_text = "工具调用已完成，但模型未生成总结，已返回工具结果摘要。";

// Any exception from creating or appending to the mistake book is swallowed, so the failure result
// returned by the caller is unchanged.
void note_mistake(const stdfs::path& workspace, std::string_view scope, std::string_view summary,
                  std::string_view details) {
    try {
        MistakeBookStore::create(workspace).append(scope, summary, details);
    } catch (const std::exception&) {
        // Recording the failure must not change the attempt's outcome.
    }
}

// Usage stays absent, and the time counts from `start` up to the failure.
ProviderAttemptResult failed(std::string text, Clock::time_point start) {
    ProviderAttemptResult r;
    r.response = ProviderResponse::failure(std::move(text));
    r.api_duration_ms = elapsed_ms(Clock::now() - start);
    return r;
}

}  // namespace

bool provider_is_usable(const ModelProvider& provider) {
    // An absent base URL and an empty one are both unusable; the key check is left to the provider
    // module.
    if (!provider.base_url || provider.base_url->empty()) return false;
    return provider::has_usable_key(provider);
}

ProviderAttemptResult execute_with_provider(std::vector<ToolDefinition> tool_definitions, const ModelProvider& provider,
                                            const std::string& system_prompt, const std::string& user_prompt,
                                            std::shared_ptr<const ToolRegistry> registry,
                                            const stdfs::path& workspace_root, std::uint64_t /*max_iterations*/,
                                            ExecutionMode mode, ApprovalPolicy approval,
                                            const StreamCallback& on_stream) {
    // Returns before any clock starts, so api_duration_ms stays 0 when no provider was called.
    if (!provider_is_usable(provider)) {
        ProviderAttemptResult r;
        r.response = ProviderResponse::failure(std::string(no_provider_text));
        return r;
    }
    if (!tool_definitions.empty())
        return run_tool_chat(std::move(tool_definitions), provider, system_prompt, user_prompt, std::move(registry),
                             workspace_root, mode, approval, on_stream);

    // No tools: the user prompt alone, without the system prompt.
    const provider::ProviderClient client;
    const auto start = Clock::now();
    try {
        // The streaming call is chosen whenever on_stream holds a function.
        provider::TextReply reply = on_stream ? client.simple_chat_streaming_with_usage(provider, user_prompt, on_stream)
                                              : client.simple_chat_with_usage(provider, user_prompt);
        ProviderAttemptResult r;
        r.response = ProviderResponse::answer(std::move(reply.text));
        r.usage = reply.usage;
        r.api_duration_ms = elapsed_ms(Clock::now() - start);
        return r;
    } catch (const std::exception& e) {
        note_mistake(workspace_root, "provider:chat", "主模型调用失败", e.what());
        // e.what() becomes both the mistake details and the failure text.
        return failed(e.what(), start);
    }
}

ProviderAttemptResult run_tool_chat(std::vector<ToolDefinition> tool_definitions, const ModelProvider& provider,
                                    const std::string& system_prompt, const std::string& user_prompt,
                                    std::shared_ptr<const ToolRegistry> registry, const stdfs::path& workspace_root,
                                    ExecutionMode mode, ApprovalPolicy approval, const StreamCallback& on_stream) {
    const provider::ProviderClient client;
    // Shared because the executor adds each call's time from inside the handler, while this
    // function reads the total after the loop ends.
    auto tool_time_ms = std::make_shared<std::atomic<std::uint64_t>>(0);
    auto executor = std::make_shared<const ToolCallExecutor>(provider, workspace_root, std::move(registry),
                                                             tool_time_ms, mode, approval);
    // The lambda holds the executor by shared pointer, so the executor stays alive as long as any
    // copy of the handler the client keeps.
    provider::ToolCallHandler handler = [executor](const std::string& name, const platform::json::Tree& arguments) {
        return executor->execute(name, arguments);
    };
    const auto start = Clock::now();
    ProviderAttemptResult r;
    try {
        provider::ToolChatOutcome outcome =
            on_stream ? client.tool_chat_streaming(provider, system_prompt, user_prompt, std::move(tool_definitions),
                                                   std::move(handler), on_stream)
                      : client.tool_chat(provider, system_prompt, user_prompt, std::move(tool_definitions),
                                         std::move(handler));
        const std::string_view text = platform::text::trim(outcome.final_text);
        // For example, a final text of "\n  " trims to empty and is replaced by no_summary_text.
        r.response = ProviderResponse::answer(std::string(text.empty() ? no_summary_text : text));
        r.usage = outcome.usage;
        // Whatever interaction the loop left open travels on as the result's pending question.
        r.pending_question = std::move(outcome.pending_interaction);
    } catch (const std::exception& e) {
        note_mistake(workspace_root, "provider:tool_chat", "模型 tool calling 循环失败", e.what());
        r.response = ProviderResponse::failure(e.what());
    }
    // Set after the try block, so a failure also carries its elapsed time and any tool time
    // counted before it.
    r.api_duration_ms = elapsed_ms(Clock::now() - start);
    r.tool_duration_ms = tool_time_ms->load();
    return r;
}

}  // namespace zovane::cli::runner
