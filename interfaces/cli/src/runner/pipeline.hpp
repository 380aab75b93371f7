#pragma once
// The task pipeline: one task text in, one finished run out. It installs the sandbox of the
// mode, routes the task to its models, offers the tools, calls the model, fails over to the next
// routed model when an attempt fails or scores low, records model health and derives the plan
// and state of the run. It prints nothing; streamed text goes to the caller's callback, and only
// the first attempt streams.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "execution/context.hpp"
#include "runner/attempt.hpp"
#include "runner/output.hpp"
#include "runner/services.hpp"

namespace zovane::cli::runner {

using kernel::execution::ApprovalPolicy;

// In the current directory with the standard services. Throws when the current directory cannot
// be read, a required service is missing from this build, or the system prompt cannot be built;
// every other failure is reported inside the output.
RunnerOutput run_task_with_stdin_and_stream(const std::string& prompt, const std::optional<std::string>& stdin,
                                            std::uint64_t max_iterations, ExecutionMode mode,
                                            ApprovalPolicy approval, const StreamCallback& on_stream);
// The same without a stream callback.
RunnerOutput run_task_with_stdin(const std::string& prompt, const std::optional<std::string>& stdin,
                                 std::uint64_t max_iterations, ExecutionMode mode, ApprovalPolicy approval);

// The pipeline in `workspace` with the given services.
RunnerOutput run_task_in(const stdfs::path& workspace, const TaskServices& services, const std::string& prompt,
                         const std::optional<std::string>& stdin, std::uint64_t max_iterations, ExecutionMode mode,
                         ApprovalPolicy approval, const StreamCallback& on_stream);

// "{task}\n\n--- stdin ---\n{stdin}" with piped input, else the task alone.
std::string task_text_with_stdin(const std::string& prompt, const std::optional<std::string>& stdin);

}  // namespace zovane::cli::runner
