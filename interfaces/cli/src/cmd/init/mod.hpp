#pragma once
// `init` and `init-deep`: scan the workspace, draft AGENTS.md with the model, and write the
// project's files at once, with no confirmation between. The REPL's `/init` and `/init-deep` and
// the terminal UI's init task call initialize_project with their own root.
#include <filesystem>
#include <string>
#include <vector>

#include "cmd/init/apply.hpp"

namespace zovane::cli::cmd::init {

// Drafting, then apply; the first error is thrown. Nothing is printed.
InitSummary initialize_project(const std::filesystem::path& root, bool deep);

// The command: the current directory, deep when the first word is exactly "deep" (the parser
// puts it there for `init-deep`). Prints nothing on success.
void run(const std::vector<std::string>& args);

}  // namespace zovane::cli::cmd::init
