/*
 * Keeps per-model success and failure counts in one JSON map keyed "provider/model".
 * record_model_health loads the whole store, updates or creates one entry, stamps it and writes
 * the store back. A store that fails to load is treated as empty, so the next save replaces the
 * unreadable file with one holding only the updated entry.
 */
#include "model_health.hpp"

#include <chrono>
#include <limits>

#include <fmt/format.h>

#include "json/codec.hpp"
#include "settings/store.hpp"
#include "time.hpp"

namespace zovane::platform::json {
using zovane::cli::provider_runtime::ModelHealthEntry;
using zovane::cli::provider_runtime::ModelHealthStore;

ZOVANE_JSON_RECORD(ModelHealthEntry, "ModelHealthEntry", Config,
                   field("success_count", &T::success_count),
                   field("failure_count", &T::failure_count),
                   field("last_status", &T::last_status),
                   field("last_error", &T::last_error),
                   field("updated_at", &T::updated_at));

ZOVANE_JSON_RECORD(ModelHealthStore, "ModelHealthStore", Config, field("entries", &T::entries));
}  // namespace zovane::platform::json

ZOVANE_JSON_RECORD_CODEC(zovane::cli::provider_runtime::ModelHealthEntry)
ZOVANE_JSON_RECORD_CODEC(zovane::cli::provider_runtime::ModelHealthStore)

namespace zovane::cli::provider_runtime {

namespace {

// The counts are only ever raised; at the top of their range they stay there.
void count_one(std::uint32_t& count) {
    // At the maximum the count stays put instead of wrapping to 0.
    if (count < std::numeric_limits<std::uint32_t>::max()) ++count;
}

ModelHealthStore load_or_empty(const stdfs::path& path) {
    try {
        return runtime::settings::load_or(path, ModelHealthStore{});
    } catch (const std::exception&) {
        return {};
    }
}

}  // namespace

stdfs::path model_health_path(const stdfs::path& workspace) { return workspace / ".zovane" / "model-health.json"; }

void record_model_health(const stdfs::path& workspace, std::string_view provider, std::string_view model,
                         bool success, std::optional<std::string> error) {
    const stdfs::path path = model_health_path(workspace);
    ModelHealthStore store = load_or_empty(path);
    // operator[] creates a zeroed entry the first time a pair is seen; for example, provider
    // "local" and model "m1" share the key "local/m1".
    ModelHealthEntry& entry = store.entries[fmt::format("{}/{}", provider, model)];
    if (success) {
        count_one(entry.success_count);
        entry.last_status = "healthy";
        entry.last_error.reset();
    } else {
        count_one(entry.failure_count);
        entry.last_status = "unhealthy";
        // A failure stores the given error even when none is given, so an older error is cleared
        // in that case too.
        entry.last_error = std::move(error);
    }
    const std::int64_t now = platform::time::unix_seconds(platform::time::now());
    // A clock at or before the epoch stores 0, since updated_at is unsigned.
    entry.updated_at = now > 0 ? static_cast<std::uint64_t>(now) : 0;
    try {
        runtime::settings::save(path, store);
    } catch (const std::exception&) {
        // The run goes on; only this update is lost.
    }
}

}  // namespace zovane::cli::provider_runtime
