#pragma once
// Whether a newer release has been published to npm: asks `npm view` for the package's latest
// version and keeps the answer in `$HOME/.zovane/version-cache.json` for a cache period, so the
// registry is asked at most once per period.
#include <chrono>
#include <compare>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "json/fwd.hpp"

namespace zovane::cli {

namespace stdfs = std::filesystem;

inline constexpr std::string_view npm_package = "@marlowtide/zovane";

struct VersionCheckConfig {
    std::string channel = "stable";  // only "beta" selects the beta tag
    bool check_on_startup = true;    // false: check_for_update does nothing
    std::uint64_t cache_duration_hours = 24;

    bool operator==(const VersionCheckConfig&) const = default;
};

// The cache file's record.
struct VersionCache {
    std::string last_check;  // local RFC 3339 time of the query, with its offset
    std::string current_version;
    std::string remote_version;  // empty when the query failed
    bool has_update = false;
    std::string source;                // "npm"
    std::optional<std::string> error;  // the failed query's standard error, trimmed

    bool operator==(const VersionCache&) const = default;
};

struct UpToDate {
    std::string current;
    bool operator==(const UpToDate&) const = default;
};
struct UpdateAvailable {
    std::string current;
    std::string latest;
    bool operator==(const UpdateAvailable&) const = default;
};
// No verdict: the check is off, npm is missing or failed, or its answer was empty.
struct Unavailable {
    bool operator==(const Unavailable&) const = default;
};
using VersionStatus = std::variant<UpToDate, UpdateAvailable, Unavailable>;

class VersionChecker {
public:
    // The cache under HOME (under "." when HOME is unset or not UTF-8); touches no file.
    static VersionChecker with_config(VersionCheckConfig config);

    const stdfs::path& cache_path() const { return cache_path_; }
    const std::string& current_version() const { return current_version_; }
    const VersionCheckConfig& config() const { return config_; }
    // How long the npm runs of one check may take together before they are killed and the
    // check counts as failed; 10 s unless set.
    VersionChecker& with_npm_timeout(std::chrono::milliseconds timeout) {
        npm_timeout_ = timeout;
        return *this;
    }

    // The cached answer while it is fresh and made by this version, else check_remote. Every
    // failure becomes Unavailable or a fresh query.
    VersionStatus check_for_update() const;
    // Asks npm, bypassing the cache, and writes the cache unless npm itself is unusable.
    VersionStatus check_remote() const;

private:
    VersionChecker(stdfs::path cache_path, VersionCheckConfig config)
        : cache_path_(std::move(cache_path)), config_(std::move(config)) {}

    stdfs::path cache_path_;
    std::string current_version_ = ZOVANE_VERSION;
    VersionCheckConfig config_;
    std::chrono::milliseconds npm_timeout_{std::chrono::seconds(10)};
};

// Creates the missing folders and writes the cache in one atomic write.
void write_cache(const stdfs::path& path, const VersionCache& cache);
// Dotted numbers compared position by position, a missing position counting as 0; pieces that
// are not numbers are skipped, an empty piece ends the list, and an empty list equals anything.
std::strong_ordering compare_versions(std::string_view a, std::string_view b);
// The line shown when a newer version exists.
std::string update_prompt(std::string_view current, std::string_view newer);

}  // namespace zovane::cli

ZOVANE_JSON_DECLARE(zovane::cli::VersionCache);
