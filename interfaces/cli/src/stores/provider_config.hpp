#pragma once
// The model settings a workspace keeps on disk:
// - ZoVaneConfigStore: the two `config.json` files (user and project) holding the kernel's
//   ZoVaneConfig, merged into the effective configuration and edited in the project scope;
// - ProviderConfigStore: the catalog of hand-connected providers, `.zovane/provider.json`;
// - the provider kind of a base URL and model, chat targets built from either file, and the
//   model lists (fetched from the provider, or the fixed ones).
// Every operation reads its file afresh and writes the whole file back; nothing is cached.
//
// These records hold API keys: they deliberately have no text form besides their files.
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "json/fwd.hpp"
#include "model/config/zovane_config.hpp"
#include "model/provider/model_provider.hpp"

namespace zovane::cli {

namespace stdfs = std::filesystem;

using kernel::model::config::ProviderSpec;
using kernel::model::config::ZoVaneConfig;
using kernel::model::provider::ModelProvider;
using kernel::model::provider::ProviderKind;

// Empty once Unicode white space is removed from both ends.
bool is_blank(std::string_view text);
// White space trimmed from both ends, then every trailing "/" removed.
std::string normalize_base_url(std::string_view base_url);

// ---- config.json ----

class ZoVaneConfigStore {
public:
    // HOME (or ".") /.zovane/config.json and <workspace>/.zovane/config.json; no file access.
    static ZoVaneConfigStore create(const stdfs::path& workspace);

    const stdfs::path& user_path() const { return user_path_; }
    const stdfs::path& project_path() const { return project_path_; }

    // Nothing when the file does not exist; otherwise the record read and normalised. A read or
    // parse failure is an Error with the reader's message.
    static std::optional<ZoVaneConfig> load_from_path(const stdfs::path& path);
    // Writes a normalised copy, keeping the keys of the file's current object that the record
    // does not define (after the record's own keys, in file order). A new file is private.
    static void save_to_path(const stdfs::path& path, const ZoVaneConfig& config);
    // Blank provider and model names become their keys, base URLs are normalised, models under
    // a blank key are dropped.
    static void normalize(ZoVaneConfig& config);
    // What a missing file stands for: empty models and style, the built-in providers.
    static ZoVaneConfig default_config();

    std::optional<ZoVaneConfig> load() const;
    ZoVaneConfig load_or_default() const;
    // The user file overlaid by the project file.
    ZoVaneConfig load_effective() const;

    // The project configuration's provider keys, in byte order.
    std::vector<std::string> list_names() const;
    std::optional<ProviderSpec> provider(std::string_view key) const;
    // The provider key the project configuration's `model` resolves to.
    std::optional<std::string> current_provider_name() const;

    // These change the project file and return the configuration as saved.
    ZoVaneConfig upsert_provider(std::string_view name, ProviderSpec spec) const;
    ZoVaneConfig remove_provider(std::string_view name) const;
    ZoVaneConfig rename_provider(std::string_view old_name, std::string_view new_name) const;
    // `model` becomes "{provider}/{model}", neither checked.
    ZoVaneConfig set_model(std::string_view provider, std::string_view model) const;

private:
    ZoVaneConfigStore(stdfs::path user_path, stdfs::path project_path)
        : user_path_(std::move(user_path)), project_path_(std::move(project_path)) {}
    ZoVaneConfig load_project() const;

    stdfs::path user_path_;
    stdfs::path project_path_;
};

// ---- provider.json ----

struct ProviderConfig {
    std::string base_url;
    std::string api_key;
    std::string model;  // the provider's default model; may be empty

    // The chat target: detected kind, this model, the normalised base URL and the key, both
    // always present; no model rule.
    ModelProvider to_model_provider() const;
};

struct ProviderCatalog {
    std::string current;  // empty exactly when there is no provider
    std::map<std::string, ProviderConfig> providers;
};

struct NamedProviderConfig {
    std::string name;
    ProviderConfig config;
};

class ProviderConfigStore {
public:
    // <workspace>/.zovane/provider.json; no file access.
    static ProviderConfigStore create(const stdfs::path& workspace);

    const stdfs::path& path() const { return path_; }

    // Nothing when the file does not exist. A file holding a single ProviderConfig reads as the
    // provider "default".
    std::optional<ProviderCatalog> load_catalog() const;
    std::optional<NamedProviderConfig> load_current() const;
    std::optional<ProviderConfig> get(std::string_view name) const;
    // Stores `config` under the trimmed name; it becomes current when `make_current` is set or
    // when there was no current provider.
    void save_named(std::string_view name, ProviderConfig config, bool make_current) const;
    void set_current(std::string_view name) const;
    void remove(std::string_view name) const;
    void rename(std::string_view old_name, std::string_view new_name) const;

    // Names trimmed (blank ones dropped), base URLs normalised, `current` naming a provider.
    static void normalize_catalog(ProviderCatalog& catalog);

private:
    explicit ProviderConfigStore(stdfs::path path) : path_(std::move(path)) {}
    ProviderCatalog load_or_empty() const;
    void write(const ProviderCatalog& catalog) const;

    stdfs::path path_;
};

// ---- provider kinds and model lists ----

// The family of a provider from its base URL and model name, compared in Unicode lower case.
// Never OpenAi: an OpenAI endpoint is the custom kind "openai-compatible".
ProviderKind detect_provider_kind(std::string_view base_url, std::string_view model);
// The chat target of a config.json provider for `model`, with that model's rule when the
// provider has one under exactly that key.
ModelProvider provider_spec_to_model_provider(const ProviderSpec& spec, std::string_view model);
// The provider's model identifiers (GET {base}/models), sorted and without repeats.
std::vector<std::string> fetch_models(const ProviderConfig& config);
// The fixed model list of a provider name ("mimo", "ollama", "openai", "longcat",
// "deepseek"; matched exactly), empty for any other.
std::vector<std::string> fallback_models(std::string_view name);

}  // namespace zovane::cli

ZOVANE_JSON_DECLARE(zovane::cli::ProviderConfig);
ZOVANE_JSON_DECLARE(zovane::cli::ProviderCatalog);
