/*
 * Decides, without side effects, how a tool call is treated in each execution mode, and builds the
 * JSON questions shown to the user. gate_applies and refused_in_plan_mode classify a call from its
 * name and the registry facts in GatedTool. Both question builders go through question(), so the
 * two share one shape: kind "tool_approval", pending true, three labelled options in the order
 * refuse, allow once, allow for the session, and the call's own arguments. The permission question
 * differs only in its texts and an extra "error" member.
 */
#include "runner/approval.hpp"

#include <array>
#include <string>

#include <fmt/format.h>

#include "text.hpp"

namespace zovane::cli::runner {

namespace json = platform::json;
using json::Tree;

namespace {

// Compared against the lowercased error text as substrings, so every phrase must be written in
// lowercase to match at all.
constexpr std::array<std::string_view, 7> permission_phrases{
    "denied by policy",
    "permission denied",
    "blocked by sandbox policy",
    "network access blocked by sandbox policy",
    "path is blocked by sandbox policy",
    "working directory is blocked by sandbox policy",
    "outside workspace",
};

struct Option {
    std::string_view label;
    std::string_view description;
};

Tree options(const std::array<Option, 3>& items) {
    Tree list = Tree::array();
    for (const auto& item : items) {
        Tree option = Tree::object();
        option["description"] = std::string(item.description);
        option["label"] = std::string(item.label);
        list.push_back(std::move(option));
    }
    return list;
}

// The args member holds the arguments exactly as the caller passed them.
Tree question(std::string_view tool_name, const Tree& arguments, std::string_view level, std::string text,
              const std::array<Option, 3>& items) {
    Tree q = Tree::object();
    q["args"] = arguments;
    q["kind"] = "tool_approval";
    q["multiple"] = false;
    q["options"] = options(items);
    q["pending"] = true;
    q["question"] = std::move(text);
    q["side_effect_level"] = std::string(level);
    q["tool_name"] = std::string(tool_name);
    return q;
}

bool starts_with_mcp(std::string_view name) { return name.starts_with("mcp."); }

}  // namespace

// Outside Build mode nothing is gated. A registered read-only tool without requires_approval
// passes unless its name starts with "mcp.". For example, an unregistered "mcp.foo" is gated,
// while an unregistered "fs.xyz" is not and goes on to the unknown-tool answer.
bool gate_applies(ExecutionMode mode, std::string_view name, const std::optional<GatedTool>& tool) {
    if (mode != ExecutionMode::Build) return false;
    if (tool && (!tool->read_only || tool->requires_approval)) return true;
    return starts_with_mcp(name);
}

// An unregistered name is never offered, not even "fs.search". The two search names are offered
// when registered, whatever their side-effect level.
bool offered_in_plan_mode(std::string_view name, const std::optional<GatedTool>& tool) {
    return tool && (tool->read_only || name == "fs.search" || name == "web.search");
}

// A registered tool is refused exactly when plan mode does not offer it. An unregistered name is
// refused only with the "mcp." prefix.
bool refused_in_plan_mode(ExecutionMode mode, std::string_view name, const std::optional<GatedTool>& tool) {
    if (mode != ExecutionMode::Plan) return false;
    if (!tool) return starts_with_mcp(name);
    return !offered_in_plan_mode(name, tool);
}

Tree denied_by_policy() {
    Tree t = Tree::object();
    t["error"] = "denied by policy";
    return t;
}

Tree build_approval_question(std::string_view tool_name, const Tree& arguments, std::string_view level) {
    static constexpr std::array<Option, 3> items{{
        {"拒绝", "取消这次修改操作"},
        {"允许一次", "仅本次执行允许该修改操作"},
        {"本会话总是允许", "本会话内后续修改操作都自动允许"},
    }};
    return question(tool_name, arguments, level, fmt::format("工具 {} 需要修改工作区，是否允许继续执行？", tool_name),
                    items);
}

std::optional<Tree> build_permission_approval_question(ExecutionMode mode, std::string_view tool_name,
                                                       const Tree& arguments, std::string_view level,
                                                       std::string_view error_text) {
    // Outside Build mode no retry question is built, and the caller keeps the plain error.
    if (mode != ExecutionMode::Build) return std::nullopt;
    const std::string lowered = platform::text::to_lower(error_text);
    bool found = false;
    // The loop only records whether any phrase occurs. For example, "Permission Denied: /etc"
    // lowercases to a text containing "permission denied".
    for (auto phrase : permission_phrases) found = found || lowered.find(phrase) != std::string::npos;
    if (!found) return std::nullopt;
    static constexpr std::array<Option, 3> items{{
        {"拒绝", "保持当前权限范围并结束这次操作"},
        {"允许一次", "本次请求用户授权并继续执行当前操作"},
        {"本会话总是允许", "本会话内遇到同类权限申请时都继续请求授权"},
    }};
    Tree q = question(tool_name, arguments, level,
                      fmt::format("工具 {} 当前因权限受限无法继续，是否请求用户授权后重试？", tool_name), items);
    // The unlowered text is kept, as the tool reported it.
    q["error"] = std::string(error_text);
    return q;
}

}  // namespace zovane::cli::runner
