#pragma once
// Which provider and which model a workspace uses: make a model a provider's default, make a
// provider current, connect (store) a provider with its first model, and list every model the
// stored providers offer. A provider's default model lives in two files, the catalog
// (.zovane/provider.json) and the project config.json's `model` reference; these operations
// change both, provider.json first, and never touch the user config.json.
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "stores/provider_config.hpp"

namespace zovane::cli::agent_harness {

struct ModelOption {
    std::string provider;
    std::string model;

    // Provider first, then model, byte by byte.
    auto operator<=>(const ModelOption&) const = default;
    bool operator==(const ModelOption&) const = default;
};

struct ConnectResult {
    std::string provider;
    std::string base_url;
    std::string api_key;
    std::string model;  // empty when no model was found
};

using NamedConfig = std::pair<std::string, ProviderConfig>;

// The provider's catalog entry gets `model` and becomes current; config.json then names
// "{provider}/{model}". "provider not found: {}" (nothing written) when the catalog lacks it.
NamedConfig switch_model(const ProviderConfigStore& providers, const ZoVaneConfigStore& config,
                         std::string_view provider, std::string_view model);

// The provider becomes current, keeping the model config.json already names for it, else its
// first configured model, else none. A provider the catalog lacks fails with "provider not
// found: {}" before either file is written.
NamedConfig switch_provider(const ProviderConfigStore& providers, const ZoVaneConfigStore& config,
                            std::string_view provider);

// Stores the provider as current, asks it for its models (the fixed list of a known name when
// that fails or is empty) and makes the first one its default in both files. With no model at
// all only provider.json is written and the result's model is empty.
ConnectResult connect_provider(const ProviderConfigStore& providers, const ZoVaneConfigStore& config,
                               std::string_view name, std::string_view base_url, std::string_view api_key);

// Every model of every catalog provider (asked one after another, then config.json's models,
// then the fixed list), sorted. No provider.json: no options.
std::vector<ModelOption> collect_model_options(const ProviderConfigStore& providers, const ZoVaneConfigStore& config);

}  // namespace zovane::cli::agent_harness
