/*
 * Changes which provider and model a workspace uses by writing both ProviderConfigStore (the
 * catalog) and ZoVaneConfigStore (config.json). Model lists are built in order from fetch_models,
 * then the provider's models in config.json, then fallback_models for the name. A fetch that
 * throws platform::Error counts as an empty list. switch_model and connect_provider write the
 * catalog before config.json, while switch_provider writes config.json before making the provider
 * current.
 */
#include "agent_harness.hpp"

#include <algorithm>

#include "error.hpp"

namespace zovane::cli::agent_harness {

namespace {

using kernel::model::config::ModelRule;

platform::Error not_found(std::string_view provider) {
    return platform::Error::format("provider not found: {}", provider);
}

// Keys come back in the order of spec.models.
std::vector<std::string> model_keys(const ProviderSpec& spec) {
    std::vector<std::string> keys;
    keys.reserve(spec.models.size());
    for (const auto& [key, rule] : spec.models) keys.push_back(key);
    return keys;
}

// The provider's models; a failed request counts as none.
std::vector<std::string> fetched_models(const ProviderConfig& entry) {
    try {
        return fetch_models(entry);
    } catch (const platform::Error&) {
        return {};
    }
}

}  // namespace

NamedConfig switch_model(const ProviderConfigStore& providers, const ZoVaneConfigStore& config,
                         std::string_view provider, std::string_view model) {
    // The entry is a copy: it is changed, then saved back.
    std::optional<ProviderConfig> entry = providers.get(provider);
    if (!entry) throw not_found(provider);
    entry->model = std::string(model);
    providers.save_named(provider, *entry, true);
    config.set_model(provider, model);
    return {std::string(provider), std::move(*entry)};
}

NamedConfig switch_provider(const ProviderConfigStore& providers, const ZoVaneConfigStore& config,
                            std::string_view provider) {
    // Checked first, so that a switch to an unknown provider leaves config.json as it was.
    if (!providers.get(provider)) throw not_found(provider);

    // Keeps the model config.json already names when it belongs to this provider. For example,
    // "a/m1" with a switch to "a" keeps m1. Otherwise it takes the first key of the provider's
    // models in config.json; with none, the model is empty.
    const ZoVaneConfig current = config.load_or_default();
    std::string model;
    const auto resolved = current.resolve_model(current.model);
    if (resolved && resolved->first == provider) {
        model = resolved->second;
    } else if (auto it = current.provider.find(std::string(provider)); it != current.provider.end()) {
        if (!it->second.models.empty()) model = it->second.models.begin()->first;
    }
    config.set_model(provider, model);
    providers.set_current(provider);

    // Read again after set_current, so the returned entry reflects that write.
    std::optional<ProviderConfig> entry = providers.get(provider);
    if (!entry) throw not_found(provider);
    return {std::string(provider), std::move(*entry)};
}

ConnectResult connect_provider(const ProviderConfigStore& providers, const ZoVaneConfigStore& config,
                               std::string_view name, std::string_view base_url, std::string_view api_key) {
    // The provider is saved with no model first, so it stays stored even when no model is found.
    ProviderConfig entry{std::string(base_url), std::string(api_key), ""};
    providers.save_named(name, entry, true);

    std::vector<std::string> models = fetched_models(entry);
    // The fixed list for the name is used only when the fetch gave nothing.
    if (models.empty()) models = fallback_models(name);
    ConnectResult result{std::string(name), std::string(base_url), std::string(api_key), ""};
    if (models.empty()) return result;

    entry.model = models.front();
    providers.save_named(name, entry, true);

    // An existing spec is kept: models already listed keep their rules, and only new names are
    // added.
    ProviderSpec spec = config.provider(name).value_or(ProviderSpec{});
    spec.name = std::string(name);
    spec.base_url = std::string(base_url);
    spec.api_key = std::string(api_key);
    for (const auto& m : models) {
        if (spec.models.contains(m)) continue;
        ModelRule rule;
        rule.name = m;
        spec.models.emplace(m, std::move(rule));
    }
    config.upsert_provider(name, std::move(spec));
    config.set_model(name, models.front());

    result.model = models.front();
    return result;
}

std::vector<ModelOption> collect_model_options(const ProviderConfigStore& providers, const ZoVaneConfigStore& config) {
    const std::optional<ProviderCatalog> catalog = providers.load_catalog();
    std::vector<ModelOption> options;
    if (!catalog) return options;
    for (const auto& [name, entry] : catalog->providers) {
        // Providers are asked one after another, so a slow provider delays every later one.
        std::vector<std::string> models = fetched_models(entry);
        if (models.empty()) {
            try {
                if (auto spec = config.provider(name)) models = model_keys(*spec);
            } catch (const platform::Error&) {
                // An unreadable config.json counts as no models there.
            }
        }
        if (models.empty()) models = fallback_models(name);
        for (auto& m : models) options.push_back({name, std::move(m)});
    }
    // Sorts by provider and then model; duplicates stay in the list.
    std::stable_sort(options.begin(), options.end());
    return options;
}

}  // namespace zovane::cli::agent_harness
