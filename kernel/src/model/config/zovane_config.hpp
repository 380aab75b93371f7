#pragma once
// The model keys of config.json: default models, output style, vim mode, the configured
// providers with their model rules, and the routing overrides. Reading fills in defaults and
// nothing else (no presets, no clean-up); writing gives every key, pretty-printed.
//
// ProviderSpec holds an API key: it deliberately has no text form or formatter.
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "json/fwd.hpp"
#include "model/config/model_rule.hpp"

namespace zovane::kernel::model::config {

struct ProviderSpec {
    std::string name;      // display name, independent of the map key
    std::string base_url;  // "/chat/completions" is appended to it
    std::string api_key;
    std::map<std::string, ModelRule> models;  // model key to rule

    bool operator==(const ProviderSpec&) const = default;
};

struct ModelRouteMatch {
    std::vector<std::string> languages;
    std::vector<std::string> surfaces;

    bool operator==(const ModelRouteMatch&) const = default;
};

struct ModelRouteOverride {
    ModelRouteMatch match;
    std::vector<std::string> prefer;  // "provider/model" or a bare model name, moved to the front

    bool operator==(const ModelRouteOverride&) const = default;
};

struct ModelRoutingConfig {
    std::vector<ModelRouteOverride> overrides;

    bool operator==(const ModelRoutingConfig&) const = default;
};

// What resolve_provider_and_model finds: references into the configuration it was asked.
struct ResolvedModel {
    const ProviderSpec& provider;
    const ModelRule& rule;
    std::string model_key;
};

struct ZoVaneConfig {
    std::string model;
    std::string small_model;
    std::string outstyle;
    bool vim_mode = false;
    std::map<std::string, ProviderSpec> provider;  // provider key to spec
    ModelRoutingConfig model_routing;

    bool operator==(const ZoVaneConfig&) const = default;

    // "provider/model" or a bare model key to (provider key, model name). A provider part must
    // be a configured provider; its model part is not looked up. A bare key is searched in the
    // providers' models in key order.
    std::optional<std::pair<std::string, std::string>> resolve_model(std::string_view model) const;
    // Like resolve_model, but "provider/model" must name a configured model, a leading "/" is
    // dropped, and a bare name not found as a key is matched against the first word of each
    // rule's name. The answer refers into this configuration.
    std::optional<ResolvedModel> resolve_provider_and_model(std::string_view model) const;
};

// Reads the model keys of a whole config.json text; every other key is skipped.
ZoVaneConfig read_config(std::string_view text);
// The record as config.json text: two-space indentation, every key, no final line feed.
std::string write_config(const ZoVaneConfig& config);

}  // namespace zovane::kernel::model::config

ZOVANE_JSON_DECLARE(zovane::kernel::model::config::ProviderSpec);
ZOVANE_JSON_DECLARE(zovane::kernel::model::config::ModelRouteMatch);
ZOVANE_JSON_DECLARE(zovane::kernel::model::config::ModelRouteOverride);
ZOVANE_JSON_DECLARE(zovane::kernel::model::config::ModelRoutingConfig);
ZOVANE_JSON_DECLARE(zovane::kernel::model::config::ZoVaneConfig);
