// The two-scope config.json store.
#include "provider_config.hpp"

#include <algorithm>
#include <set>
#include <utility>

#include "agents/model_router.hpp"
#include "error.hpp"
#include "json/document.hpp"
#include "json/tree.hpp"
#include "model/config/presets.hpp"
#include "private_file.hpp"
#include "settings/config.hpp"
#include "settings/store.hpp"
#include "text.hpp"

namespace zovane::cli {

namespace json = platform::json;
namespace settings = runtime::settings;
namespace kcfg = kernel::model::config;

// The error code is ignored, so a failed status check counts as "no file" and the private mode is
// applied.
void write_private_file(const stdfs::path& path, std::string_view text) {
    std::error_code ec;
    // Without a mode the writer keeps an existing file's permissions.
    const bool exists = stdfs::is_regular_file(path, ec);
    settings::write_text(path, text, exists ? std::nullopt : std::optional<unsigned>(settings::private_file_mode));
}

bool is_blank(std::string_view text) { return platform::text::trim(text).empty(); }

// Delegates to the model router so both stores and the router apply one rule.
std::string normalize_base_url(std::string_view base_url) {
    return runtime::agents::model_router::normalize_base_url(base_url);
}

namespace {

// The keys of a JSON object text, first occurrence first, each with its last value.
std::vector<std::pair<std::string, json::Tree>> object_members(std::string_view text) {
    // The value at offset 0 of the parsed text is the root; a root that is not an object yields an
    // empty list.
    json::Document doc = json::Document::parse(text);
    json::Value root(doc, 0, json::Source::Text);
    std::vector<std::pair<std::string, json::Tree>> members;
    if (root.kind() != json::Kind::Object) return members;
    // A repeated key keeps its first position but takes the later value. Example:
    // {"a":1,"b":2,"a":3} gives [("a",3),("b",2)]. The linear search makes this quadratic in the
    // member count.
    root.enter().for_each_member([&](const json::Value& key, const json::Value& value) {
        json::Tree tree;
        // Each value becomes a Tree so that save_to_path can write it back unchanged.
        json::Codec<json::Tree>::read(value, tree);
        auto same = std::find_if(members.begin(), members.end(), [&](const auto& m) { return m.first == key.str(); });
        if (same != members.end())
            same->second = std::move(tree);
        else
            members.emplace_back(std::string(key.str()), std::move(tree));
    });
    return members;
}

// The keys of `path`'s object that `known` (the record's own text) does not hold. A file that is
// missing, unreadable or not an object gives none.
std::vector<std::pair<std::string, json::Tree>> foreign_members(const stdfs::path& path, std::string_view known) {
    // Example: the file holds {"model":..., "theme":"x"} and the record text defines "model"; the
    // result is [("theme","x")].
    std::vector<std::pair<std::string, json::Tree>> foreign;
    try {
        auto text = settings::read_text(path);
        if (!text) return foreign;
        std::set<std::string> own;
        for (auto& [key, value] : object_members(known)) own.insert(key);
        for (auto& member : object_members(*text))
            if (!own.count(member.first)) foreign.push_back(std::move(member));
    } catch (const platform::Error&) {
        // Only platform::Error is caught. A file that cannot be read or parsed then contributes no
        // foreign keys and is overwritten with the record alone.
        foreign.clear();
    }
    return foreign;
}

}  // namespace

// Both paths are only computed here; either file may be absent.
ZoVaneConfigStore ZoVaneConfigStore::create(const stdfs::path& workspace) {
    return ZoVaneConfigStore(settings::user_dir() / "config.json", settings::project_dir(workspace) / "config.json");
}

void ZoVaneConfigStore::normalize(ZoVaneConfig& config) { runtime::agents::model_router::normalize_zovane_config(config); }

// Only the preset providers are filled in; every other field keeps its default.
ZoVaneConfig ZoVaneConfigStore::default_config() {
    ZoVaneConfig config;
    config.provider = kcfg::preset_providers();
    return config;
}

// Errors from read_config propagate. Normalising here means every loader sees the same cleaned
// record.
std::optional<ZoVaneConfig> ZoVaneConfigStore::load_from_path(const stdfs::path& path) {
    auto text = settings::read_text(path);
    if (!text) return std::nullopt;
    ZoVaneConfig config = kcfg::read_config(*text);
    normalize(config);
    return config;
}

// Normalises a copy, so the caller's config is left untouched.
void ZoVaneConfigStore::save_to_path(const stdfs::path& path, const ZoVaneConfig& config) {
    ZoVaneConfig copy = config;
    normalize(copy);
    std::string text = kcfg::write_config(copy);
    // Foreign keys are computed against the exact text about to be written, so a key the record
    // now defines is never duplicated.
    auto foreign = foreign_members(path, text);
    if (!foreign.empty()) {
        // Both texts are pretty objects whose members stand at the same depth, so the foreign
        // members follow the record's own by joining the two bodies.
        json::Writer w(json::Layout::Pretty);
        w.begin_object();
        for (const auto& [key, value] : foreign) {
            w.key(key);
            json::write_tree(w, value);
        }
        w.end_object();
        std::string rest = w.take();
        // Example: own text "{\n  \"model\": \"p/m\"\n}" and rest "{\n  \"theme\": \"x\"\n}" join
        // into "{\n  \"model\": \"p/m\",\n  \"theme\": \"x\"\n}".
        text.resize(text.size() - 2);  // "\n}"
        text += ",\n";
        text.append(rest, 2);  // past "{\n"
    }
    write_private_file(path, text);
}

// This reads only the project file; without it, the built-in providers stand in, and the user file
// is never consulted.
ZoVaneConfig ZoVaneConfigStore::load_project() const {
    auto config = load_from_path(project_path_);
    return config ? std::move(*config) : default_config();
}

std::optional<ZoVaneConfig> ZoVaneConfigStore::load() const { return load_from_path(project_path_); }

ZoVaneConfig ZoVaneConfigStore::load_or_default() const { return load_project(); }

// The user file, or the defaults when it is missing, is the base. The project file is overlaid on
// it, and the result is normalised again because the overlay can bring in unnormalised values.
ZoVaneConfig ZoVaneConfigStore::load_effective() const {
    auto user = load_from_path(user_path_);
    ZoVaneConfig merged = user ? std::move(*user) : default_config();
    if (auto project = load_from_path(project_path_))
        runtime::agents::model_router::overlay_project_config(merged, std::move(*project));
    normalize(merged);
    return merged;
}

// Comes from load_project, so a missing project file lists the preset providers.
std::vector<std::string> ZoVaneConfigStore::list_names() const {
    std::vector<std::string> names;
    for (const auto& [key, spec] : load_project().provider) names.push_back(key);
    return names;
}

std::optional<ProviderSpec> ZoVaneConfigStore::provider(std::string_view key) const {
    ZoVaneConfig config = load_project();
    auto it = config.provider.find(std::string(key));
    if (it == config.provider.end()) return std::nullopt;
    return std::move(it->second);
}

// resolve_model yields a provider key and model pair; a `model` that does not resolve gives
// nothing.
std::optional<std::string> ZoVaneConfigStore::current_provider_name() const {
    ZoVaneConfig config = load_project();
    auto resolved = config.resolve_model(config.model);
    if (!resolved) return std::nullopt;
    return std::move(resolved->first);
}

// The spec is replaced whole under the trimmed name; `model` is left as it was.
ZoVaneConfig ZoVaneConfigStore::upsert_provider(std::string_view name, ProviderSpec spec) const {
    ZoVaneConfig config = load_project();
    config.provider.insert_or_assign(std::string(platform::text::trim(name)), std::move(spec));
    save_to_path(project_path_, config);
    return config;
}

// The current provider is whatever `model` resolves to. It is checked before erasing, and nothing
// is saved when either check throws.
ZoVaneConfig ZoVaneConfigStore::remove_provider(std::string_view name) const {
    std::string key(platform::text::trim(name));
    ZoVaneConfig config = load_project();
    auto current = config.resolve_model(config.model);
    if (current && current->first == key) throw platform::Error::format("cannot remove current provider: {}", key);
    if (config.provider.erase(key) == 0) throw platform::Error::format("provider not found: {}", key);
    save_to_path(project_path_, config);
    return config;
}

ZoVaneConfig ZoVaneConfigStore::rename_provider(std::string_view old_name, std::string_view new_name) const {
    std::string from(platform::text::trim(old_name));
    std::string to(platform::text::trim(new_name));
    if (from.empty() || to.empty()) throw platform::Error("provider name cannot be empty");
    ZoVaneConfig config = load_project();

    // Which references pointed at the old provider, and at which of its models.
    auto pointing = [&](const std::string& reference) -> std::optional<std::string> {
        auto resolved = config.resolve_model(reference);
        if (resolved && resolved->first == from) return std::move(resolved->second);
        return std::nullopt;
    };
    auto model = pointing(config.model);
    auto small_model = pointing(config.small_model);

    // Both throws come before save_to_path, so a clash or an unknown name leaves the file
    // unchanged.
    auto entry = config.provider.extract(from);
    if (entry.empty()) throw platform::Error::format("provider not found: {}", from);
    if (config.provider.count(to)) throw platform::Error::format("provider already exists: {}", to);
    entry.key() = to;
    // The spec's own name follows the new key.
    entry.mapped().name = to;
    config.provider.insert(std::move(entry));

    // Only references that resolved to the old provider are rewritten; others keep their text.
    if (model) config.model = fmt::format("{}/{}", to, *model);
    if (small_model) config.small_model = fmt::format("{}/{}", to, *small_model);
    save_to_path(project_path_, config);
    return config;
}

ZoVaneConfig ZoVaneConfigStore::set_model(std::string_view provider, std::string_view model) const {
    ZoVaneConfig config = load_project();
    // Neither part is checked against the configured providers.
    config.model = fmt::format("{}/{}", provider, model);
    save_to_path(project_path_, config);
    return config;
}

}  // namespace zovane::cli
