#pragma once
// media.read: one file the path checks allow, as base64 with its size, MIME type and (PNG, PPM)
// pixel size; in the modes "ocr" and "describe" a vision-capable chat model reads or describes
// the image instead, with a fixed explanatory text when no such model can be used.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "model/provider/model_provider.hpp"
#include "tools/contract.hpp"

namespace zovane::runtime::tools::media::read {

using kernel::model::provider::ModelProvider;
using kernel::model::provider::ProviderKind;

// Larger files are refused rather than read into memory.
inline constexpr std::uint64_t max_file_bytes = 20 * 1024 * 1024;

ToolSpec spec();
ToolOutput execute(platform::json::Tree arguments);

// RFC 4648 base64 with padding and no line breaks.
std::string encode_base64(std::string_view bytes);
// The provider kind of a vision target, from its base URL and model name.
ProviderKind detect_provider_kind(std::string_view base_url, std::string_view model);

// The model's arguments completed with the run's target: each missing `model`, `base_url`
// (when the target has a non-empty one) and `api_key` (non-empty) is added; the key only when
// the base URL in effect is the target's own, so it never goes to an address the model chose.
// Arguments that are not an object come back unchanged.
platform::json::Tree enrich_args(platform::json::Tree arguments, const ModelProvider& target);

// The target of the task run on this thread while the scope lives. media.read completes its
// arguments with it (enrich_args) after the pre-flight guard has judged the model's own
// arguments, so a base URL the model never gave cannot make the guard refuse the call.
class RunTargetScope {
public:
    explicit RunTargetScope(ModelProvider target);
    ~RunTargetScope();
    RunTargetScope(const RunTargetScope&) = delete;
    RunTargetScope& operator=(const RunTargetScope&) = delete;

private:
    std::optional<ModelProvider> previous_;
};

}  // namespace zovane::runtime::tools::media::read
