// Model references ("provider/model" or a bare model key) resolved against a configuration.
// Every comparison is exact: nothing is trimmed or case-folded.
#include "model/config/zovane_config.hpp"
#include "text.hpp"

namespace zovane::kernel::model::config {

namespace {

// Skips leading white space, then decodes one character at a time with next_char, which advances
// pos. It cuts just before the first white-space character, using the position saved in at.
// "deepseek-chat 通用模型" gives "deepseek-chat". A name without white space comes back whole, and an
// empty or all-white-space name gives an empty view.
std::string_view first_word(std::string_view name) {
    std::string_view rest = platform::text::trim_start(name);
    std::size_t pos = 0;
    while (pos < rest.size()) {
        std::size_t at = pos;
        if (platform::text::is_white_space(platform::text::next_char(rest, pos))) return rest.substr(0, at);
    }
    return rest;
}

}  // namespace

// Splits at the first slash only, so "a/b/c" gives provider "a" and model "b/c". The model part
// may be empty, and a leading slash makes the provider key empty. Without a slash, the first
// provider in key order that has the key wins.
std::optional<std::pair<std::string, std::string>> ZoVaneConfig::resolve_model(std::string_view model) const {
    if (std::size_t slash = model.find('/'); slash != std::string_view::npos) {
        std::string_view provider_key = model.substr(0, slash);
        if (provider.find(std::string(provider_key)) == provider.end()) return std::nullopt;
        return std::pair{std::string(provider_key), std::string(model.substr(slash + 1))};
    }
    for (const auto& [key, spec] : provider)
        if (spec.models.find(std::string(model)) != spec.models.end()) return std::pair{key, std::string(model)};
    return std::nullopt;
}

// Unlike resolve_model, a slash at position 0 does not split: "/deepseek-chat" falls through to
// the bare-key search for "deepseek-chat".
std::optional<ResolvedModel> ZoVaneConfig::resolve_provider_and_model(std::string_view model) const {
    std::size_t slash = model.find('/');
    if (slash != std::string_view::npos && slash != 0) {
        auto spec = provider.find(std::string(model.substr(0, slash)));
        if (spec == provider.end()) return std::nullopt;
        std::string model_key(model.substr(slash + 1));
        auto rule = spec->second.models.find(model_key);
        if (rule == spec->second.models.end()) return std::nullopt;
        // The provider and rule are references into this configuration's maps, so the result is
        // only valid while those entries exist.
        return ResolvedModel{spec->second, rule->second, std::move(model_key)};
    }
    std::string name(slash == 0 ? model.substr(1) : model);
    // An exact key in any provider beats every first-word match, because the first-word pass runs
    // only after this whole loop finds nothing.
    for (const auto& [key, spec] : provider)
        if (auto rule = spec.models.find(name); rule != spec.models.end())
            return ResolvedModel{spec, rule->second, name};
    // Only when no provider has the name as a key: the first word of a rule's name.
    if (name.empty()) return std::nullopt;
    // The empty-name guard matters here, because a rule whose name is empty or only white space
    // has an empty first word. The result carries the map key the rule sits under, not the word
    // matched. For example, a rule keyed "x" and named "fast model" is found by "fast" and answers
    // "x".
    for (const auto& [key, spec] : provider)
        for (const auto& [model_key, rule] : spec.models)
            if (first_word(rule.name) == name) return ResolvedModel{spec, rule, model_key};
    return std::nullopt;
}

}  // namespace zovane::kernel::model::config
