/*
 * Runs each tool call a model requests and answers it with one JSON value. execute first applies
 * the plan-mode refusal, then the build-mode gate against the approval policy, and only then looks
 * the tool up and runs it through the registry. An unsuccessful output becomes an {"error": ...}
 * object; an exception becomes one too, or, when it reads like a permission refusal, a retry
 * question. Time from the call's start is added to the shared counter only for calls that get past
 * the gate. enrich_media_read_args fills media.read arguments from the provider, and
 * build_tool_definitions picks the offered definitions by the same plan-mode rule the refusal
 * uses.
 */
#include "runner/executor.hpp"

#include <chrono>
#include <optional>

#include <fmt/format.h>

#include "error.hpp"
#include "stores/mistakes.hpp"
#include "runner/approval.hpp"
#include "runner/output.hpp"

namespace zovane::cli::runner {

namespace json = platform::json;
using json::Tree;
using runtime::tools::RegisteredTool;
using runtime::tools::ToolOutput;

namespace {

// A null tool maps to nothing, which the approval functions read as an unregistered name.
std::optional<GatedTool> gated(const RegisteredTool* tool) {
    if (!tool) return std::nullopt;
    return GatedTool{.read_only = tool->spec.side_effect_level == SideEffectLevel::ReadOnly,
                     .requires_approval = tool->spec.requires_approval};
}

Tree error_object(std::string text) {
    Tree t = Tree::object();
    t["error"] = std::move(text);
    return t;
}

// The scope names the tool, e.g. "tool:fs.write".
void note_mistake(const stdfs::path& workspace, const std::string& name, std::string_view summary,
                  std::string_view details) {
    try {
        MistakeBookStore::create(workspace).append(fmt::format("tool:{}", name), summary, details);
    } catch (const std::exception&) {
        // The model still gets the tool's answer.
    }
}

std::string_view without_trailing_slashes(std::string_view url) {
    while (!url.empty() && url.back() == '/') url.remove_suffix(1);
    return url;
}

}  // namespace

std::string_view level_text(SideEffectLevel level) {
    switch (level) {
    case SideEffectLevel::ReadOnly: return "read_only";
    case SideEffectLevel::Modify: return "modify";
    case SideEffectLevel::Execute: return "execute";
    }
    // Reached only for a value outside the three enumerators, which is then written like Execute.
    return "execute";
}

ToolCallExecutor::ToolCallExecutor(ModelProvider provider, stdfs::path workspace_root,
                                   std::shared_ptr<const ToolRegistry> registry,
                                   std::shared_ptr<std::atomic<std::uint64_t>> tool_time_ms, ExecutionMode mode,
                                   ApprovalPolicy approval)
    : provider_(std::move(provider)),
      workspace_root_(std::move(workspace_root)),
      registry_(std::move(registry)),
      tool_time_ms_(std::move(tool_time_ms)),
      mode_(mode),
      approval_(approval) {}

Tree ToolCallExecutor::execute(const std::string& name, const Tree& arguments) const {
    const auto start = std::chrono::steady_clock::now();
    const RegisteredTool* tool = registry_->get(name);
    // An unregistered tool, such as an unknown "mcp." name, is described as "execute" in its
    // approval question.
    const SideEffectLevel level = tool ? tool->spec.side_effect_level : SideEffectLevel::Execute;
    const std::optional<GatedTool> facts = gated(tool);

    // Refusals and approval questions return before any timing, so they add nothing to tool time.
    if (refused_in_plan_mode(mode_, name, facts)) return denied_by_policy();
    if (gate_applies(mode_, name, facts)) {
        // With Approve neither branch returns, and the call runs.
        if (approval_ == ApprovalPolicy::Prompt) return build_approval_question(name, arguments, level_text(level));
        if (approval_ == ApprovalPolicy::Deny) return denied_by_policy();
    }

    // Each path that calls it adds the elapsed milliseconds once, with no ordering needed beyond
    // the atomic add.
    const auto count_time = [&] {
        tool_time_ms_->fetch_add(elapsed_ms(std::chrono::steady_clock::now() - start), std::memory_order_relaxed);
    };
    if (!tool) {
        count_time();
        return error_object(fmt::format("unknown tool: {}", name));
    }

    // Only media.read is enriched; every other tool runs with a copy of the model's arguments.
    Tree run_arguments = name == "media.read" ? enrich_media_read_args(arguments, provider_) : arguments;
    Tree result;
    try {
        ToolOutput output = registry_->execute(name, std::move(run_arguments));
        if (output.success) {
            result = std::move(output.data);
        } else {
            // A failure without a message gives {"error": ""} and a mistake entry with empty
            // details.
            std::string message = output.message.value_or("");
            note_mistake(workspace_root_, name, "工具执行失败", message);
            result = error_object(std::move(message));
        }
    } catch (const std::exception& e) {
        const std::string text = e.what();
        // The question gets the model's arguments, not run_arguments, so values added by
        // enrich_media_read_args, such as the provider's key, do not appear in it.
        if (auto question = build_permission_approval_question(mode_, name, arguments, level_text(level), text)) {
            result = std::move(*question);
        } else {
            note_mistake(workspace_root_, name, "工具执行异常", text);
            result = error_object(text);
        }
    }
    count_time();
    return result;
}

Tree enrich_media_read_args(const Tree& arguments, const ModelProvider& provider) {
    Tree out = arguments;
    // A value that is not an object, e.g. an array or null, cannot take members and is returned
    // unchanged.
    if (!out.is_object()) return out;
    if (!out.contains("model")) out["model"] = provider.model;
    // Tested before base_url is filled in, so a URL copied from the provider below never counts as
    // the model's choice.
    const bool model_chose_url = out.contains("base_url");
    if (!model_chose_url && provider.base_url && !provider.base_url->empty()) out["base_url"] = *provider.base_url;
    // The key goes only where the provider's own key belongs: a base URL the model picked gets none.
    bool own_endpoint = !model_chose_url;
    if (model_chose_url) {
        const Tree& url = out["base_url"];
        own_endpoint = url.is_string() && provider.base_url &&
                       without_trailing_slashes(url.get_ref<const std::string&>()) ==
                           without_trailing_slashes(*provider.base_url);
    }
    // An api_key the model supplied is kept as it is, never overwritten.
    if (!out.contains("api_key") && own_endpoint && provider.api_key && !provider.api_key->empty())
        out["api_key"] = *provider.api_key;
    return out;
}

std::vector<ToolDefinition> build_tool_definitions(const ToolRegistry& registry, const std::vector<std::string>& names,
                                                   ExecutionMode mode) {
    std::vector<ToolDefinition> out;
    for (const auto& name : names) {
        const RegisteredTool* tool = registry.get(name);
        // Names missing from the registry are skipped without error.
        if (!tool) continue;
        // The same rule refused_in_plan_mode applies to registered tools, so plan mode never
        // offers a tool it would then refuse.
        if (mode == ExecutionMode::Plan && !offered_in_plan_mode(name, gated(tool))) continue;
        out.push_back(tool->spec.to_tool_definition());
    }
    return out;
}

}  // namespace zovane::cli::runner
