#pragma once
// The workspace's extra directories (<workspace>/.zovane/dirs.json): the only places outside
// the workspace that file tools may reach outside yolo mode. A repository can ship its own
// dirs.json, so an entry counts only when the user granted it through add_dir: the grants are
// kept in the user's folder (dir-grants.json), keyed by the workspace's canonical path.
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "json/fwd.hpp"

namespace zovane::runtime::settings {

namespace stdfs = std::filesystem;

struct ProjectAccessConfig {
    // Kept without blank entries, sorted by byte order, without repeats.
    std::vector<std::string> allowed_dirs;

    bool operator==(const ProjectAccessConfig&) const = default;
};

// dir-grants.json in the user's folder: per workspace (canonical path), the directories the user
// added there.
struct DirectoryGrants {
    std::map<std::string, std::vector<std::string>> workspaces;

    bool operator==(const DirectoryGrants&) const = default;
};

class ProjectAccessConfigStore {
public:
    // No file access.
    static ProjectAccessConfigStore create(const stdfs::path& workspace);

    const stdfs::path& path() const { return path_; }

    // The list, or an empty one when no file is there (nothing is created). Read and parse
    // errors carry the reader's message alone.
    ProjectAccessConfig load() const;
    void save(const ProjectAccessConfig& config) const;
    // Adds an existing directory, given absolutely, by its canonical path, to dirs.json and to
    // the user's grants for this workspace; returns that path.
    stdfs::path add_dir(const stdfs::path& dir) const;
    // Whether `path` lies inside the workspace `root` or inside one of the listed directories
    // that the user granted, both judged by canonicalize_existing_prefix. Errors rather than
    // false when a path cannot be resolved or the list cannot be read.
    bool is_allowed_path(const stdfs::path& root, const stdfs::path& path) const;
    // As is_allowed_path, naming the canonical directory that holds `path` (the workspace or
    // the granted entry), nothing when none does. Listed entries without a grant are left out
    // and named once per process in a warning line on standard error.
    std::optional<stdfs::path> allowed_root(const stdfs::path& root, const stdfs::path& path) const;

    // The user's grants file.
    static stdfs::path grants_path();

private:
    ProjectAccessConfigStore(stdfs::path path, stdfs::path workspace)
        : path_(std::move(path)), workspace_(std::move(workspace)) {}
    // The directories the user granted for this workspace, canonical.
    std::vector<std::string> granted() const;
    stdfs::path path_;
    stdfs::path workspace_;
};

// The path made absolute with links resolved, existing or not (platform::path's rule); Error
// "path is outside workspace" when ".." climbs above the root or no leading part exists, and
// the system's message when a link on the way has no target.
stdfs::path canonicalize_existing_prefix(const stdfs::path& path);

}  // namespace zovane::runtime::settings

ZOVANE_JSON_DECLARE(zovane::runtime::settings::ProjectAccessConfig);
ZOVANE_JSON_DECLARE(zovane::runtime::settings::DirectoryGrants);
