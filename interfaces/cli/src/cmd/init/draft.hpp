#pragma once
// Init drafting: the scan, one model request for the root AGENTS.md (a fixed fallback when the
// model gives nothing usable), the directory drafts in deep mode, and the record of the run.
// Writes nothing, except one mistake-book entry when the model call fails.
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "cmd/init/scan.hpp"
#include "json/fwd.hpp"
#include "model/provider/model_provider.hpp"

namespace zovane::cli::cmd::init {

using kernel::model::provider::ModelProvider;

struct AgentsDraftFile {
    std::string path;  // relative to the workspace root
    std::string content;
    std::string label;
    bool exists = false;  // something was at the path while drafting

    bool operator==(const AgentsDraftFile&) const = default;
};

// What `project.json` records.
struct InitMetadata {
    std::string initialized_at;
    std::string mode;  // "init" or "init-deep"
    std::string generator;
    std::optional<std::string> provider_name;
    std::string model;
    std::string project_name;
    std::vector<std::string> stacks;
    std::map<std::string, std::string> commands;
    std::vector<std::string> root_entries;

    bool operator==(const InitMetadata&) const = default;
};

struct InitDraft {
    std::string project_name;
    std::vector<std::string> stacks;
    std::vector<std::string> commands;
    std::vector<AgentsDraftFile> files;  // the root file first
    std::string summary;
    InitMetadata metadata;
    bool deep = false;
};

// Scans, asks the model, and gathers what the apply step writes. Throws only when the scan fails.
InitDraft build_init_draft(const stdfs::path& root, bool deep);

// The root AGENTS.md text: the model's answer without its fence, or the fallback. A failed call
// is recorded in the root's mistake book (under "init:provider" / "init-deep:provider").
std::string generate_agents_md(const stdfs::path& root, const ModelProvider& provider,
                               const ProjectSummary& summary, bool deep);
std::string build_agents_prompt(const ProjectSummary& summary, bool deep);
std::string strip_code_fences(std::string_view answer);
std::string fallback_root_agents_md(const ProjectSummary& summary, bool deep);
InitMetadata build_init_metadata(const stdfs::path& root, const ProjectSummary& summary, std::string generator,
                                 bool deep);
std::string render_draft_summary(bool deep, const ProjectSummary& summary, const std::vector<AgentsDraftFile>& files,
                                 const std::vector<std::string>& commands);

}  // namespace zovane::cli::cmd::init

ZOVANE_JSON_DECLARE(zovane::cli::cmd::init::InitMetadata);
