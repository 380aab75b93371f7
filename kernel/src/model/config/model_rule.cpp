#include "model/config/model_rule.hpp"

#include "json/codec.hpp"

namespace cfg = zovane::kernel::model::config;

namespace zovane::platform::json {

template <>
struct Record<cfg::ModelLimit> {
    static constexpr std::string_view name = "ModelLimit";
    static constexpr Family family = Family::Config;
    static constexpr auto fields() {
        return std::tuple{field("context", &cfg::ModelLimit::context), field("output", &cfg::ModelLimit::output)};
    }
};

template <>
struct Record<cfg::TemperatureRule> {
    static constexpr std::string_view name = "TemperatureRule";
    static constexpr Family family = Family::Config;
    static constexpr auto fields() {
        return std::tuple{field("default", &cfg::TemperatureRule::default_value),
                          field("range", &cfg::TemperatureRule::range),
                          field("thinking_override", &cfg::TemperatureRule::thinking_override)};
    }
};

template <>
struct Record<cfg::TopPRule> {
    static constexpr std::string_view name = "TopPRule";
    static constexpr Family family = Family::Config;
    static constexpr auto fields() {
        return std::tuple{field("default", &cfg::TopPRule::default_value), field("range", &cfg::TopPRule::range)};
    }
};

template <>
struct Record<cfg::Modalities> {
    static constexpr std::string_view name = "Modalities";
    static constexpr Family family = Family::Config;
    static constexpr auto fields() {
        return std::tuple{field("input", &cfg::Modalities::input), field("output", &cfg::Modalities::output)};
    }
};

template <>
struct Record<cfg::ModelPricing> {
    static constexpr std::string_view name = "ModelPricing";
    static constexpr Family family = Family::Config;
    static constexpr auto fields() {
        return std::tuple{field("input_per_million", &cfg::ModelPricing::input_per_million),
                          field("output_per_million", &cfg::ModelPricing::output_per_million)};
    }
};

template <>
struct Record<cfg::ModelRule> {
    static constexpr std::string_view name = "ModelRule";
    static constexpr Family family = Family::Config;
    static constexpr auto fields() {
        return std::tuple{field("name", &cfg::ModelRule::name),
                          field("thinking", &cfg::ModelRule::thinking),
                          field("reasoning_effort", &cfg::ModelRule::reasoning_effort),
                          field("limit", &cfg::ModelRule::limit),
                          field("temperature", &cfg::ModelRule::temperature),
                          field("top_p", &cfg::ModelRule::top_p),
                          field("modalities", &cfg::ModelRule::modalities),
                          field("pricing", &cfg::ModelRule::pricing)};
    }
};

}  // namespace zovane::platform::json

ZOVANE_JSON_RECORD_CODEC(cfg::ModelLimit)
ZOVANE_JSON_RECORD_CODEC(cfg::TemperatureRule)
ZOVANE_JSON_RECORD_CODEC(cfg::TopPRule)
ZOVANE_JSON_RECORD_CODEC(cfg::Modalities)
ZOVANE_JSON_RECORD_CODEC(cfg::ModelPricing)
ZOVANE_JSON_RECORD_CODEC(cfg::ModelRule)
