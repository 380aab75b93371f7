#pragma once
// The directory-level AGENTS.md files that `init-deep` proposes: a few key folders picked from
// the scan by the detected stacks, each written from fixed templates. Nothing is read or written.
#include <string>
#include <vector>

#include "cmd/init/scan.hpp"

namespace zovane::cli::cmd::init {

struct DirectoryDraft {
    std::string path;  // "{dir}/AGENTS.md"
    std::string label;
    std::string content;

    bool operator==(const DirectoryDraft&) const = default;
};

// In ascending order of the folder's path, at most one per folder; empty when none qualifies.
std::vector<DirectoryDraft> build_deep_agents_files(const ProjectSummary& summary);

}  // namespace zovane::cli::cmd::init
