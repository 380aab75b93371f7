/*
 * Builds the built-in provider table from fixed data. Each provider function starts a ProviderSpec
 * with a display name, a base URL from the header constants and an empty API key. It then fills
 * the model map from a static entry table, giving every model of that provider the same limits,
 * sampling rules and prices, with only a few columns varying per entry. preset_providers puts the
 * five specs under their map keys and builds a new map on every call.
 */
#include "model/config/presets.hpp"

namespace zovane::kernel::model::config {

namespace {

// Sets only name and thinking; limit, temperature, top_p, modalities and pricing stay empty unless
// the caller fills them.
ModelRule named(std::string name, bool thinking) {
    ModelRule rule;
    rule.name = std::move(name);
    rule.thinking = thinking;
    return rule;
}

ProviderSpec deepseek() {
    ProviderSpec spec{"DeepSeek", std::string(deepseek_base_url), "", {}};
    struct Entry {
        const char* key;
        const char* name;
        bool thinking;
        const char* effort;
    };
    // Each display name is the key plus a description. effort is null only for deepseek-chat, the
    // one non-thinking entry, which is then left without a reasoning_effort.
    static constexpr Entry entries[] = {
        {"deepseek-chat", "deepseek-chat 通用模型", false, nullptr},
        {"deepseek-reasoner", "deepseek-reasoner 推理模型", true, "high"},
        {"deepseek-v4-flash", "deepseek-v4-flash 快速模型", true, "high"},
        {"deepseek-v4-pro", "deepseek-v4-pro 推理模型", true, "max"},
    };
    for (const Entry& e : entries) {
        ModelRule rule = named(e.name, e.thinking);
        if (e.effort) rule.reasoning_effort = e.effort;
        // These values are the same for every DeepSeek model: deepseek-v4-pro, for example, ends
        // with context 128000, output 8192, temperature 0.6 in [0, 1], top-p 0.95 and prices 0.27
        // and 1.1.
        rule.limit = ModelLimit{128000, 8192};
        rule.temperature = TemperatureRule{0.6f, FloatRange{0.0f, 1.0f}, std::nullopt};
        rule.top_p = TopPRule{0.95f, FloatRange{0.01f, 1.0f}};
        rule.pricing = ModelPricing{0.27, 1.1};
        spec.models.emplace(e.key, std::move(rule));
    }
    return spec;
}

ProviderSpec longcat() {
    ProviderSpec spec{"LongCat", std::string(longcat_base_url), "", {}};
    // Only this LongCat model gets a display name. It and all the others below get no limits,
    // sampling rules, modalities or pricing.
    spec.models.emplace("LongCat-2.0-Preview", named("LongCat-2.0-Preview", false));
    for (const char* key : {"LongCat-Flash-Chat", "LongCat-Flash-Chat-2602-Exp", "LongCat-Flash-Lite",
                            "LongCat-Flash-Omni-2603"})
        spec.models.emplace(key, named("", false));
    // The two Thinking entries are the only LongCat models with thinking set.
    for (const char* key : {"LongCat-Flash-Thinking", "LongCat-Flash-Thinking-2601"})
        spec.models.emplace(key, named("", true));
    return spec;
}

ProviderSpec mimo() {
    ProviderSpec spec{"MiMo", std::string(mimo_preset_base_url), "", {}};
    struct Entry {
        const char* key;
        const char* name;
        bool image;
    };
    static constexpr Entry entries[] = {
        {"mimo-v2-omni", "mimo-v2-omni 多模态", true},
        {"mimo-v2.5", "mimo-v2.5 轻量快速模型", false},
        {"mimo-v2.5-pro", "mimo-v2.5-pro 最强推理模型，适合复杂任务", true},
    };
    for (const Entry& e : entries) {
        // Every MiMo model is a thinking model; the image flag only changes the input modalities.
        ModelRule rule = named(e.name, true);
        rule.limit = ModelLimit{1048576, 131072};
        rule.temperature = TemperatureRule{1.0f, FloatRange{0.0f, 1.5f}, std::nullopt};
        rule.top_p = TopPRule{0.95f, FloatRange{0.01f, 1.0f}};
        // With image set, input is {"text", "image"}, otherwise {"text"}: mimo-v2.5 gets text
        // only. Output is {"text"} for all three.
        rule.modalities = Modalities{e.image ? std::vector<std::string>{"text", "image"} : std::vector<std::string>{"text"},
                                     {"text"}};
        rule.pricing = ModelPricing{0.8, 2.0};
        spec.models.emplace(e.key, std::move(rule));
    }
    return spec;
}

ProviderSpec openai() {
    ProviderSpec spec{"OpenAI", std::string(openai_base_url), "", {}};
    struct Entry {
        const char* key;
        std::uint32_t output;
        double input_price;
        double output_price;
    };
    static constexpr Entry entries[] = {
        {"gpt-4-turbo", 4096, 2.0, 8.0},
        {"gpt-4o", 16384, 2.5, 10.0},
        {"gpt-4o-mini", 16384, 0.15, 0.6},
    };
    for (const Entry& e : entries) {
        // OpenAI rules use the key as display name. Only the output limit and the prices vary:
        // gpt-4o-mini gets output 16384 and prices 0.15 and 0.6.
        ModelRule rule = named(e.key, false);
        rule.limit = ModelLimit{128000, e.output};
        rule.temperature = TemperatureRule{0.7f, FloatRange{0.0f, 2.0f}, std::nullopt};
        rule.top_p = TopPRule{0.95f, FloatRange{0.01f, 1.0f}};
        rule.pricing = ModelPricing{e.input_price, e.output_price};
        spec.models.emplace(e.key, std::move(rule));
    }
    return spec;
}

}  // namespace

std::map<std::string, ProviderSpec> preset_providers() {
    std::map<std::string, ProviderSpec> providers;
    providers.emplace("deepseek", deepseek());
    providers.emplace("longcat", longcat());
    providers.emplace("mimo", mimo());
    // Ollama gets no preset models; its model map stays empty.
    providers.emplace("ollama", ProviderSpec{"Ollama", std::string(ollama_base_url), "", {}});
    providers.emplace("openai", openai());
    return providers;
}

}  // namespace zovane::kernel::model::config
