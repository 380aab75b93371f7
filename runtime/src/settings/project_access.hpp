#pragma once
// The workspace's extra directories (<workspace>/.zovane/dirs.json): the only places outside
// the workspace that file tools may reach outside yolo mode.
#include <filesystem>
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

class ProjectAccessConfigStore {
public:
    // No file access.
    static ProjectAccessConfigStore create(const stdfs::path& workspace);

    const stdfs::path& path() const { return path_; }

    // The list, or an empty one when no file is there (nothing is created). Read and parse
    // errors carry the reader's message alone.
    ProjectAccessConfig load() const;
    void save(const ProjectAccessConfig& config) const;
    // Adds an existing directory, given absolutely, by its canonical path; returns that path.
    stdfs::path add_dir(const stdfs::path& dir) const;
    // Whether `path` lies inside the workspace `root` or inside one of the listed directories,
    // both judged by canonicalize_existing_prefix. Errors rather than false when a path cannot
    // be resolved or the list cannot be read.
    bool is_allowed_path(const stdfs::path& root, const stdfs::path& path) const;

private:
    explicit ProjectAccessConfigStore(stdfs::path path) : path_(std::move(path)) {}
    stdfs::path path_;
};

// The path made absolute with links resolved, existing or not (platform::path's rule); Error
// "path is outside workspace" when ".." climbs above the root or no leading part exists, and
// the system's message when a link on the way has no target.
stdfs::path canonicalize_existing_prefix(const stdfs::path& path);

}  // namespace zovane::runtime::settings

ZOVANE_JSON_DECLARE(zovane::runtime::settings::ProjectAccessConfig);
