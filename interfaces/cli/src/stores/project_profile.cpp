/*
 * Loads and saves the workspace's profile configuration, passing it through
 * normalize_profile_config on both paths so `current` names an existing profile. load falls back
 * to default_profile_config when the file is absent, and save normalises a copy before writing.
 * set_current checks the name against the loaded map before saving.
 */
#include "project_profile.hpp"

#include <utility>

#include "error.hpp"
#include "json/codec.hpp"
#include "settings/config.hpp"
#include "settings/store.hpp"
#include "text.hpp"

namespace cli = zovane::cli;

namespace zovane::platform::json {
ZOVANE_JSON_RECORD(cli::ProfileDefinition, "ProfileDefinition", Kernel,
                   field("planner", &cli::ProfileDefinition::planner),
                   field("coder", &cli::ProfileDefinition::coder),
                   field("reviewer", &cli::ProfileDefinition::reviewer));
ZOVANE_JSON_RECORD(cli::ProjectProfileConfig, "ProjectProfileConfig", Kernel,
                   field_default("current", &cli::ProjectProfileConfig::current),
                   field_default("profiles", &cli::ProjectProfileConfig::profiles));
}  // namespace zovane::platform::json

ZOVANE_JSON_RECORD_CODEC(cli::ProfileDefinition)
ZOVANE_JSON_RECORD_CODEC(cli::ProjectProfileConfig)

namespace zovane::cli {

namespace settings = runtime::settings;

ProjectProfileConfig default_profile_config() {
    ProjectProfileConfig config;
    config.current = "default";
    config.profiles = {
        {"default", {"gpt-4o", "deepseek-coder", "gpt-4o-mini"}},
        {"economy", {"deepseek-chat", "deepseek-coder", "gpt-4o-mini"}},
        {"local", {"ollama/qwen2.5-coder:7b", "ollama/qwen2.5-coder:7b", "gpt-4o-mini"}},
    };
    return config;
}

void normalize_profile_config(ProjectProfileConfig& config) {
    // An empty map replaces the whole config, discarding whatever `current` held.
    if (config.profiles.empty()) {
        config = default_profile_config();
        return;
    }
    std::string current(platform::text::trim(config.current));
    // The fallback is the smallest name in map order: profiles "economy" and "local" with current
    // "default" end with "economy", while a current of " local " is trimmed to "local" and kept.
    if (current.empty() || !config.profiles.count(current)) current = config.profiles.begin()->first;
    config.current = std::move(current);
}

ProjectProfileStore ProjectProfileStore::create(const stdfs::path& workspace) {
    return ProjectProfileStore(settings::project_dir(workspace) / "profile.json");
}

ProjectProfileConfig ProjectProfileStore::load() const {
    auto config = settings::load<ProjectProfileConfig>(path_);
    // A missing file gives the defaults, which already satisfy normalisation.
    if (!config) return default_profile_config();
    normalize_profile_config(*config);
    return std::move(*config);
}

void ProjectProfileStore::save(const ProjectProfileConfig& config) const {
    // Normalising a copy leaves the caller's config unchanged, so the written file can differ from
    // what was passed.
    ProjectProfileConfig copy = config;
    normalize_profile_config(copy);
    settings::save(path_, copy);
}

ProjectProfileConfig ProjectProfileStore::ensure_exists() const {
    ProjectProfileConfig config = load();
    save(config);
    return config;
}

ProjectProfileConfig ProjectProfileStore::set_current(std::string_view name) const {
    ProjectProfileConfig config = load();
    // The name is compared as given, without trimming, and an unknown name throws before anything
    // is written; the returned config equals what was saved, since a loaded config with a known
    // current needs no further normalising.
    if (!config.profiles.count(std::string(name))) throw platform::Error::format("profile not found: {}", name);
    config.current = std::string(name);
    save(config);
    return config;
}

}  // namespace zovane::cli
