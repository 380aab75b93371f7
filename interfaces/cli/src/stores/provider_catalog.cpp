// The catalog of hand-connected providers, `.zovane/provider.json`.
#include <utility>

#include "error.hpp"
#include "fs.hpp"
#include "json/codec.hpp"
#include "json/tree.hpp"
#include "private_file.hpp"
#include "provider_config.hpp"
#include "settings/config.hpp"
#include "settings/store.hpp"
#include "text.hpp"

namespace cli = zovane::cli;

namespace zovane::platform::json {
// Each member is stored under a JSON key of its own name; `model` alone is declared with
// field_default, while base_url and api_key use field.
ZOVANE_JSON_RECORD(cli::ProviderConfig, "ProviderConfig", Kernel,
                   field("base_url", &cli::ProviderConfig::base_url),
                   field("api_key", &cli::ProviderConfig::api_key),
                   field_default("model", &cli::ProviderConfig::model));
// The presence of the "providers" key is what load_catalog uses to tell this catalog form apart
// from a file holding one bare ProviderConfig.
ZOVANE_JSON_RECORD(cli::ProviderCatalog, "ProviderCatalog", Kernel,
                   field_default("current", &cli::ProviderCatalog::current),
                   field_default("providers", &cli::ProviderCatalog::providers));
}  // namespace zovane::platform::json

// These codecs supply the conversions that json::from_tree and json::to_text use below.
ZOVANE_JSON_RECORD_CODEC(cli::ProviderConfig)
ZOVANE_JSON_RECORD_CODEC(cli::ProviderCatalog)

namespace zovane::cli {

namespace json = platform::json;
namespace settings = runtime::settings;
using platform::text::trim;

// The path is under the workspace's project directory, and the file need not exist yet; save_named
// creates its parent directories before writing.
ProviderConfigStore ProviderConfigStore::create(const stdfs::path& workspace) {
    return ProviderConfigStore(settings::project_dir(workspace) / "provider.json");
}

// Builds a fresh map because trimming can change a key, and std::map keys cannot be edited in
// place. Example: {" a ": x, "b": y, "  ": z} with current "c" becomes {"a": x, "b": y}, and
// current becomes "a", the first key in byte order.
void ProviderConfigStore::normalize_catalog(ProviderCatalog& catalog) {
    std::map<std::string, ProviderConfig> providers;
    for (auto& [name, config] : catalog.providers) {
        std::string key(trim(name));
        if (key.empty()) continue;
        config.base_url = normalize_base_url(config.base_url);
        // Names that trim alike: the later one in byte order wins.
        providers.insert_or_assign(std::move(key), std::move(config));
    }
    catalog.providers = std::move(providers);
    // After this, `current` is empty only when no provider is left; otherwise it always names a
    // key of the map.
    std::string current(trim(catalog.current));
    if (current.empty() || !catalog.providers.count(current))
        current = catalog.providers.empty() ? std::string() : catalog.providers.begin()->first;
    catalog.current = std::move(current);
}

// Read and parse errors are not caught here, so they reach every caller, including the mutators
// through load_or_empty.
std::optional<ProviderCatalog> ProviderConfigStore::load_catalog() const {
    auto text = settings::read_text(path_);
    if (!text) return std::nullopt;
    // Through a value tree, so a key given twice is no error: the later one wins.
    json::Tree tree = json::parse_tree(*text);
    // Any other shape, including an object without "providers", is read as a single
    // ProviderConfig. That form skips normalize_catalog, so only its base URL is normalised.
    if (tree.is_object() && tree.contains("providers")) {
        auto catalog = json::from_tree<ProviderCatalog>(tree);
        normalize_catalog(catalog);
        return catalog;
    }
    auto single = json::from_tree<ProviderConfig>(tree);
    single.base_url = normalize_base_url(single.base_url);
    ProviderCatalog catalog;
    catalog.current = "default";
    catalog.providers.emplace("default", std::move(single));
    return catalog;
}

// A missing file gives an empty catalog, so the first save_named starts from nothing and creates
// the file.
ProviderCatalog ProviderConfigStore::load_or_empty() const {
    auto catalog = load_catalog();
    return catalog ? std::move(*catalog) : ProviderCatalog{};
}

// The whole catalog is rewritten each time. A new file gets the private mode, and an existing one
// keeps its permissions.
void ProviderConfigStore::write(const ProviderCatalog& catalog) const {
    write_private_file(path_, json::to_text(catalog, json::Layout::Pretty));
}

// A missing file and an empty catalog both give nothing; otherwise the result is the provider
// named by `current`, or failing that the first in byte order.
std::optional<NamedProviderConfig> ProviderConfigStore::load_current() const {
    auto catalog = load_catalog();
    if (!catalog || catalog->providers.empty()) return std::nullopt;
    auto it = catalog->providers.find(catalog->current);
    if (it == catalog->providers.end()) it = catalog->providers.begin();
    return NamedProviderConfig{it->first, std::move(it->second)};
}

// The name is looked up exactly as given, while stored names are trimmed, so get(" a ") finds
// nothing when "a" is stored.
std::optional<ProviderConfig> ProviderConfigStore::get(std::string_view name) const {
    auto catalog = load_catalog();
    if (!catalog) return std::nullopt;
    auto it = catalog->providers.find(std::string(name));
    if (it == catalog->providers.end()) return std::nullopt;
    return std::move(it->second);
}

// An existing entry under the same trimmed name is replaced whole. With make_current false, the
// first provider saved into an empty catalog still becomes current, because `current` is empty
// then.
void ProviderConfigStore::save_named(std::string_view name, ProviderConfig config, bool make_current) const {
    platform::fs::create_parent_dirs(path_);
    config.base_url = normalize_base_url(config.base_url);
    ProviderCatalog catalog = load_or_empty();
    std::string key(trim(name));
    catalog.providers.insert_or_assign(key, std::move(config));
    if (make_current || catalog.current.empty()) catalog.current = key;
    normalize_catalog(catalog);
    write(catalog);
}

void ProviderConfigStore::set_current(std::string_view name) const {
    ProviderCatalog catalog = load_or_empty();
    // Unlike the other mutators, this compares the name untrimmed.
    if (!catalog.providers.count(std::string(name))) throw platform::Error::format("provider not found: {}", name);
    catalog.current = std::string(name);
    normalize_catalog(catalog);
    write(catalog);
}

void ProviderConfigStore::remove(std::string_view name) const {
    std::string key(trim(name));
    ProviderCatalog catalog = load_or_empty();
    // The current provider is checked first, so it cannot be removed even though it exists; switch
    // the current provider with set_current first.
    if (key == catalog.current) throw platform::Error::format("cannot remove current provider: {}", key);
    if (catalog.providers.erase(key) == 0) throw platform::Error::format("provider not found: {}", key);
    normalize_catalog(catalog);
    write(catalog);
}

void ProviderConfigStore::rename(std::string_view old_name, std::string_view new_name) const {
    std::string from(trim(old_name));
    std::string to(trim(new_name));
    if (from.empty() || to.empty()) throw platform::Error("provider name cannot be empty");
    ProviderCatalog catalog = load_or_empty();
    // The entry is taken out before the clash check. Every throw here happens before write, so the
    // file is left unchanged. Renaming "a" to "a" works: extracting leaves no clash, and the entry
    // goes back under the same key.
    auto entry = catalog.providers.extract(from);
    if (entry.empty()) throw platform::Error::format("provider not found: {}", from);
    if (catalog.providers.count(to)) throw platform::Error::format("provider already exists: {}", to);
    entry.key() = to;
    catalog.providers.insert(std::move(entry));
    // `current` follows the rename, so renaming the current provider keeps it current.
    if (catalog.current == from) catalog.current = to;
    normalize_catalog(catalog);
    write(catalog);
}

}  // namespace zovane::cli
