#pragma once
// Named sets of planner, coder and reviewer models with one current set:
// `.zovane/profile.json` of the workspace.
#include <filesystem>
#include <map>
#include <string>
#include <string_view>

#include "json/fwd.hpp"

namespace zovane::cli {

namespace stdfs = std::filesystem;

struct ProfileDefinition {
    std::string planner;
    std::string coder;
    std::string reviewer;

    bool operator==(const ProfileDefinition&) const = default;
};

struct ProjectProfileConfig {
    std::string current;
    std::map<std::string, ProfileDefinition> profiles;

    bool operator==(const ProjectProfileConfig&) const = default;
};

// "default", "economy" and "local", with "default" current.
ProjectProfileConfig default_profile_config();
// No profiles: the built-in configuration. Otherwise `current` trimmed, or the first profile
// name when it names none.
void normalize_profile_config(ProjectProfileConfig& config);

class ProjectProfileStore {
public:
    // <workspace>/.zovane/profile.json; no file access.
    static ProjectProfileStore create(const stdfs::path& workspace);

    const stdfs::path& path() const { return path_; }

    // The built-in configuration when the file does not exist (nothing is created).
    ProjectProfileConfig load() const;
    // Writes a normalised copy.
    void save(const ProjectProfileConfig& config) const;
    // Loads and writes back what was loaded.
    ProjectProfileConfig ensure_exists() const;
    // Makes the profile of exactly that name current; "profile not found: {}" otherwise.
    ProjectProfileConfig set_current(std::string_view name) const;

private:
    explicit ProjectProfileStore(stdfs::path path) : path_(std::move(path)) {}
    stdfs::path path_;
};

}  // namespace zovane::cli

ZOVANE_JSON_DECLARE(zovane::cli::ProfileDefinition);
ZOVANE_JSON_DECLARE(zovane::cli::ProjectProfileConfig);
