/*
 * Routes work to a model. Candidates are built by loading the user and project config.json,
 * merging and normalising them, and keeping every provider and model pair with usable credentials.
 * build_route_plan_from_candidates then reloads the effective config and the model-health file and
 * scores each candidate with score_candidate. It stable-sorts by score, then applies
 * bump_preferred_model for the configured model, the matching routing overrides and the role's
 * primary and fallback models, in that order, so a later bump to the same position lands in front
 * of an earlier one. The records at the top map the model-health file's keys onto the two health
 * structs. No state is kept between calls.
 */
#include "agents/model_router.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <exception>

#include <fmt/format.h>

#include "json/codec.hpp"
#include "model/config/presets.hpp"
#include "settings/config.hpp"
#include "settings/store.hpp"
#include "text.hpp"

namespace zovane::platform::json {
using zovane::runtime::agents::model_router::ModelHealthEntry;
using zovane::runtime::agents::model_router::ModelHealthStore;

// Each field() pairs a JSON key of the model-health file with the member it fills.
ZOVANE_JSON_RECORD(ModelHealthEntry, "ModelHealthEntry", Config,
                   field("success_count", &T::success_count),
                   field("failure_count", &T::failure_count),
                   field("last_status", &T::last_status),
                   field("last_error", &T::last_error));

ZOVANE_JSON_RECORD(ModelHealthStore, "ModelHealthStore", Config, field("entries", &T::entries));
}  // namespace zovane::platform::json

ZOVANE_JSON_RECORD_CODEC(zovane::runtime::agents::model_router::ModelHealthEntry)
ZOVANE_JSON_RECORD_CODEC(zovane::runtime::agents::model_router::ModelHealthStore)

namespace zovane::runtime::agents::model_router {

namespace text = platform::text;
namespace kcfg = kernel::model::config;
using kernel::model::provider::ProviderKind;

namespace {

bool is_blank(std::string_view s) { return text::trim(s).empty(); }

// The same "{provider}/{model}" form keys the health file and may be used in overrides and
// fallback lists.
std::string pair_key(std::string_view provider, std::string_view model) { return fmt::format("{}/{}", provider, model); }

bool has(std::string_view s, std::string_view part) { return s.find(part) != std::string_view::npos; }

// "127.0.0.1:11434" from the Ollama kind's default endpoint.
std::string ollama_address() {
    std::string_view url = kcfg::ollama_base_url;
    // With no path after the host, substr up to npos keeps the whole remainder.
    if (auto scheme = url.find("://"); scheme != std::string_view::npos) url.remove_prefix(scheme + 3);
    return std::string(url.substr(0, url.find('/')));
}

// Keys are required by every kind but Ollama, which runs locally without one.
bool has_usable_key(const ModelProvider& provider) {
    if (provider.kind.family() == ProviderKind::Family::Ollama) return true;
    // A key of nothing but white space counts as missing.
    return provider.api_key && !is_blank(*provider.api_key);
}

// Healthy with 5 successes and 1 failure gives 8 + 10 - 4 = 14. Any other status, the empty one
// included, with 3 failures gives -12 - 12 = -24. Counts are capped at 10, so the adjustment stays
// within -52 ..= 28.
std::int32_t health_adjustment(const ModelHealthEntry& e) {
    const std::int32_t base = e.last_status == "healthy" ? 8 : -12;
    return base + 2 * static_cast<std::int32_t>(std::min<std::uint32_t>(e.success_count, 10)) -
           4 * static_cast<std::int32_t>(std::min<std::uint32_t>(e.failure_count, 10));
}

}  // namespace

std::string normalize_base_url(std::string_view url) {
    std::string_view u = text::trim(url);
    while (u.ends_with('/')) u.remove_suffix(1);
    return std::string(u);
}

HealthMap load_model_health(const stdfs::path& workspace) {
    // Every exception from loading is swallowed, so a broken file routes as if no health were
    // known.
    try {
        auto store = settings::load<ModelHealthStore>(settings::project_dir(workspace) / "model-health.json");
        if (store) return std::move(store->entries);
    } catch (const std::exception&) {
    }
    return {};
}

void normalize_zovane_config(ZoVaneConfig& config) {
    for (auto& [key, spec] : config.provider) {
        if (is_blank(spec.name)) spec.name = key;
        spec.base_url = normalize_base_url(spec.base_url);
        // The map is rebuilt so that entries under blank keys drop out; the kept keys are
        // unchanged, so their order stays.
        std::map<std::string, kcfg::ModelRule> models;
        for (auto& [model_key, rule] : spec.models) {
            if (is_blank(model_key)) continue;
            if (is_blank(rule.name)) rule.name = model_key;
            models.emplace(model_key, std::move(rule));
        }
        spec.models = std::move(models);
    }
}

std::optional<ZoVaneConfig> load_zovane_config_path(const stdfs::path& path) {
    struct stat st {};
    // A path that cannot be stat'ed is treated as absent without trying to read it.
    if (::stat(path.c_str(), &st) != 0) return std::nullopt;
    try {
        auto text = settings::read_text(path);
        if (!text) return std::nullopt;
        // Parse errors surface as exceptions and are turned into none below.
        ZoVaneConfig config = kcfg::read_config(*text);
        normalize_zovane_config(config);
        return config;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

ZoVaneConfig load_effective_zovane_config(const stdfs::path& workspace) {
    auto user = load_zovane_config_path(settings::user_dir() / "config.json");
    ZoVaneConfig merged;
    if (user) {
        merged = std::move(*user);
    } else {
        // The presets are used only when no user file reads; a readable user file replaces them
        // entirely rather than adding to them.
        merged.provider = kcfg::preset_providers();
    }
    if (auto project = load_zovane_config_path(settings::project_dir(workspace) / "config.json"))
        overlay_project_config(merged, std::move(*project));
    // Normalises again because the preset providers never pass through load_zovane_config_path.
    normalize_zovane_config(merged);
    return merged;
}

void overlay_project_config(ZoVaneConfig& merged, ZoVaneConfig project) {
    if (!is_blank(project.model)) merged.model = std::move(project.model);
    if (!is_blank(project.small_model)) merged.small_model = std::move(project.small_model);
    if (!is_blank(project.outstyle)) merged.outstyle = std::move(project.outstyle);
    // The project can switch vim mode on but never off.
    if (project.vim_mode) merged.vim_mode = true;
    // A project provider replaces the user's entry of the same key whole, not model by model.
    for (auto& [key, entry] : project.provider) merged.provider.insert_or_assign(key, std::move(entry));
    // Routing is taken whole from the project, and only when the project lists overrides.
    if (!project.model_routing.overrides.empty()) merged.model_routing = std::move(project.model_routing);
}

// The first matching test wins: a URL containing "deepseek" with model "mimo-x" reads as Mimo,
// since the name test comes first.
ProviderKind detect_provider_kind(std::string_view base_url, std::string_view model) {
    const std::string url = text::to_lower(base_url);
    const std::string name = text::to_lower(model);
    if (has(url, "xiaomimimo") || has(url, "token-plan")) return ProviderKind::Mimo;
    if (name.starts_with("mimo")) return ProviderKind::Mimo;
    if (has(url, "longcat") || has(name, "longcat")) return ProviderKind::LongCat;
    if (has(url, "deepseek")) return ProviderKind::DeepSeek;
    if (has(url, ollama_address()) || has(url, "ollama")) return ProviderKind::Ollama;
    return ProviderKind::Custom("openai-compatible");
}

ModelProvider provider_spec_to_model_provider(const ProviderSpec& spec, std::string_view model) {
    ModelProvider provider;
    provider.kind = detect_provider_kind(spec.base_url, model);
    provider.model = std::string(model);
    provider.base_url = normalize_base_url(spec.base_url);
    provider.api_key = spec.api_key;
    // The rule is copied only when the entry lists this exact model key.
    if (auto rule = spec.models.find(std::string(model)); rule != spec.models.end()) provider.rule = rule->second;
    return provider;
}

std::vector<ModelCandidate> resolve_config_model_candidates(const stdfs::path& workspace) {
    const ZoVaneConfig config = load_effective_zovane_config(workspace);
    std::vector<ModelCandidate> out;
    // Skips a pair already listed, so the configured model, added first, keeps its place, and it
    // also drops pairs without a usable key.
    auto add = [&](const std::string& provider_name, const ProviderSpec& spec, const std::string& model) {
        const bool listed = std::any_of(out.begin(), out.end(), [&](const ModelCandidate& c) {
            return c.provider_name == provider_name && c.model_name == model;
        });
        if (listed) return;
        ModelProvider provider = provider_spec_to_model_provider(spec, model);
        if (!has_usable_key(provider)) return;
        out.push_back({provider_name, model, std::move(provider)});
    };
    if (!is_blank(config.model)) {
        if (auto resolved = config.resolve_model(config.model)) {
            // The resolved pair is added only when its provider key exists, even if that provider
            // does not list the model.
            if (auto spec = config.provider.find(resolved->first); spec != config.provider.end())
                add(resolved->first, spec->second, resolved->second);
        }
    }
    // std::map iteration gives providers, and each provider's models, in key order.
    for (const auto& [name, spec] : config.provider) {
        for (const auto& [model, rule] : spec.models) add(name, spec, model);
    }
    return out;
}

RoutedModel score_candidate(const RouteCandidate& candidate, const RoleModelPolicy& policy,
                            const TaskProfile& profile, const HealthMap& health) {
    RoutedModel routed{.provider_name = candidate.provider_name, .model_name = candidate.model_name};
    std::int32_t& score = routed.route_score;
    auto& reasons = routed.reasons;
    const std::string model = text::to_lower(candidate.model_name);
    const std::string key = pair_key(candidate.provider_name, candidate.model_name);
    const auto& rule = candidate.provider.rule;

    // The language must be exactly "rust"; the model name is compared in lower case. Rust plus
    // heavy reasoning, "DeepSeek-V4" with thinking on and the role's provider scores 20 + 30 + 15
    // + 50 = 115.
    const bool rust = std::find(profile.languages.begin(), profile.languages.end(), "rust") != profile.languages.end();
    if (rust && (has(model, "deepseek") || has(model, "mimo") || has(model, "claude"))) {
        // As the first rule, this sets the score to 20.
        score = 20;
        reasons.emplace_back("good for rust tasks");
    }
    if (profile.reasoning_heavy && (has(model, "deepseek-v4") || has(model, "mimo") || has(model, "reasoner"))) {
        score += 30;
        reasons.emplace_back("supports extended reasoning");
    }
    if (profile.reasoning_heavy && rule && rule->thinking) {
        score += 15;
        reasons.emplace_back("model has thinking enabled");
    }
    if (policy.provider && *policy.provider == candidate.provider_name) {
        score += 50;
        reasons.emplace_back("matched role provider preference");
    }
    if (policy.model && *policy.model == candidate.model_name) {
        score += 80;
        reasons.emplace_back("matched role primary model");
    }
    if (std::any_of(policy.fallback_models.begin(), policy.fallback_models.end(),
                    [&](const std::string& m) { return m == candidate.model_name || m == key; })) {
        score += 20;
        reasons.emplace_back("listed in role fallback models");
    }
    if (auto entry = health.find(key); entry != health.end()) {
        const std::int32_t adjustment = health_adjustment(entry->second);
        score += adjustment;
        reasons.push_back(fmt::format("health cache adjusted score by {}", adjustment));
        if (entry->second.last_status != "healthy" && entry->second.last_error)
            reasons.push_back(fmt::format("last error: {}", *entry->second.last_error));
    }
    // Also reached when the health adjustment cancels the other rules exactly.
    if (score == 0) reasons.emplace_back("fallback candidate");

    // The role's thinking setting wins over the model rule; with neither it is off.
    routed.needs_thinking = policy.thinking ? *policy.thinking : rule ? rule->thinking : false;
    return routed;
}

void bump_preferred_model(std::vector<RoutedModel>& models, std::string_view reference, std::size_t position,
                          std::string_view reason) {
    // Only the first match moves; a reference of either form matches.
    auto it = std::find_if(models.begin(), models.end(), [&](const RoutedModel& m) {
        return pair_key(m.provider_name, m.model_name) == reference || m.model_name == reference;
    });
    if (it == models.end()) return;
    RoutedModel moved = std::move(*it);
    models.erase(it);
    moved.reasons.emplace_back(reason);
    // A score of 40 moved to position 2 becomes 1038; repeated bumps add up.
    moved.route_score = moved.route_score + 1000 - static_cast<std::int32_t>(position);
    // The position is clamped against the list after the erase, so it never passes the end.
    models.insert(models.begin() + static_cast<std::ptrdiff_t>(std::min(position, models.size())), std::move(moved));
}

std::optional<ModelRoutePlan> build_route_plan_from_candidates(const stdfs::path& workspace,
                                                               const std::vector<ModelCandidate>& candidates,
                                                               const std::optional<RoleModelPolicy>& policy,
                                                               const TaskProfile& profile, std::string_view reason) {
    // With at least one candidate, `routed` is never empty when front() is taken below.
    if (candidates.empty()) return std::nullopt;
    // The config is loaded again here, apart from the load that built the candidates.
    const ZoVaneConfig config = load_effective_zovane_config(workspace);
    const HealthMap health = load_model_health(workspace);
    const RoleModelPolicy role = policy.value_or(RoleModelPolicy{});

    std::vector<RoutedModel> routed;
    routed.reserve(candidates.size());
    for (const auto& c : candidates)
        routed.push_back(score_candidate({c.provider, c.provider_name, c.model_name}, role, profile, health));
    // Stable, so equal scores keep candidate order: configured model first, then key order.
    std::stable_sort(routed.begin(), routed.end(),
                     [](const RoutedModel& a, const RoutedModel& b) { return a.route_score > b.route_score; });
    // The model the user chose leads unless its own record says it is failing: a history of
    // successes elsewhere must not silently override the choice.
    if (!is_blank(config.model)) {
        if (auto chosen = config.resolve_model(config.model)) {
            const std::string key = pair_key(chosen->first, chosen->second);
            auto entry = health.find(key);
            // A pair with no health entry counts as fit to lead.
            if (entry == health.end() || entry->second.last_status == "healthy")
                bump_preferred_model(routed, key, 0, "configured model");
        }
    }

    // An empty wanted list matches every profile; otherwise one shared entry is enough.
    auto matches = [](const std::vector<std::string>& wanted, const std::vector<std::string>& have) {
        return wanted.empty() || std::any_of(wanted.begin(), wanted.end(), [&](const std::string& w) {
                   return std::find(have.begin(), have.end(), w) != have.end();
               });
    };
    for (const auto& o : config.model_routing.overrides) {
        if (!matches(o.match.languages, profile.languages) || !matches(o.match.surfaces, profile.surfaces)) continue;
        // The i-th preferred model goes to position i, so a later matching override pushes earlier
        // ones back.
        for (std::size_t i = 0; i < o.prefer.size(); ++i)
            bump_preferred_model(routed, o.prefer[i], i, "route override matched");
    }
    if (role.model) bump_preferred_model(routed, *role.model, 0, "role primary model override");
    // Fallbacks go to positions 1, 2 and so on, behind the role's primary.
    for (std::size_t j = 0; j < role.fallback_models.size(); ++j)
        bump_preferred_model(routed, role.fallback_models[j], j + 1, "role fallback model override");

    ModelRoutePlan plan;
    plan.primary = std::move(routed.front());
    // The rest keep the final order as fallbacks.
    plan.fallbacks.assign(std::make_move_iterator(routed.begin() + 1), std::make_move_iterator(routed.end()));
    plan.reason = std::string(reason);
    return plan;
}

std::optional<std::pair<ModelRoutePlan, std::string>> resolve_role_route(const stdfs::path& workspace,
                                                                         const AgentRole& role,
                                                                         const TaskProfile& profile) {
    const auto candidates = resolve_config_model_candidates(workspace);
    const std::string reason = fmt::format("role={} auto_route={}", role.id, role.model_policy.auto_route);
    auto plan = build_route_plan_from_candidates(workspace, candidates, role.model_policy, profile, reason);
    // None only when no pair had usable credentials or none was configured.
    if (!plan) return std::nullopt;
    std::string route = fmt::format("role={}, provider={}, model={}, thinking={}, score={}, fallbacks={}", role.id,
                                    plan->primary.provider_name, plan->primary.model_name,
                                    plan->primary.needs_thinking, plan->primary.route_score, plan->fallbacks.size());
    return std::make_pair(std::move(*plan), std::move(route));
}

}  // namespace zovane::runtime::agents::model_router
