// Provider kinds, chat targets from either settings file, and model lists.
#include <algorithm>
#include <utility>

#include "agents/model_router.hpp"
#include "provider/client.hpp"
#include "provider_config.hpp"
#include "text.hpp"

namespace zovane::cli {

// The model router holds the one copy of these rules: it reads config.json itself.
ProviderKind detect_provider_kind(std::string_view base_url, std::string_view model) {
    // Lower-casing and matching live in the model router; this only forwards to it.
    return runtime::agents::model_router::detect_provider_kind(base_url, model);
}

// The model is taken as stored, untrimmed. The kind is detected from the raw base URL, while the
// target gets the normalised URL.
ModelProvider ProviderConfig::to_model_provider() const {
    ModelProvider provider;
    provider.kind = detect_provider_kind(base_url, model);
    provider.model = model;
    provider.base_url = normalize_base_url(base_url);
    provider.api_key = api_key;
    return provider;
}

ModelProvider provider_spec_to_model_provider(const ProviderSpec& spec, std::string_view model) {
    return runtime::agents::model_router::provider_spec_to_model_provider(spec, model);
}

// Errors from list_models are not caught here. Example: ["b","a","b"] becomes ["a","b"].
std::vector<std::string> fetch_models(const ProviderConfig& config) {
    std::vector<std::string> ids = runtime::provider::list_models(normalize_base_url(config.base_url), config.api_key);
    std::sort(ids.begin(), ids.end());
    ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
    return ids;
}

// The match is exact and case-sensitive, so a name in other letter case gets an empty list. Each
// list keeps its fixed order and is not sorted, unlike fetch_models.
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
