#pragma once
// The built-in provider table: the provider map of the default configuration that stands in
// for a missing config.json.
#include <map>
#include <string>
#include <string_view>

#include "model/config/zovane_config.hpp"

namespace zovane::kernel::model::config {

// Public endpoints. The provider client's default base URL for each kind is the same text,
// except for MiMo: the preset names the token-plan endpoint, the client's default another host.
inline constexpr std::string_view deepseek_base_url = "https://api.deepseek.com";
inline constexpr std::string_view longcat_base_url = "https://api.longcat.chat/openai/v1";
inline constexpr std::string_view mimo_preset_base_url = "https://token-plan-cn.xiaomimimo.com/v1";
inline constexpr std::string_view ollama_base_url = "http://127.0.0.1:11434/v1";
inline constexpr std::string_view openai_base_url = "https://api.openai.com/v1";

// A fresh table on every call: "deepseek", "longcat", "mimo", "ollama", "openai" with their
// model rules and empty API keys.
std::map<std::string, ProviderSpec> preset_providers();

}  // namespace zovane::kernel::model::config
