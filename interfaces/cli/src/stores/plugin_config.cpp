/*
 * Reads and rewrites the user and project plugin lists, each its own JSON file. Every change loads
 * only the named scope's file, edits that list and writes it back, so the other scope's file is
 * never touched. list_entries is the one call that reads both and merges them by name, with
 * project entries winning.
 */
#include "plugin_config.hpp"

#include <algorithm>
#include <map>
#include <utility>

#include "error.hpp"
#include "json/codec.hpp"
#include "settings/config.hpp"
#include "settings/store.hpp"

namespace cli = zovane::cli;

namespace zovane::platform::json {
ZOVANE_JSON_RECORD(cli::PluginEntry, "PluginEntry", Kernel,
                   field("name", &cli::PluginEntry::name),
                   field_default("version", &cli::PluginEntry::version),
                   field_default("enabled", &cli::PluginEntry::enabled));
ZOVANE_JSON_RECORD(cli::PluginConfigFile, "PluginConfigFile", Kernel,
                   field_default("plugins", &cli::PluginConfigFile::plugins));
}  // namespace zovane::platform::json

ZOVANE_JSON_RECORD_CODEC(cli::PluginEntry)
ZOVANE_JSON_RECORD_CODEC(cli::PluginConfigFile)

namespace zovane::cli {

namespace settings = runtime::settings;

PluginConfigStore PluginConfigStore::create(const stdfs::path& workspace) {
    return PluginConfigStore(settings::user_dir() / "plugins.json", settings::project_dir(workspace) / "plugins.json");
}

PluginConfigFile PluginConfigStore::load_from_source(PluginScope scope) const {
    return settings::load_or(path_of(scope), PluginConfigFile{});
}

void PluginConfigStore::save_to_source(const PluginConfigFile& file, PluginScope scope) const {
    settings::save(path_of(scope), file);
}

std::vector<PluginResolvedEntry> PluginConfigStore::list_entries() const {
    std::map<std::string, PluginResolvedEntry> merged;
    // User is read first and Project second, and insert_or_assign keeps the last value per name;
    // e.g. "alpha" enabled in the user file and disabled in the project file is listed once,
    // disabled, with Project scope.
    for (PluginScope scope : {PluginScope::User, PluginScope::Project})
        for (auto& entry : load_from_source(scope).plugins) {
            // The name is copied before the entry is moved in the same call, because the
            // evaluation order of insert_or_assign's arguments is unspecified and a moved-from
            // name could otherwise become the key.
            std::string name = entry.name;
            merged.insert_or_assign(std::move(name), PluginResolvedEntry{std::move(entry), scope});
        }
    std::vector<PluginResolvedEntry> out;
    out.reserve(merged.size());
    // std::map iterates in key order, which gives the byte order of names in the result.
    for (auto& [name, resolved] : merged) out.push_back(std::move(resolved));
    return out;
}

void PluginConfigStore::upsert(const PluginEntry& entry, PluginScope scope) const {
    PluginConfigFile file = load_from_source(scope);
    auto same = std::find_if(file.plugins.begin(), file.plugins.end(),
                             [&](const PluginEntry& e) { return e.name == entry.name; });
    // Only the first match is replaced; later duplicates of the name stay as they were.
    if (same != file.plugins.end())
        *same = entry;
    else
        file.plugins.push_back(entry);
    // stable_sort keeps duplicates of one name in their file order, so the replaced entry stays
    // first among them and is the one found by the next upsert or set_enabled.
    std::stable_sort(file.plugins.begin(), file.plugins.end(),
                     [](const PluginEntry& a, const PluginEntry& b) { return a.name < b.name; });
    save_to_source(file, scope);
}

void PluginConfigStore::remove(std::string_view name, PluginScope scope) const {
    PluginConfigFile file = load_from_source(scope);
    // When nothing matched, the throw comes before the save, so the file is left as it was.
    auto dropped = std::erase_if(file.plugins, [&](const PluginEntry& e) { return e.name == name; });
    if (dropped == 0) throw platform::Error::format("plugin not found: {}", name);
    save_to_source(file, scope);
}

void PluginConfigStore::set_enabled(std::string_view name, bool enabled, PluginScope scope) const {
    PluginConfigFile file = load_from_source(scope);
    auto same = std::find_if(file.plugins.begin(), file.plugins.end(),
                             [&](const PluginEntry& e) { return e.name == name; });
    // Throws before writing; only the first entry of the name changes, so later duplicates keep
    // their flag.
    if (same == file.plugins.end()) throw platform::Error::format("plugin not found: {}", name);
    same->enabled = enabled;
    save_to_source(file, scope);
}

}  // namespace zovane::cli
