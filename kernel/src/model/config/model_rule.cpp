/*
 * Binds each model-rule record to the JSON codec. Each ZOVANE_JSON_RECORD pairs a JSON key with a
 * member, and each ZOVANE_JSON_RECORD_CODEC at the end builds the read and write functions from
 * that list. The nested records come first and ModelRule last, and ModelRule holds each of them as
 * an optional member. Every record here is tagged Config.
 */
#include "model/config/model_rule.hpp"

#include "json/codec.hpp"

namespace cfg = zovane::kernel::model::config;

namespace zovane::platform::json {

ZOVANE_JSON_RECORD(cfg::ModelLimit, "ModelLimit", Config,
                   field("context", &cfg::ModelLimit::context),
                   field("output", &cfg::ModelLimit::output));

// The JSON key "default" maps to default_value, because default is a reserved word in C++ and
// cannot name a member.
ZOVANE_JSON_RECORD(cfg::TemperatureRule, "TemperatureRule", Config,
                   field("default", &cfg::TemperatureRule::default_value),
                   field("range", &cfg::TemperatureRule::range),
                   field("thinking_override", &cfg::TemperatureRule::thinking_override));

ZOVANE_JSON_RECORD(cfg::TopPRule, "TopPRule", Config,
                   field("default", &cfg::TopPRule::default_value),
                   field("range", &cfg::TopPRule::range));

ZOVANE_JSON_RECORD(cfg::Modalities, "Modalities", Config,
                   field("input", &cfg::Modalities::input),
                   field("output", &cfg::Modalities::output));

ZOVANE_JSON_RECORD(cfg::ModelPricing, "ModelPricing", Config,
                   field("input_per_million", &cfg::ModelPricing::input_per_million),
                   field("output_per_million", &cfg::ModelPricing::output_per_million));

// name and thinking are the only members that are not optional, so a rule may carry just a name
// and a thinking flag.
ZOVANE_JSON_RECORD(cfg::ModelRule, "ModelRule", Config,
                   field("name", &cfg::ModelRule::name),
                   field("thinking", &cfg::ModelRule::thinking),
                   field("reasoning_effort", &cfg::ModelRule::reasoning_effort),
                   field("limit", &cfg::ModelRule::limit),
                   field("temperature", &cfg::ModelRule::temperature),
                   field("top_p", &cfg::ModelRule::top_p),
                   field("modalities", &cfg::ModelRule::modalities),
                   field("pricing", &cfg::ModelRule::pricing));

}  // namespace zovane::platform::json

// These build the codecs that ZOVANE_JSON_DECLARE declares in the header, one for each record
// registered above.
ZOVANE_JSON_RECORD_CODEC(cfg::ModelLimit)
ZOVANE_JSON_RECORD_CODEC(cfg::TemperatureRule)
ZOVANE_JSON_RECORD_CODEC(cfg::TopPRule)
ZOVANE_JSON_RECORD_CODEC(cfg::Modalities)
ZOVANE_JSON_RECORD_CODEC(cfg::ModelPricing)
ZOVANE_JSON_RECORD_CODEC(cfg::ModelRule)
