#include "cmd/init/apply.hpp"

#include <system_error>

#include <fmt/format.h>

#include "cmd/status/default_mcp.hpp"
#include "error.hpp"
#include "json/codec.hpp"
#include "stores/mistakes.hpp"
#include "stores/private_file.hpp"
#include "stores/project_profile.hpp"
#include "settings/config.hpp"
#include "settings/store.hpp"
#include "text.hpp"

namespace zovane::cli::cmd::init {
namespace {
// The record written to workflows.json; the registration below gives it the keys "mode" and
// "commands".
struct WorkflowFile {
    std::string mode;
    std::map<std::string, std::string> commands;
};
}  // namespace
}  // namespace zovane::cli::cmd::init

namespace zovane::platform::json {
ZOVANE_JSON_RECORD(zovane::cli::cmd::init::WorkflowFile, "WorkflowFile", Kernel,
                   field("mode", &zovane::cli::cmd::init::WorkflowFile::mode),
                   field("commands", &zovane::cli::cmd::init::WorkflowFile::commands));
}  // namespace zovane::platform::json

namespace zovane::cli::cmd::init {

namespace {

namespace settings = runtime::settings;
namespace text = platform::text;

// Anything at the path whose metadata reads, links followed.
bool something_at(const stdfs::path& path) {
    // The error_code overload turns a failed lookup into "nothing there" instead of an exception.
    std::error_code ec;
    return stdfs::exists(path, ec);
}

void create_dirs(const stdfs::path& dir) {
    std::error_code ec;
    // create_directories succeeds when the folder already exists; only real errors become a thrown
    // platform::Error carrying the path.
    stdfs::create_directories(dir, ec);
    if (ec) throw platform::Error::format("failed to create {}: {}", dir.string(), ec.message());
}

void write_agents_file(const stdfs::path& target, const std::string& content) {
    // Parent folders are created first so nested drafts such as "src/api/AGENTS.md" can be
    // written.
    create_dirs(target.parent_path());
    if (!something_at(target)) {
        // A new file gets the drafted text verbatim, without the update section header.
        settings::write_text(target, content);
        return;
    }
    std::optional<std::string> existing;
    try {
        existing = settings::read_text(target);
    } catch (const platform::Error& e) {
        throw platform::Error::format("failed to read {}: {}", target.string(), e.message());
    }
    // An empty read result is merged as empty existing text.
    settings::write_text(target, merge_agents_content(existing.value_or(std::string()), content));
}

}  // namespace

void ensure_config_json(const stdfs::path& project_dir) {
    const auto path = project_dir / "config.json";
    // Anything at the path, even a directory, counts as present and is left untouched.
    if (something_at(path)) return;
    // The settings file that later holds provider keys: its owner alone may read it.
    write_private_file(path, "{\n  \"current\": \"\",\n  \"providers\": {}\n}");
}

void write_mcp_template(const stdfs::path& project_dir) {
    const auto path = project_dir / "mcp.json";
    if (something_at(path)) return;
    settings::write_text(path, "{\n  \"mcp\": {}\n}");
}

void write_workflows_json(const stdfs::path& project_dir, const std::map<std::string, std::string>& commands) {
    // The mode is always "deep", since only deep init calls this.
    settings::save(project_dir / "workflows.json", WorkflowFile{"deep", commands});
}

void write_init_metadata(const stdfs::path& root, const InitMetadata& metadata) {
    settings::save(settings::project_dir(root) / "project.json", metadata);
}

std::string merge_agents_content(std::string_view existing, std::string_view added) {
    std::string out;
    // Only the first occurrence of the marker is used as the split point.
    const auto at = existing.find(section_marker);
    if (at == std::string_view::npos) {
        // With no marker, the existing text is kept and trimmed at its end; for example,
        // "Intro\n\n" becomes "Intro", then the header, then the added text.
        out = text::trim_end(existing);
        out += section_header;
        out += added;
        return out;
    }
    const std::string_view before = existing.substr(0, at);
    const std::string_view after = existing.substr(at + section_marker.size());
    // The header re-adds the marker, so the text before it survives exactly once.
    out = text::trim_end(before);
    out += section_header;
    // When earlier updates follow the marker, they are kept and the new text goes under a
    // timestamped "### Update at" line.
    if (!text::trim(after).empty()) {
        out += text::trim_end(after);
        out += fmt::format("\n### Update at {}\n", current_timestamp());
    } else {
        // A marker with nothing after it gets only the separator before the new text.
        out += section_separator;
    }
    out += added;
    return out;
}

InitSummary apply_init_draft(const stdfs::path& root, const InitDraft& draft) {
    const stdfs::path project_dir = settings::project_dir(root);
    create_dirs(project_dir);
    ensure_config_json(project_dir);
    ProjectProfileStore::create(root).ensure_exists();
    MistakeBookStore::create(root).ensure_exists();
    for (const auto& file : draft.files) write_agents_file(root / file.path, file.content);
    if (draft.deep) {
        write_workflows_json(project_dir, draft.metadata.commands);
        write_mcp_template(project_dir);
    }
    try {
        status::ensure_default_context7(root);
    } catch (const std::exception&) {
        // Init does not depend on the MCP server; the next run tries again.
    }
    // Written last, so project.json appears only when every earlier step succeeded.
    write_init_metadata(root, draft.metadata);
    // agents_written reflects whether any drafts existed, and workflows_written mirrors the deep
    // flag.
    return {draft.project_name, draft.stacks, draft.commands, draft.deep, !draft.files.empty(), draft.deep};
}

}  // namespace zovane::cli::cmd::init
