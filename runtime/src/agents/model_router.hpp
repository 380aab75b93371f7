#pragma once
// The model router: every provider and model pair the workspace's effective config.json offers,
// scored against the task profile, a role's model policy and the model-health file, sorted, then
// reordered by the routing overrides and the role's preferred models. It reads both config.json
// files itself and never fails: a file that does not read counts as absent.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "agent/orchestration.hpp"
#include "json/fwd.hpp"
#include "model/config/zovane_config.hpp"
#include "model/provider/model_provider.hpp"
#include "model_routing/model_routing.hpp"

namespace zovane::runtime::agents::model_router {

namespace stdfs = std::filesystem;
using kernel::agent::AgentRole;
using kernel::agent::RoleModelPolicy;
using kernel::model::config::ProviderSpec;
using kernel::model::config::ZoVaneConfig;
using kernel::model::provider::ModelProvider;
using kernel::model::provider::ProviderKind;
using model_routing::ModelRoutePlan;
using model_routing::RoutedModel;
using model_routing::TaskProfile;

// One pair before scoring.
struct RouteCandidate {
    ModelProvider provider;
    std::string provider_name;  // the provider's key in the configuration
    std::string model_name;
};

// A candidate as it travels between the router and the task run.
struct ModelCandidate {
    std::string provider_name;
    std::string model_name;
    ModelProvider provider;
};

// The router's view of <workspace>/.zovane/model-health.json: every key optional, others skipped.
struct ModelHealthEntry {
    std::uint32_t success_count = 0;
    std::uint32_t failure_count = 0;
    std::string last_status;
    std::optional<std::string> last_error;

    bool operator==(const ModelHealthEntry&) const = default;
};

struct ModelHealthStore {
    std::map<std::string, ModelHealthEntry> entries;  // "{provider}/{model}"

    bool operator==(const ModelHealthStore&) const = default;
};

using HealthMap = std::map<std::string, ModelHealthEntry>;

// The entries of the workspace's model-health file; empty when it is missing or does not read.
HealthMap load_model_health(const stdfs::path& workspace);

// The record of one config.json, normalised; none when it is missing or does not read or parse.
std::optional<ZoVaneConfig> load_zovane_config_path(const stdfs::path& path);
// Blank provider names take their key, base URLs lose surrounding white space and trailing "/",
// models under a blank key are dropped and blank model names take their key.
void normalize_zovane_config(ZoVaneConfig& config);
// A base URL without surrounding blanks and trailing "/".
std::string normalize_base_url(std::string_view url);
// The user config.json (or the defaults with the preset providers) overlaid by the project's.
ZoVaneConfig load_effective_zovane_config(const stdfs::path& workspace);
// Lays the project's settings over `merged`: non-blank texts, a set vim mode, its providers by
// key and non-empty routing overrides win.
void overlay_project_config(ZoVaneConfig& merged, ZoVaneConfig project);

// The provider family of a base URL and model name, compared in Unicode lower case; the custom
// kind "openai-compatible" when nothing matches.
ProviderKind detect_provider_kind(std::string_view base_url, std::string_view model);
// The chat target of the provider entry `spec` for `model`: detected kind, normalised base URL
// and the key (both present even when empty), the model's rule when the entry lists that model.
ModelProvider provider_spec_to_model_provider(const ProviderSpec& spec, std::string_view model);

// The configured `model` first, then every provider's models in key order, without repeats.
// Providers without an API key (other than Ollama, which needs none) are left out, so a fresh
// machine routes to nothing instead of calling a public host without credentials.
std::vector<ModelCandidate> resolve_config_model_candidates(const stdfs::path& workspace);

RoutedModel score_candidate(const RouteCandidate& candidate, const RoleModelPolicy& policy,
                            const TaskProfile& profile, const HealthMap& health);

// Moves the first model whose "{provider}/{model}" or model name equals `reference` to
// `position` (the end when the list is shorter), adding 1000 - position to its score.
void bump_preferred_model(std::vector<RoutedModel>& models, std::string_view reference, std::size_t position,
                          std::string_view reason);

// None exactly when `candidates` is empty.
std::optional<ModelRoutePlan> build_route_plan_from_candidates(const stdfs::path& workspace,
                                                               const std::vector<ModelCandidate>& candidates,
                                                               const std::optional<RoleModelPolicy>& policy,
                                                               const TaskProfile& profile, std::string_view reason);

// The plan of a role and its one-line description.
std::optional<std::pair<ModelRoutePlan, std::string>> resolve_role_route(const stdfs::path& workspace,
                                                                         const AgentRole& role,
                                                                         const TaskProfile& profile);

}  // namespace zovane::runtime::agents::model_router

ZOVANE_JSON_DECLARE(zovane::runtime::agents::model_router::ModelHealthEntry);
ZOVANE_JSON_DECLARE(zovane::runtime::agents::model_router::ModelHealthStore);
