#include "settings/project_access.hpp"

#include <algorithm>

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

namespace zovane::runtime::settings {

namespace path = platform::path;
using platform::Error;

namespace {

constexpr const char* outside_workspace = "path is outside workspace";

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
    return ProjectAccessConfigStore(ZoVaneConfig::create(workspace).project_dir / "dirs.json");
}

ProjectAccessConfig ProjectAccessConfigStore::load() const {
    // Anything that keeps the file from being looked at counts as no file.
    if (!path::exists(path_)) return {};
    ProjectAccessConfig config = settings::load_or<ProjectAccessConfig>(path_, {});
    clean_up(config);
    return config;
}

void ProjectAccessConfigStore::save(const ProjectAccessConfig& config) const {
    ProjectAccessConfig copy = config;
    clean_up(copy);
    settings::save(path_, copy);
}

stdfs::path ProjectAccessConfigStore::add_dir(const stdfs::path& dir) const {
    if (!dir.is_absolute()) throw Error("path must be absolute");
    if (!path::exists(dir)) throw Error::format("directory not found: {}", dir.string());
    if (!path::is_directory(dir)) throw Error::format("path is not a directory: {}", dir.string());
    stdfs::path canonical = path::canonical(dir);
    std::string text = platform::text::lossy_utf8(canonical.native());

    ProjectAccessConfig config = load();
    if (std::find(config.allowed_dirs.begin(), config.allowed_dirs.end(), text) == config.allowed_dirs.end())
        config.allowed_dirs.push_back(std::move(text));
    save(config);
    return canonical;
}

bool ProjectAccessConfigStore::is_allowed_path(const stdfs::path& root, const stdfs::path& p) const {
    const stdfs::path canonical_root = canonicalize_existing_prefix(root);
    const stdfs::path canonical = canonicalize_existing_prefix(p);
    if (path::starts_with(canonical, canonical_root)) return true;
    for (const auto& entry : load().allowed_dirs) {
        if (path::starts_with(canonical, canonicalize_existing_prefix(entry))) return true;
    }
    return false;
}

}  // namespace zovane::runtime::settings
