#pragma once
// One attempt at a task with one model: the provider check, then the tool-calling conversation
// (or one plain chat when no tools are offered). Every outcome, good or bad, is a result record.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "execution/context.hpp"
#include "json/tree.hpp"
#include "model/provider/chat_response.hpp"
#include "model/provider/chat_request.hpp"
#include "model/provider/model_provider.hpp"
#include "provider/sse.hpp"
#include "runner/output.hpp"
#include "schema/task.hpp"
#include "tools/registry.hpp"

namespace zovane::cli::runner {

namespace stdfs = std::filesystem;
using kernel::execution::ApprovalPolicy;
using kernel::model::provider::ModelProvider;
using kernel::model::provider::ToolDefinition;
using runtime::tools::ToolRegistry;

// Takes one streamed text piece. An empty function means no stream: nothing is shown while the
// attempt runs.
using StreamCallback = runtime::provider::TextCallback;

// What an attempt fails with when its provider cannot be called at all.
inline constexpr std::string_view no_provider_text = "没有可用的 provider 配置，请先运行 /login 或 zovane init";

struct ProviderAttemptResult {
    ProviderResponse response = ProviderResponse::failure("");
    std::optional<ChatUsage> usage;  // absent for failures
    std::optional<platform::json::Tree> pending_question;
    std::uint64_t api_duration_ms = 0;   // 0 when no provider was called
    std::uint64_t tool_duration_ms = 0;  // 0 without tools
};

// Whether a task run may call `provider`: it needs a non-empty base URL and an API key that is
// not blank, except an Ollama server, which takes none.
bool provider_is_usable(const ModelProvider& provider);

// Never throws. With tool definitions this is run_tool_chat; without, one chat completion of the
// user prompt alone, streamed through `on_stream` when there is one.
ProviderAttemptResult execute_with_provider(std::vector<ToolDefinition> tool_definitions, const ModelProvider& provider,
                                            const std::string& system_prompt, const std::string& user_prompt,
                                            std::shared_ptr<const ToolRegistry> registry,
                                            const stdfs::path& workspace_root, std::uint64_t max_iterations,
                                            ExecutionMode mode, ApprovalPolicy approval,
                                            const StreamCallback& on_stream);

// The tool-calling rounds of one attempt through the provider client's loop, every call going
// through a ToolCallExecutor. Never throws: a failed loop is the result's failure text and one
// mistake-book entry.
ProviderAttemptResult run_tool_chat(std::vector<ToolDefinition> tool_definitions, const ModelProvider& provider,
                                    const std::string& system_prompt, const std::string& user_prompt,
                                    std::shared_ptr<const ToolRegistry> registry, const stdfs::path& workspace_root,
                                    ExecutionMode mode, ApprovalPolicy approval, const StreamCallback& on_stream);

}  // namespace zovane::cli::runner
