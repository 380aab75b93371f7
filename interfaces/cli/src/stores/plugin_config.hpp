#pragma once
// The plugins the user has named, with a version text and an enabled flag, in the user file
// `$HOME/.zovane/plugins.json` and the project file `<workspace>/.zovane/plugins.json`. Only
// the list is kept: nothing here gives a name meaning or loads a plugin.
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "json/fwd.hpp"

namespace zovane::cli {

namespace stdfs = std::filesystem;

enum class PluginScope { User, Project };

struct PluginEntry {
    std::string name;  // matched exactly, case-sensitively
    std::string version;
    bool enabled = true;

    bool operator==(const PluginEntry&) const = default;
};

struct PluginConfigFile {
    std::vector<PluginEntry> plugins;  // in file order

    bool operator==(const PluginConfigFile&) const = default;
};

struct PluginResolvedEntry {
    PluginEntry entry;
    PluginScope scope;

    bool operator==(const PluginResolvedEntry&) const = default;
};

class PluginConfigStore {
public:
    // HOME (or ".") /.zovane/plugins.json and <workspace>/.zovane/plugins.json; no file access.
    static PluginConfigStore create(const stdfs::path& workspace);

    const stdfs::path& user_path() const { return user_path_; }
    const stdfs::path& project_path() const { return project_path_; }
    const stdfs::path& path_of(PluginScope scope) const {
        return scope == PluginScope::User ? user_path_ : project_path_;
    }

    // An empty list when the scope's file does not exist (nothing is created).
    PluginConfigFile load_from_source(PluginScope scope) const;
    // Writes the entries in the order given.
    void save_to_source(const PluginConfigFile& file, PluginScope scope) const;

    // Both scopes merged by name, in byte order of the names: a project entry replaces a user
    // entry of the same name, and a later entry of one file an earlier one.
    std::vector<PluginResolvedEntry> list_entries() const;
    // Replaces the first entry of that name or appends it, then writes the scope's entries in
    // name order.
    void upsert(const PluginEntry& entry, PluginScope scope) const;
    // Drops every entry of that name; "plugin not found: {}" when there was none.
    void remove(std::string_view name, PluginScope scope) const;
    // Sets the flag of the first entry of that name; "plugin not found: {}" when there is none.
    void set_enabled(std::string_view name, bool enabled, PluginScope scope) const;

private:
    PluginConfigStore(stdfs::path user_path, stdfs::path project_path)
        : user_path_(std::move(user_path)), project_path_(std::move(project_path)) {}

    stdfs::path user_path_;
    stdfs::path project_path_;
};

}  // namespace zovane::cli

ZOVANE_JSON_DECLARE(zovane::cli::PluginEntry);
ZOVANE_JSON_DECLARE(zovane::cli::PluginConfigFile);
