/*
 * Chooses the provider a run talks to by falling through three sources in order. First the project
 * config.json's model, resolved to a provider spec; then the current provider.json entry, if
 * complete; then environment variables with a built-in default. Every settings read is wrapped, so
 * a thrown error means "nothing here" and the next source is tried. Candidate lists come from the
 * model router first, with the complete catalog entry as a one-item fallback.
 */
#include "provider_runtime.hpp"

#include <cstdlib>
#include <string_view>

#include "provider/client.hpp"
#include "text.hpp"

namespace zovane::cli::provider_runtime {

using kernel::model::provider::ProviderKind;

namespace {

// A variable's value; an unset one and one that is not UTF-8 both count as unset.
std::optional<std::string> env_text(const char* name) {
    const char* value = std::getenv(name);
    // A value that is not valid UTF-8 counts as unset, so an invalid ZOVANE_MODEL falls through to
    // DEFAULT_MODEL.
    if (!value || !platform::text::is_valid_utf8(value)) return std::nullopt;
    return std::string(value);
}

// Only the LongCat test ignores case; the prefix tests are case-sensitive, and "qwen" anywhere in
// the name means Ollama. For example, "Deepseek-chat" becomes OpenAi, while "my-qwen" becomes
// Ollama.
ProviderKind kind_of_model_name(std::string_view name) {
    if (name.starts_with("deepseek")) return ProviderKind::DeepSeek;
    if (name.starts_with("mimo")) return ProviderKind::Mimo;
    if (platform::text::to_lower(name).find("longcat") != std::string::npos) return ProviderKind::LongCat;
    if (name.starts_with("ollama") || name.find("qwen") != std::string_view::npos) return ProviderKind::Ollama;
    return ProviderKind::OpenAi;
}

std::optional<ModelProvider> from_project_config(const stdfs::path& workspace) {
    try {
        const auto store = ZoVaneConfigStore::create(workspace);
        auto config = ZoVaneConfigStore::load_from_path(store.project_path());
        // Each failing step gives nothing so the next source is tried: no project file, a blank
        // model, a name resolve_model rejects, or a resolved provider name missing from the
        // provider map.
        if (!config || is_blank(config->model)) return std::nullopt;
        auto resolved = config->resolve_model(config->model);
        if (!resolved) return std::nullopt;
        auto spec = config->provider.find(resolved->first);
        if (spec == config->provider.end()) return std::nullopt;
        return provider_spec_to_model_provider(spec->second, resolved->second);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

}  // namespace

bool is_complete(const ProviderConfig& config) {
    return !config.base_url.empty() && !config.api_key.empty() && !config.model.empty();
}

ModelProvider provider_from_env() {
    // Precedence is ZOVANE_MODEL, then DEFAULT_MODEL, then "gpt-4o-mini". No API key is ever set
    // on this path.
    std::string model = env_text("ZOVANE_MODEL").value_or(env_text("DEFAULT_MODEL").value_or("gpt-4o-mini"));
    ModelProvider provider;
    provider.kind = kind_of_model_name(model);
    provider.base_url = runtime::provider::default_base_url(provider.kind);
    provider.model = std::move(model);
    return provider;
}

std::optional<NamedProviderConfig> resolve_named_provider(const stdfs::path& workspace) {
    try {
        return ProviderConfigStore::create(workspace).load_current();
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

ModelProvider resolve_provider(const stdfs::path& workspace) {
    if (auto provider = from_project_config(workspace)) return std::move(*provider);
    // An incomplete catalog entry is skipped as a whole rather than used with empty fields.
    if (auto entry = resolve_named_provider(workspace); entry && is_complete(entry->config))
        return entry->config.to_model_provider();
    return provider_from_env();
}

std::vector<ModelCandidate> resolve_model_candidates(const stdfs::path& workspace) {
    std::vector<ModelCandidate> out = runtime::agents::model_router::resolve_config_model_candidates(workspace);
    if (!out.empty()) return out;
    if (auto entry = resolve_named_provider(workspace); entry && is_complete(entry->config)) {
        ModelProvider provider = entry->config.to_model_provider();
        // The fallback candidate carries the catalog entry's name as its label, together with the
        // provider built from that entry.
        out.push_back({entry->name, entry->config.model, std::move(provider)});
    }
    return out;
}

std::optional<ModelRoutePlan> build_route_plan(const stdfs::path& workspace, const std::vector<ModelCandidate>& candidates,
                                               const TaskProfile& profile) {
    return runtime::agents::model_router::build_route_plan_from_candidates(workspace, candidates, std::nullopt, profile,
                                                                           "auto-selected based on task profile");
}

}  // namespace zovane::cli::provider_runtime
