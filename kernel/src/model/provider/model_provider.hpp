#pragma once
// The resolved target of one chat: provider family, model, optional endpoint and key overrides,
// and the model's rule when it is configured.
//
// ModelProvider holds an API key: it deliberately has no text form, formatter or comparison.
#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include "model/config/model_rule.hpp"

namespace zovane::kernel::model::provider {

class ProviderKind {
public:
    enum class Family : std::uint8_t { OpenAi, DeepSeek, Mimo, LongCat, Ollama, Custom };

    static const ProviderKind OpenAi;
    static const ProviderKind DeepSeek;
    static const ProviderKind Mimo;
    static const ProviderKind LongCat;
    static const ProviderKind Ollama;
    // Any other OpenAI-compatible endpoint, named by its label.
    static ProviderKind Custom(std::string label) { return ProviderKind(Family::Custom, std::move(label)); }

    constexpr ProviderKind() = default;  // OpenAi

    Family family() const { return family_; }
    bool is_custom() const { return family_ == Family::Custom; }
    const std::string& label() const { return label_; }  // empty unless custom

    bool operator==(const ProviderKind&) const = default;

private:
    constexpr explicit ProviderKind(Family family) : family_(family) {}
    ProviderKind(Family family, std::string label) : family_(family), label_(std::move(label)) {}

    Family family_ = Family::OpenAi;
    std::string label_;
};

inline constinit const ProviderKind ProviderKind::OpenAi{Family::OpenAi};
inline constinit const ProviderKind ProviderKind::DeepSeek{Family::DeepSeek};
inline constinit const ProviderKind ProviderKind::Mimo{Family::Mimo};
inline constinit const ProviderKind ProviderKind::LongCat{Family::LongCat};
inline constinit const ProviderKind ProviderKind::Ollama{Family::Ollama};

struct ModelProvider {
    ProviderKind kind;
    std::string model;                    // sent as every request's model
    std::optional<std::string> base_url;  // absent: the kind's default endpoint
    std::optional<std::string> api_key;   // absent: the kind's environment variable
    std::optional<config::ModelRule> rule;

    // With a rule, its thinking flag decides; without one, the model name does.
    bool needs_thinking() const;
};

}  // namespace zovane::kernel::model::provider
