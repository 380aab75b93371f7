#pragma once
// What the program knows about one model of one provider: thinking flag, reasoning effort, token
// limits, sampling rules, modalities and prices. Read from and written to config.json; nothing
// checks one value against another.
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "json/fwd.hpp"

namespace zovane::kernel::model::config {

// Minimum first, maximum second.
using FloatRange = std::pair<float, float>;

struct ModelLimit {
    std::uint32_t context = 0;
    std::uint32_t output = 0;  // sent as a request's output token limit

    bool operator==(const ModelLimit&) const = default;
};

struct TemperatureRule {
    float default_value = 0.0f;  // JSON key "default": sent when the model is not a thinking model
    std::optional<FloatRange> range;
    std::optional<float> thinking_override;  // sent to a thinking model; without it none is sent

    bool operator==(const TemperatureRule&) const = default;
};

struct TopPRule {
    float default_value = 0.0f;  // JSON key "default": a thinking model gets no top-p
    std::optional<FloatRange> range;

    bool operator==(const TopPRule&) const = default;
};

struct Modalities {
    std::vector<std::string> input;
    std::vector<std::string> output;

    bool operator==(const Modalities&) const = default;
};

struct ModelPricing {
    double input_per_million = 0.0;
    double output_per_million = 0.0;

    bool operator==(const ModelPricing&) const = default;
};

struct ModelRule {
    std::string name;
    bool thinking = false;
    std::optional<std::string> reasoning_effort;
    std::optional<ModelLimit> limit;
    std::optional<TemperatureRule> temperature;
    std::optional<TopPRule> top_p;
    std::optional<Modalities> modalities;
    std::optional<ModelPricing> pricing;

    bool operator==(const ModelRule&) const = default;
};

}  // namespace zovane::kernel::model::config

ZOVANE_JSON_DECLARE(zovane::kernel::model::config::ModelLimit);
ZOVANE_JSON_DECLARE(zovane::kernel::model::config::TemperatureRule);
ZOVANE_JSON_DECLARE(zovane::kernel::model::config::TopPRule);
ZOVANE_JSON_DECLARE(zovane::kernel::model::config::Modalities);
ZOVANE_JSON_DECLARE(zovane::kernel::model::config::ModelPricing);
ZOVANE_JSON_DECLARE(zovane::kernel::model::config::ModelRule);
