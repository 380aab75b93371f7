#pragma once
// The `insight` command and the instruction that task runs add to the system prompt.
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "cmd/insight/analysis.hpp"
#include "cmd/insight/report.hpp"
#include "cmd/insight/store.hpp"

namespace zovane::cli::cmd::insight {

// The user's stored profile and the user-level AGENTS.md, MEMORY.md and rules file as one
// text for the system prompt (the caller adds its own heading). Nothing when no profile is
// stored or it cannot be read; never fails.
std::optional<std::string> insight_instruction();

// The user and assistant messages of the workspace's stored sessions (.zovane/sessions/*.json),
// files in path order. Files that cannot be read or parsed are skipped; a sessions folder that
// exists but cannot be listed is an Error.
std::vector<InsightMessage> collect_session_messages(const std::filesystem::path& workspace);

// The `insight` command: analyses the current workspace's sessions and prints where the
// report files are.
void run();

}  // namespace zovane::cli::cmd::insight
