/*
 * Registers the configuration records with the JSON codec and provides config.json reading and
 * writing. ProviderSpec's models map nests the ModelRule codecs from model_rule.cpp. ZoVaneConfig
 * nests the provider map and the routing records, so one read or write covers the whole tree.
 * read_config and write_config are thin wrappers over the codec's from_text and to_text.
 */
#include "model/config/zovane_config.hpp"

#include "json/codec.hpp"

namespace cfg = zovane::kernel::model::config;

namespace zovane::platform::json {

ZOVANE_JSON_RECORD(cfg::ProviderSpec, "ProviderSpec", Config,
                   field("name", &cfg::ProviderSpec::name),
                   field("base_url", &cfg::ProviderSpec::base_url),
                   field("api_key", &cfg::ProviderSpec::api_key),
                   field("models", &cfg::ProviderSpec::models));

ZOVANE_JSON_RECORD(cfg::ModelRouteMatch, "ModelRouteMatch", Config,
                   field("languages", &cfg::ModelRouteMatch::languages),
                   field("surfaces", &cfg::ModelRouteMatch::surfaces));

// An override pairs a match on languages and surfaces with the list of preferred models.
ZOVANE_JSON_RECORD(cfg::ModelRouteOverride, "ModelRouteOverride", Config,
                   field("match", &cfg::ModelRouteOverride::match),
                   field("prefer", &cfg::ModelRouteOverride::prefer));

ZOVANE_JSON_RECORD(cfg::ModelRoutingConfig, "ModelRoutingConfig", Config,
                   field("overrides", &cfg::ModelRoutingConfig::overrides));

// The key "provider" is singular, yet it holds the whole map from provider key to spec.
ZOVANE_JSON_RECORD(cfg::ZoVaneConfig, "ZoVaneConfig", Config,
                   field("model", &cfg::ZoVaneConfig::model),
                   field("small_model", &cfg::ZoVaneConfig::small_model),
                   field("outstyle", &cfg::ZoVaneConfig::outstyle),
                   field("vim_mode", &cfg::ZoVaneConfig::vim_mode),
                   field("provider", &cfg::ZoVaneConfig::provider),
                   field("model_routing", &cfg::ZoVaneConfig::model_routing));

}  // namespace zovane::platform::json

ZOVANE_JSON_RECORD_CODEC(cfg::ProviderSpec)
ZOVANE_JSON_RECORD_CODEC(cfg::ModelRouteMatch)
ZOVANE_JSON_RECORD_CODEC(cfg::ModelRouteOverride)
ZOVANE_JSON_RECORD_CODEC(cfg::ModelRoutingConfig)
ZOVANE_JSON_RECORD_CODEC(cfg::ZoVaneConfig)

namespace zovane::kernel::model::config {

// Nothing here catches errors, so any failure raised by from_text reaches the caller unchanged.
ZoVaneConfig read_config(std::string_view text) { return platform::json::from_text<ZoVaneConfig>(text); }

std::string write_config(const ZoVaneConfig& config) {
    // The Pretty layout is what gives config.json its two-space indentation.
    return platform::json::to_text(config, platform::json::Layout::Pretty);
}

}  // namespace zovane::kernel::model::config
