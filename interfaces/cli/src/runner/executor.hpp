#pragma once
// The tool executor of one provider attempt: every tool call the model requests passes the
// approval gate of the mode and policy, runs through the registry (and its pre-flight guard),
// and comes back as one JSON value for the model. Failures go to the mistake book.
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "execution/context.hpp"
#include "json/tree.hpp"
#include "model/provider/chat_request.hpp"
#include "model/provider/model_provider.hpp"
#include "schema/task.hpp"
#include "tools/registry.hpp"

namespace zovane::cli::runner {

namespace stdfs = std::filesystem;
using kernel::execution::ApprovalPolicy;
using kernel::model::provider::ModelProvider;
using kernel::model::provider::ToolDefinition;
using kernel::schema::ExecutionMode;
using runtime::tools::SideEffectLevel;
using runtime::tools::ToolRegistry;

// "read_only", "modify", "execute": the level as the approval questions write it.
std::string_view level_text(SideEffectLevel level);

class ToolCallExecutor {
public:
    ToolCallExecutor(ModelProvider provider, stdfs::path workspace_root, std::shared_ptr<const ToolRegistry> registry,
                     std::shared_ptr<std::atomic<std::uint64_t>> tool_time_ms, ExecutionMode mode,
                     ApprovalPolicy approval);

    // Never throws for a tool's sake: refusals, unknown tools, failures and errors all become
    // JSON results.
    platform::json::Tree execute(const std::string& name, const platform::json::Tree& arguments) const;

    const ModelProvider& provider() const { return provider_; }

private:
    ModelProvider provider_;
    stdfs::path workspace_root_;
    std::shared_ptr<const ToolRegistry> registry_;
    std::shared_ptr<std::atomic<std::uint64_t>> tool_time_ms_;
    ExecutionMode mode_;
    ApprovalPolicy approval_;
};

// media.read's arguments completed from the attempt's provider: "model" when missing, the base
// URL override when missing and non-empty, and the API key only when it goes to the provider's
// own endpoint. Keys the model gave are never replaced; a value that is not an object is
// returned as it is.
platform::json::Tree enrich_media_read_args(const platform::json::Tree& arguments, const ModelProvider& provider);

// The definitions offered to the model, in the order of `names` (unknown names skipped); plan
// mode offers read-only tools, "fs.search" and "web.search" only.
std::vector<ToolDefinition> build_tool_definitions(const ToolRegistry& registry, const std::vector<std::string>& names,
                                                   ExecutionMode mode);

}  // namespace zovane::cli::runner
