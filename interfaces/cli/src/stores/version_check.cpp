/*
 * Decides whether a newer release is published, serving a recorded answer from a JSON cache file
 * while it is fresh and otherwise running npm twice: once to see that it runs at all, then to read
 * the package's published version. check_for_update reads and validates the cache and falls back
 * to check_remote. check_remote shares one deadline between both npm runs, records the outcome
 * through write_cache and turns it into a VersionStatus. compare_versions orders the local and
 * remote versions by their dotted numbers. Failures end as Unavailable or a fresh query, not as an
 * exception.
 */
#include "version_check.hpp"

#include <algorithm>
#include <charconv>
#include <system_error>
#include <vector>

#include <fmt/format.h>

#include "error.hpp"
#include "json/codec.hpp"
#include "process.hpp"
#include "settings/config.hpp"
#include "settings/store.hpp"
#include "text.hpp"
#include "time.hpp"

namespace cli = zovane::cli;

namespace zovane::platform::json {
// Maps each VersionCache member to its key in the cache file, so these key strings are the file's
// format.
ZOVANE_JSON_RECORD(cli::VersionCache, "VersionCache", Kernel,
                   field("last_check", &cli::VersionCache::last_check),
                   field("current_version", &cli::VersionCache::current_version),
                   field("remote_version", &cli::VersionCache::remote_version),
                   field("has_update", &cli::VersionCache::has_update),
                   field("source", &cli::VersionCache::source),
                   field("error", &cli::VersionCache::error));
}  // namespace zovane::platform::json

// Emits the codec that the cache reads and writes below rely on for VersionCache.
ZOVANE_JSON_RECORD_CODEC(cli::VersionCache)

namespace zovane::cli {

namespace settings = runtime::settings;
namespace process = platform::process;
namespace ptime = platform::time;

namespace {

// Plenty for a version number or an error report; the rest is dropped.
constexpr std::size_t npm_output_cap = 64 * 1024;

// Nothing when npm could not be started or failed unexpectedly while it ran.
std::optional<process::Result> run_npm(std::vector<std::string> args, std::chrono::milliseconds timeout) {
    // Both streams are capped so npm output cannot grow without bound; a version number is far
    // below the cap.
    process::Options options;
    options.timeout = timeout;
    options.out.max_bytes = npm_output_cap;
    options.err.max_bytes = npm_output_cap;
    try {
        // Only platform::Error becomes nothing; a non-zero exit still returns a Result, which
        // callers test with success().
        return process::run(process::Command{.program = "npm", .args = std::move(args)}, options);
    } catch (const platform::Error&) {
        return std::nullopt;
    }
}

// Decodes npm's bytes leniently and trims the trailing newline, so "1.4.0\n" is kept as "1.4.0".
std::string output_text(std::string_view bytes) {
    return std::string(platform::text::trim(platform::text::lossy_utf8(bytes)));
}

// An entry without a version, or with an error, records a failed query: it is no verdict.
bool is_failed(const VersionCache& cache) { return cache.error.has_value() || cache.remote_version.empty(); }

// Splits on dots and keeps only pieces that are wholly a decimal number fitting in 32 bits, after
// dropping one leading '+'. For example, "1.x.3" gives [1, 3], and "1..2" stops at the empty piece
// and gives [1].
std::vector<std::uint32_t> version_numbers(std::string_view version) {
    std::vector<std::uint32_t> numbers;
    while (true) {
        std::size_t dot = version.find('.');
        std::string_view piece = platform::text::trim(version.substr(0, dot));
        if (piece.empty()) break;
        if (piece.front() == '+') piece.remove_prefix(1);
        std::uint32_t n = 0;
        auto r = std::from_chars(piece.data(), piece.data() + piece.size(), n);
        if (!piece.empty() && r.ec == std::errc() && r.ptr == piece.data() + piece.size()) numbers.push_back(n);
        if (dot == std::string_view::npos) break;
        version.remove_prefix(dot + 1);
    }
    return numbers;
}

}  // namespace

// A home path that is not valid UTF-8 falls back to the working directory, so the cache then lives
// in ./.zovane.
VersionChecker VersionChecker::with_config(VersionCheckConfig config) {
    stdfs::path home = settings::home_dir();
    if (!platform::text::is_valid_utf8(home.native())) home = ".";
    return VersionChecker(home / ".zovane" / "version-cache.json", std::move(config));
}

VersionStatus VersionChecker::check_for_update() const {
    // Turned off means no cache read and no npm run at all.
    if (!config_.check_on_startup) return Unavailable{};
    std::optional<std::string> text;
    try {
        text = settings::read_text(cache_path_);
    } catch (const platform::Error&) {
        // Unreadable: ask afresh.
    }
    // A missing or unreadable file leaves text empty and goes straight to check_remote.
    if (text) {
        std::optional<VersionCache> cache;
        try {
            cache = platform::json::from_text<VersionCache>(*text);
        } catch (const platform::Error&) {
            std::error_code ec;
            // A file that does not parse is removed, with errors ignored, so the next check starts
            // clean; this check still goes to npm.
            stdfs::remove(cache_path_, ec);
        }
        // An entry written by another local version is ignored, since its verdict compared a
        // different current_version.
        if (cache && cache->current_version == current_version_) {
            if (auto last = ptime::parse_rfc3339(cache->last_check)) {
                // Counts whole hours, truncated: 23 h 59 min counts as 23, which is fresh under
                // the default 24. A last_check more than an hour in the future gives a negative
                // count, which is also treated as fresh.
                const auto elapsed = std::chrono::duration_cast<std::chrono::hours>(ptime::now() - *last).count();
                const bool fresh = elapsed < 0 || static_cast<std::uint64_t>(elapsed) < config_.cache_duration_hours;
                if (fresh) {
                    // A cached failure is replayed as Unavailable for the whole period, so the
                    // registry is not asked again on each start.
                    if (is_failed(*cache)) return Unavailable{};
                    if (cache->has_update) return UpdateAvailable{current_version_, cache->remote_version};
                    return UpToDate{current_version_};
                }
            }
        }
    }
    // Absent, stale, foreign-version entries and entries whose time does not parse all end here.
    return check_remote();
}

VersionStatus VersionChecker::check_remote() const {
    // One bound for the whole check, so that a slow probe and a slow query do not add up.
    const auto deadline = std::chrono::steady_clock::now() + npm_timeout_;
    // The probe gets the whole budget, and whatever it uses is taken from the query below. If npm
    // cannot start or exits non-zero, nothing is cached.
    auto version = run_npm({"--version"}, npm_timeout_);
    if (!version || !version->success()) return Unavailable{};

    // Any channel other than "beta" asks for the untagged package.
    const std::string package =
        config_.channel == "beta" ? fmt::format("{}@beta", npm_package) : std::string(npm_package);
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    // When the probe used up the budget, the query is not started at all.
    if (left <= std::chrono::milliseconds::zero()) return Unavailable{};
    auto view = run_npm({"view", package, "version"}, left);
    // npm could not be run; unlike a failed query, this leaves the old cache untouched.
    if (!view) return Unavailable{};

    VersionCache cache;
    cache.last_check = ptime::rfc3339_local(ptime::now());
    cache.current_version = current_version_;
    cache.source = "npm";
    // A non-zero exit records npm's trimmed standard error and leaves remote_version empty, which
    // is_failed treats as a failed query.
    if (view->success()) {
        cache.remote_version = output_text(view->out);
        // Only strictly greater counts: an equal or older version is no update, and so is text
        // with no numbers, which compares equal.
        cache.has_update = compare_versions(cache.remote_version, current_version_) == std::strong_ordering::greater;
    } else {
        cache.error = output_text(view->err);
    }
    try {
        write_cache(cache_path_, cache);
    } catch (const platform::Error&) {
        // The answer stands without its cache.
    }
    // The same decision as the cached path in check_for_update, so a fresh and a cached answer
    // from the same entry agree.
    if (is_failed(cache)) return Unavailable{};
    if (cache.has_update) return UpdateAvailable{current_version_, cache.remote_version};
    return UpToDate{current_version_};
}

void write_cache(const stdfs::path& path, const VersionCache& cache) { settings::save(path, cache); }

std::strong_ordering compare_versions(std::string_view a, std::string_view b) {
    const auto x = version_numbers(a);
    const auto y = version_numbers(b);
    // A version with no number pieces equals everything, so unparsable remote text never reports
    // an update.
    if (x.empty() || y.empty()) return std::strong_ordering::equal;
    // The shorter list is padded with zeros: "1.2" equals "1.2.0", and "1.2.3" is less than "1.10"
    // because 2 < 10 in the second place.
    for (std::size_t i = 0; i < std::max(x.size(), y.size()); ++i) {
        const std::uint32_t l = i < x.size() ? x[i] : 0;
        const std::uint32_t r = i < y.size() ? y[i] : 0;
        if (l != r) return l <=> r;
    }
    return std::strong_ordering::equal;
}

std::string update_prompt(std::string_view current, std::string_view newer) {
    // The same wording the UI builds itself for VersionChecked results.
    return fmt::format("新版本 {} 可用，当前版本 {}。输入 /update 或执行 `zovane update` 更新。", newer, current);
}

}  // namespace zovane::cli
