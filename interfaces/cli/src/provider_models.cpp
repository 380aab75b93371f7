// Provider kinds, chat targets from either settings file, and model lists.
#include <algorithm>
#include <utility>

#include "provider/client.hpp"
#include "provider_config.hpp"
#include "text.hpp"

namespace zovane::cli {

// Matching is case-insensitive and runs in a fixed order: Mimo, LongCat, DeepSeek, Ollama. So a
// "mimo…" model behind a DeepSeek URL is Mimo. DeepSeek is recognised only from the URL, never
// from the model name. Anything unmatched becomes the custom "openai-compatible" kind.
ProviderKind detect_provider_kind(std::string_view base_url, std::string_view model) {
    const std::string url = platform::text::to_lower(base_url);
    const std::string name = platform::text::to_lower(model);
    auto in_url = [&](std::string_view part) { return url.find(part) != std::string::npos; };
    if (in_url("xiaomimimo") || in_url("token-plan") || name.starts_with("mimo")) return ProviderKind::Mimo;
    if (in_url("longcat") || name.find("longcat") != std::string::npos) return ProviderKind::LongCat;
    if (in_url("deepseek")) return ProviderKind::DeepSeek;
    if (in_url("127.0.0.1:11434") || in_url("ollama")) return ProviderKind::Ollama;
    return ProviderKind::Custom("openai-compatible");
}

// The kind is detected from the raw base URL, while the provider keeps the normalized one.
ModelProvider ProviderConfig::to_model_provider() const {
    ModelProvider provider;
    provider.kind = detect_provider_kind(base_url, model);
    provider.model = model;
    provider.base_url = normalize_base_url(base_url);
    provider.api_key = api_key;
    return provider;
}

ModelProvider provider_spec_to_model_provider(const ProviderSpec& spec, std::string_view model) {
    ModelProvider provider;
    provider.kind = detect_provider_kind(spec.base_url, model);
    provider.model = std::string(model);
    provider.base_url = normalize_base_url(spec.base_url);
    provider.api_key = spec.api_key;
    // A per-model rule is attached only on an exact, case-sensitive match of the model name in
    // spec.models; otherwise the rule keeps its default.
    if (auto rule = spec.models.find(std::string(model)); rule != spec.models.end()) provider.rule = rule->second;
    return provider;
}

std::vector<std::string> fetch_models(const ProviderConfig& config) {
    std::vector<std::string> ids = runtime::provider::list_models(normalize_base_url(config.base_url), config.api_key);
    // Sorting comes first because unique only drops adjacent repeats. For example, {"b","a","b"}
    // becomes {"a","b"}.
    std::sort(ids.begin(), ids.end());
    ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
    return ids;
}

// The fixed lists are keyed by exact lowercase names; any other name, including a differently
// cased one, gives an empty list.
std::vector<std::string> fallback_models(std::string_view name) {
    if (name == "mimo") return {"mimo-v2.5-pro", "mimo-v2.5", "mimo-v2-pro", "mimo-v2-omni"};
    if (name == "ollama") return {"glm-4-flash", "deepseek-v3", "qwen2.5:7b"};
    if (name == "openai") return {"gpt-4o", "gpt-4o-mini", "gpt-4-turbo"};
    if (name == "longcat")
        return {"LongCat-2.0-Preview",        "LongCat-Flash-Chat", "LongCat-Flash-Thinking",
                "LongCat-Flash-Thinking-2601", "LongCat-Flash-Lite", "LongCat-Flash-Omni-2603",
                "LongCat-Flash-Chat-2602-Exp"};
    if (name == "deepseek") return {"deepseek-v4-pro", "deepseek-v4-flash", "deepseek-chat", "deepseek-reasoner"};
    return {};
}

}  // namespace zovane::cli
