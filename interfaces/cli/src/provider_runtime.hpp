#pragma once
// Which model a task run talks to: the provider of the workspace when no route says otherwise,
// the provider and model pairs the run may route between, and the current entry of the
// workspace's provider catalog. Nothing here fails: every missing, unreadable or malformed
// settings file falls through to the next source.
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "agents/model_router.hpp"
#include "model/provider/model_provider.hpp"
#include "stores/model_health.hpp"
#include "model_routing/model_routing.hpp"
#include "stores/provider_config.hpp"

namespace zovane::cli::provider_runtime {

namespace stdfs = std::filesystem;
using kernel::model::provider::ModelProvider;

// One provider and model pair a run may route to, with the provider built for it.
using runtime::agents::model_router::ModelCandidate;
using runtime::model_routing::ModelRoutePlan;
using runtime::model_routing::TaskProfile;

// The project config.json's model (the user file is not read), else the complete current
// catalog entry, else ZOVANE_MODEL / DEFAULT_MODEL / "gpt-4o-mini" at its kind's default
// endpoint without a key.
ModelProvider resolve_provider(const stdfs::path& workspace);

// The current entry of <workspace>/.zovane/provider.json; nothing when it has none or does not
// read.
std::optional<NamedProviderConfig> resolve_named_provider(const stdfs::path& workspace);

// The model router's candidates of the effective configuration, or, when it has none, the
// complete current catalog entry alone.
std::vector<ModelCandidate> resolve_model_candidates(const stdfs::path& workspace);

// The router's plan over `candidates` for the profile, without a role; none exactly when there
// are no candidates.
std::optional<ModelRoutePlan> build_route_plan(const stdfs::path& workspace, const std::vector<ModelCandidate>& candidates,
                                               const TaskProfile& profile);

// The provider of the environment's model name: its kind by the name's prefix, the kind's
// default endpoint, no key, no rule.
ModelProvider provider_from_env();

// An entry counts only with its base URL, key and model all non-empty.
bool is_complete(const ProviderConfig& config);

}  // namespace zovane::cli::provider_runtime
