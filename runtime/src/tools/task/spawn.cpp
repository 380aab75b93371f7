/*
 * Implements task.spawn. It joins the prompt and any context into one task text, then starts this
 * same executable as a child in plan or build mode with JSON output, through the active sandbox
 * back end. The call waits up to 120 s for the child. answer_of reads the child's stdout; a
 * time-out or non-zero exit becomes status "failed" inside a successful output. Duration comes
 * from the steady clock, and the task id from wall-clock time.
 */
#include "tools/task/spawn.hpp"

#include <chrono>
#include <cstdint>

#include <fmt/format.h>

#include "error.hpp"
#include "path.hpp"
#include "sandbox/executor.hpp"
#include "text.hpp"

namespace zovane::runtime::tools::task::spawn {

namespace {

namespace text = platform::text;
using platform::json::Tree;
using Clock = std::chrono::steady_clock;

// Used both as the spec's timeout_ms and as the child command's time-out, so the two limits agree.
constexpr std::uint64_t spawn_timeout_ms = 120000;

// A missing key or non-string value gives the fallback. An empty string is returned as it is, so
// an empty subagent_type still leads to build mode.
std::string text_or(const Tree& arguments, const char* key, std::string fallback) {
    if (!arguments.is_object()) return fallback;
    auto it = arguments.find(key);
    return it != arguments.end() && it->is_string() ? it->get<std::string>() : fallback;
}

// The child's final answer: "provider_response" of the record it printed when that is a text,
// otherwise all it printed.
std::string answer_of(const std::string& out) {
    // A parse failure, a non-object record or a non-text field all fall through to the raw output.
    // For example, {"provider_response": 3} returns the whole printed text.
    try {
        const Tree record = platform::json::parse_tree(out);
        if (record.is_object()) {
            auto it = record.find("provider_response");
            if (it != record.end() && it->is_string()) return it->get<std::string>();
        }
    } catch (const std::exception&) {
        // Not JSON: the raw output is the answer.
    }
    return out;
}

}  // namespace

ToolSpec spec() {
    return {
        .name = "task.spawn",
        .description = "启动子任务并返回结果摘要",
        .parameters = {{"type", "object"},
                       {"properties",
                        {{"prompt", {{"type", "string"}, {"description", "子任务描述"}}},
                         {"subagent_type",
                          {{"type", "string"}, {"enum", Tree::array({"explore", "general"})}, {"default", "general"}}},
                         {"context", {{"type", "string"}, {"description", "补充上下文"}}}}},
                       {"required", Tree::array({"prompt"})}},
        .output = {{"type", "object"},
                   {"properties",
                    {{"task_id", {{"type", "string"}}},
                     {"status", {{"type", "string"}}},
                     {"result", {{"type", "string"}}},
                     {"duration_ms", {{"type", "integer"}}}}}},
        .tags = {"task", "spawn"},
        .timeout_ms = spawn_timeout_ms,
        .requires_approval = true,
        .side_effect_level = SideEffectLevel::Execute,
    };
}

ToolOutput execute(Tree arguments) {
    const std::string prompt = text_or(arguments, "prompt", "");
    const std::string subagent_type = text_or(arguments, "subagent_type", "general");
    const std::string context = text_or(arguments, "context", "");
    // Checked before any clock is read or child started.
    if (prompt.empty()) return ToolOutput::failure("prompt is required");

    // Steady clock, so a change to the wall clock does not distort duration_ms.
    const auto started = Clock::now();
    const auto stamp = std::chrono::duration_cast<std::chrono::nanoseconds>(
                           std::chrono::system_clock::now().time_since_epoch())
                           .count();
    const std::string task_id = fmt::format("spawn-{}", stamp);

    // Context that is only white space is left out. Otherwise it follows the prompt after a blank
    // line and a label.
    const std::string task = text::trim(context).empty() ? prompt : fmt::format("{}\n\n补充上下文:\n{}", prompt, context);
    const auto exe = platform::path::current_exe();
    // Thrown as an error, not returned as a failure output.
    if (!exe) throw platform::Error("cannot find the path of the running program");

    const auto backend = runtime::sandbox::active_backend();
    const auto policy = runtime::sandbox::active_policy();
    // Only the exact value "explore" selects plan mode; any other value, known or not, selects
    // build mode.
    const std::string mode = subagent_type == "explore" ? "plan" : "build";
    // After "--" the child takes the text as its task even when it reads like a command word
    // or an option.
    const runtime::sandbox::SandboxCommand command{
        .program = text::lossy_utf8(exe->native()),
        .args = {"--mode", mode, "--json", "--", task},
        .cwd = std::nullopt,
        .timeout_ms = spawn_timeout_ms,
    };
    // Blocks until the child ends or the back end stops it at the time-out.
    const auto output = backend->execute_command(policy, command);
    const auto duration_ms =
        static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - started).count());

    std::string status = "completed";
    std::string result;
    // A time-out is checked first, so its exit code is never looked at.
    if (output.timed_out) {
        status = "failed";
        result = "task spawn timed out";
    } else if (output.exit_code != 0) {
        status = "failed";
        // On a non-zero exit, stderr is returned uncut and stdout is ignored.
        result = output.stderr;
    } else {
        result = answer_of(output.stdout);
    }
    return ToolOutput::ok({
        {"duration_ms", duration_ms},
        {"result", std::move(result)},
        {"status", std::move(status)},
        {"task_id", task_id},
    });
}

}  // namespace zovane::runtime::tools::task::spawn
