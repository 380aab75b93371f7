#pragma once
// The workspace's `.zovane/model-health.json`: per provider and model, how often it answered and
// failed, its last status and error, and when it was last used. The task run updates it after
// every provider attempt; the model router reads it to rank route candidates.
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "json/fwd.hpp"

namespace zovane::cli::provider_runtime {

namespace stdfs = std::filesystem;

// Every key may be missing when read (counts 0, status "", error null, time 0); all are written.
struct ModelHealthEntry {
    std::uint32_t success_count = 0;
    std::uint32_t failure_count = 0;
    std::string last_status;  // "healthy" or "unhealthy"
    std::optional<std::string> last_error;
    std::uint64_t updated_at = 0;  // Unix seconds

    bool operator==(const ModelHealthEntry&) const = default;
};

struct ModelHealthStore {
    std::map<std::string, ModelHealthEntry> entries;  // "{provider}/{model}", no escaping

    bool operator==(const ModelHealthStore&) const = default;
};

// <workspace>/.zovane/model-health.json
stdfs::path model_health_path(const stdfs::path& workspace);

// Counts one attempt of `provider`/`model`. Never fails and reports nothing: a file that does not
// read starts the store afresh, and a failed write loses only this update.
void record_model_health(const stdfs::path& workspace, std::string_view provider, std::string_view model,
                         bool success, std::optional<std::string> error);

}  // namespace zovane::cli::provider_runtime

ZOVANE_JSON_DECLARE(zovane::cli::provider_runtime::ModelHealthEntry);
ZOVANE_JSON_DECLARE(zovane::cli::provider_runtime::ModelHealthStore);
