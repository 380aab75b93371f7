/*
 * Reads and writes a workspace's dirs.json and the user's grants file, and decides whether a path
 * may be reached. Both files go through settings::load_or and settings::save; clean_up keeps
 * dirs.json sorted, unique and free of blank entries on every load and save. add_dir is the only
 * writer of grants, recording the same canonical text in both files, and allowed_root accepts a
 * listed entry only when that exact text also appears in granted(). A process-wide set, guarded by
 * a mutex, makes sure each dirs.json is warned about at most once.
 */
#include "settings/project_access.hpp"

#include <algorithm>
#include <cstdio>
#include <mutex>
#include <set>

#include <fmt/format.h>

#include "error.hpp"
#include "json/codec.hpp"
#include "path.hpp"
#include "settings/config.hpp"
#include "settings/store.hpp"
#include "text.hpp"

namespace acc = zovane::runtime::settings;

namespace zovane::platform::json {
ZOVANE_JSON_RECORD(acc::ProjectAccessConfig, "ProjectAccessConfig", Config,
                   field("allowed_dirs", &acc::ProjectAccessConfig::allowed_dirs));
}
ZOVANE_JSON_RECORD_CODEC(acc::ProjectAccessConfig)
namespace zovane::platform::json {
ZOVANE_JSON_RECORD(acc::DirectoryGrants, "DirectoryGrants", Config,
                   field("workspaces", &acc::DirectoryGrants::workspaces));
}
ZOVANE_JSON_RECORD_CODEC(acc::DirectoryGrants)

namespace zovane::runtime::settings {

namespace path = platform::path;
using platform::Error;

namespace {

// Also raised for any path whose existing prefix cannot be resolved, not only for paths outside
// the workspace.
constexpr const char* outside_workspace = "path is outside workspace";

// Entries that are blank after trimming are dropped, but kept entries are not trimmed. Sorting
// first is what lets std::unique remove every repeat: {"b", "a", " ", "b"} becomes {"a", "b"}.
void clean_up(ProjectAccessConfig& config) {
    auto& dirs = config.allowed_dirs;
    std::erase_if(dirs, [](const std::string& d) { return platform::text::trim(d).empty(); });
    std::sort(dirs.begin(), dirs.end());
    dirs.erase(std::unique(dirs.begin(), dirs.end()), dirs.end());
}

}  // namespace

stdfs::path canonicalize_existing_prefix(const stdfs::path& p) {
    auto resolved = path::canonicalize_existing_prefix(p);
    if (!resolved) throw Error(outside_workspace);
    return std::move(*resolved);
}

ProjectAccessConfigStore ProjectAccessConfigStore::create(const stdfs::path& workspace) {
    // The workspace is kept as given and is canonicalized only when a grant key or a check needs
    // it.
    return ProjectAccessConfigStore(ZoVaneConfig::create(workspace).project_dir / "dirs.json", workspace);
}

stdfs::path ProjectAccessConfigStore::grants_path() { return user_dir() / "dir-grants.json"; }

namespace {

// The canonical form makes different spellings of one workspace, or a link to it, share one grants
// entry; this throws when the workspace cannot be resolved.
std::string workspace_key(const stdfs::path& workspace) {
    return platform::text::lossy_utf8(canonicalize_existing_prefix(workspace).native());
}

// Once per process and dirs.json, so a session of many tool calls is told only once.
void warn_ungranted(const stdfs::path& file, const std::vector<std::string>& entries) {
    static std::mutex mutex;
    static std::set<std::string> warned;
    const std::lock_guard lock(mutex);
    // The set is keyed by the file only, so entries that turn up ungranted later in the same
    // dirs.json are not reported again.
    if (!warned.insert(file.string()).second) return;
    std::string names;
    for (const auto& e : entries) names += (names.empty() ? "" : ", ") + e;
    std::fprintf(stderr, "warning: ignoring %s in %s: not added with /add-dir in this workspace\n", names.c_str(),
                 file.string().c_str());
}

}  // namespace

std::vector<std::string> ProjectAccessConfigStore::granted() const {
    // When this workspace has no entry in the grants, the result is empty and no listed directory
    // counts.
    const DirectoryGrants grants = settings::load_or<DirectoryGrants>(grants_path(), {});
    const auto it = grants.workspaces.find(workspace_key(workspace_));
    return it == grants.workspaces.end() ? std::vector<std::string>{} : it->second;
}

ProjectAccessConfig ProjectAccessConfigStore::load() const {
    // Anything that keeps the file from being looked at counts as no file.
    if (!path::exists(path_)) return {};
    ProjectAccessConfig config = settings::load_or<ProjectAccessConfig>(path_, {});
    // Cleaning on load restores the ordering and uniqueness rules even when the file was edited by
    // hand.
    clean_up(config);
    return config;
}

void ProjectAccessConfigStore::save(const ProjectAccessConfig& config) const {
    ProjectAccessConfig copy = config;
    // The caller's config is left untouched; only the cleaned copy is written.
    clean_up(copy);
    settings::save(path_, copy);
}

stdfs::path ProjectAccessConfigStore::add_dir(const stdfs::path& dir) const {
    if (!dir.is_absolute()) throw Error("path must be absolute");
    if (!path::exists(dir)) throw Error::format("directory not found: {}", dir.string());
    if (!path::is_directory(dir)) throw Error::format("path is not a directory: {}", dir.string());
    // The canonical path, as lossy UTF-8 text, is the same form that is stored in dirs.json and in
    // the grants, so later exact-string matches succeed.
    stdfs::path canonical = path::canonical(dir);
    std::string text = platform::text::lossy_utf8(canonical.native());

    ProjectAccessConfig config = load();
    if (std::find(config.allowed_dirs.begin(), config.allowed_dirs.end(), text) == config.allowed_dirs.end())
        config.allowed_dirs.push_back(text);
    // Written even when the entry was already present, which also rewrites the list in its cleaned
    // form.
    save(config);

    DirectoryGrants grants = settings::load_or<DirectoryGrants>(grants_path(), {});
    // operator[] creates this workspace's entry when it is missing.
    auto& dirs = grants.workspaces[workspace_key(workspace_)];
    // The grants file is rewritten only when the directory is new for this workspace, and it is
    // kept sorted.
    if (std::find(dirs.begin(), dirs.end(), text) == dirs.end()) {
        dirs.push_back(std::move(text));
        std::sort(dirs.begin(), dirs.end());
        settings::save(grants_path(), grants);
    }
    return canonical;
}

bool ProjectAccessConfigStore::is_allowed_path(const stdfs::path& root, const stdfs::path& p) const {
    return allowed_root(root, p).has_value();
}

std::optional<stdfs::path> ProjectAccessConfigStore::allowed_root(const stdfs::path& root,
                                                                  const stdfs::path& p) const {
    const stdfs::path canonical_root = canonicalize_existing_prefix(root);
    const stdfs::path canonical = canonicalize_existing_prefix(p);
    // A path inside the workspace returns early, without reading dirs.json or the grants.
    if (path::starts_with(canonical, canonical_root)) return canonical_root;
    const auto listed = load().allowed_dirs;
    if (listed.empty()) return std::nullopt;
    const auto grants = granted();
    std::vector<std::string> ungranted;
    for (const auto& entry : listed)
        if (std::find(grants.begin(), grants.end(), entry) == grants.end()) ungranted.push_back(entry);
    if (!ungranted.empty()) warn_ungranted(path_, ungranted);
    // Entries are checked in dirs.json's sorted order, and the first granted one that holds the
    // path wins.
    for (const auto& entry : listed) {
        // Matching is by exact text, so a hand-written entry spelled differently from its grant
        // counts as ungranted.
        if (std::find(grants.begin(), grants.end(), entry) == grants.end()) continue;
        // Each entry is resolved again at check time, and this throws when the entry cannot be
        // resolved.
        stdfs::path dir = canonicalize_existing_prefix(entry);
        if (path::starts_with(canonical, dir)) return dir;
    }
    return std::nullopt;
}

}  // namespace zovane::runtime::settings
