/*
 * Tests the update check, which runs npm to learn the newest published version, compares it with
 * the running version and caches the answer as JSON under HOME. A fake npm script sits on a PATH
 * that holds nothing else and logs every call, so the tests decide what npm prints, how it fails
 * or whether it hangs, and they count the queries. check_for_update may answer from the cache,
 * while check_remote always queries and rewrites it. The last tests pin compare_versions on odd
 * version strings and the exact update prompt.
 */
#include <sys/stat.h>

#include <regex>

#include <gtest/gtest.h>

#include "cli/store_fixture.hpp"
#include "json/codec.hpp"
#include "time.hpp"
#include "stores/version_check.hpp"

namespace zovane::cli {
namespace {

namespace ptime = platform::time;
using namespace std::chrono_literals;

// A fake `npm` on PATH: a shell script that logs its arguments and does what the test says.
class VersionCheckTest : public test::StoreTest {
protected:
    test::TempDir bin_dir;
    // Only the fake: a real npm must never be reached. The script needs nothing from PATH.
    test::ScopedEnv path{"PATH", bin_dir.path().string()};

    // One line per npm invocation, holding its arguments; a query made while npm works logs two
    // lines, `--version` and then `view ...`.
    stdfs::path log_path() const { return bin_dir.path() / "calls.log"; }
    stdfs::path cache_file() const { return home_path() / ".zovane" / "version-cache.json"; }

    // `view_body` runs for "npm view ..."; "--version" prints a version unless told otherwise.
    void fake_npm(const std::string& view_body, const std::string& version_body = "echo 10.2.4") const {
        const stdfs::path npm = bin_dir.path() / "npm";
        // The branch is chosen by `$1`, so `--version` and `view` can be made to succeed, fail or
        // hang independently.
        put(npm, "#!/bin/sh\n"
                 "echo \"$*\" >> '" + log_path().string() + "'\n"
                 "case \"$1\" in\n"
                 "  --version) " + version_body + " ;;\n"
                 "  view) " + view_body + " ;;\n"
                 "esac\n");
        ::chmod(npm.c_str(), 0755);
    }
    std::vector<std::string> calls() const {
        std::vector<std::string> out;
        std::istringstream in(read(log_path()));
        for (std::string line; std::getline(in, line);) out.push_back(line);
        return out;
    }
    VersionCache cache() const { return platform::json::from_text<VersionCache>(read(cache_file())); }
    static VersionChecker checker(VersionCheckConfig config = {}) { return VersionChecker::with_config(config); }

    // A cache entry of this program's version, `age` old.
    VersionCache cached(std::chrono::system_clock::duration age, std::string remote = "0.1.28") const {
        VersionCache c;
        c.last_check = ptime::rfc3339_local(ptime::now() - age);
        c.current_version = ZOVANE_VERSION;
        c.remote_version = std::move(remote);
        c.has_update = compare_versions(c.remote_version, c.current_version) == std::strong_ordering::greater;
        c.source = "npm";
        return c;
    }
};

TEST_F(VersionCheckTest, DefaultsAndPaths) {
    // The defaults are channel "stable", check on start-up, and 24 cache hours.
    EXPECT_EQ(VersionCheckConfig{}, (VersionCheckConfig{"stable", true, 24}));
    EXPECT_EQ(checker().current_version(), "0.1.28");
    EXPECT_EQ(checker().cache_path(), cache_file());
    test::ScopedEnv no_home("HOME", std::nullopt);
    EXPECT_EQ(checker().cache_path(), stdfs::path(".") / ".zovane" / "version-cache.json");
    // A HOME holding a byte that is invalid UTF-8 falls back to the same `./.zovane` path as an
    // unset HOME.
    test::ScopedEnv bad_home("HOME", "/tmp/\xff");
    EXPECT_EQ(checker().cache_path(), stdfs::path(".") / ".zovane" / "version-cache.json");
}

TEST_F(VersionCheckTest, AnUpdateIsFoundAndCached) {
    // The padded answer is trimmed before use, so it is compared and stored as 0.2.0.
    fake_npm("echo '  0.2.0 '");
    const auto before = ptime::now();
    EXPECT_EQ(checker().check_for_update(), VersionStatus(UpdateAvailable{"0.1.28", "0.2.0"}));
    EXPECT_EQ(calls(), (std::vector<std::string>{"--version", "view @marlowtide/zovane version"}));
    VersionCache c = cache();
    EXPECT_EQ(c.current_version, "0.1.28");
    EXPECT_EQ(c.remote_version, "0.2.0");
    EXPECT_TRUE(c.has_update);
    EXPECT_EQ(c.source, "npm");
    EXPECT_FALSE(c.error.has_value());
    // last_check is local RFC 3339 time with a numeric offset, and it is no earlier than the
    // moment the check started.
    EXPECT_TRUE(std::regex_match(c.last_check, std::regex(R"(.*T.*[+-]\d\d:\d\d)"))) << c.last_check;
    ASSERT_TRUE(ptime::parse_rfc3339(c.last_check).has_value());
    EXPECT_LE(ptime::unix_seconds(before), ptime::unix_seconds(*ptime::parse_rfc3339(c.last_check)));
    // A missing error is written as an explicit null, not left out.
    EXPECT_NE(read(cache_file()).find("\"error\": null"), std::string::npos);

    // The next check is answered from the cache.
    EXPECT_EQ(checker().check_for_update(), VersionStatus(UpdateAvailable{"0.1.28", "0.2.0"}));
    // Still two calls: the second check was a cache hit.
    EXPECT_EQ(calls().size(), 2u);
    // check_remote always asks.
    checker().check_remote();
    EXPECT_EQ(calls().size(), 4u);
}

TEST_F(VersionCheckTest, UpToDate) {
    for (std::string remote : {"0.1.28", "0.1.28.0", "0.1.9", "0.1.28-rc.1"}) {
        fake_npm("echo " + remote);
        EXPECT_EQ(checker().check_remote(), VersionStatus(UpToDate{"0.1.28"})) << remote;
        EXPECT_FALSE(cache().has_update);
        EXPECT_EQ(cache().remote_version, remote);
    }
    EXPECT_EQ(checker().check_for_update(), VersionStatus(UpToDate{"0.1.28"}));
}

TEST_F(VersionCheckTest, AFailedViewIsCachedAndUnavailable) {
    // The stderr lines are stored joined by a newline, without the final newline, and
    // remote_version stays empty.
    fake_npm("echo 'npm ERR! code E404' >&2; echo 'npm ERR! 404 Not Found' >&2; exit 1");
    EXPECT_EQ(checker().check_for_update(), VersionStatus(Unavailable{}));
    VersionCache c = cache();
    EXPECT_EQ(c.remote_version, "");
    EXPECT_FALSE(c.has_update);
    EXPECT_EQ(c.error, "npm ERR! code E404\nnpm ERR! 404 Not Found");
    // The cached failure is no verdict: never "up to date", and npm is not asked again.
    EXPECT_EQ(checker().check_for_update(), VersionStatus(Unavailable{}));
    // A cached failure counts as fresh, so no third call is made.
    EXPECT_EQ(calls().size(), 2u);

    // An empty answer is no verdict either.
    fake_npm("true");
    EXPECT_EQ(checker().check_remote(), VersionStatus(Unavailable{}));
    EXPECT_EQ(cache().remote_version, "");
    EXPECT_FALSE(cache().error.has_value());
    EXPECT_EQ(checker().check_for_update(), VersionStatus(Unavailable{}));
}

TEST_F(VersionCheckTest, AHangingNpmIsUnavailableAfterTheTimeOut) {
    // `exec` makes sleep the process itself. The 300ms timeout ends the wait, and the failure is
    // cached with an error.
    fake_npm("exec /bin/sleep 60");
    EXPECT_EQ(checker().with_npm_timeout(300ms).check_remote(), VersionStatus(Unavailable{}));
    EXPECT_EQ(cache().remote_version, "");
    EXPECT_TRUE(cache().error.has_value());

    stdfs::remove(cache_file());
    // A hanging `--version` is treated like a missing npm: nothing is cached.
    fake_npm("echo 1.0.0", "exec /bin/sleep 60");
    EXPECT_EQ(checker().with_npm_timeout(300ms).check_for_update(), VersionStatus(Unavailable{}));
    EXPECT_FALSE(stdfs::exists(cache_file()));
}

TEST_F(VersionCheckTest, NpmMissingOrBrokenWritesNoCache) {
    EXPECT_EQ(checker().check_for_update(), VersionStatus(Unavailable{}));  // no npm on PATH
    EXPECT_FALSE(stdfs::exists(cache_file()));
    // When `--version` fails, `view` is never run and no cache is written.
    fake_npm("echo 9.9.9", "exit 3");
    EXPECT_EQ(checker().check_for_update(), VersionStatus(Unavailable{}));
    EXPECT_FALSE(stdfs::exists(cache_file()));
    EXPECT_EQ(calls(), std::vector<std::string>{"--version"});
}

TEST_F(VersionCheckTest, SwitchedOffTouchesNothing) {
    fake_npm("echo 9.9.9");
    put(cache_file(), "{}");
    // With check_on_startup off, npm is not run and the cache file, even an invalid `{}`, is left
    // untouched.
    EXPECT_EQ(checker({.check_on_startup = false}).check_for_update(), VersionStatus(Unavailable{}));
    EXPECT_TRUE(calls().empty());
    EXPECT_EQ(read(cache_file()), "{}");
}

TEST_F(VersionCheckTest, ChannelPicksThePackage) {
    // Only the exact channel "beta" adds the `@beta` tag. "Beta" and the unknown "nightly" both
    // query the plain package.
    fake_npm("echo 0.1.28");
    checker({.channel = "beta"}).check_remote();
    checker({.channel = "Beta"}).check_remote();
    checker({.channel = "nightly"}).check_remote();
    EXPECT_EQ(calls(), (std::vector<std::string>{"--version", "view @marlowtide/zovane@beta version", "--version",
                                                 "view @marlowtide/zovane version", "--version",
                                                 "view @marlowtide/zovane version"}));
}

// Each case writes one cache entry and records whether npm was asked. Under the default 24 hours,
// an entry is fresh below 24h and stale at exactly 24h. A different current_version or an
// unparseable last_check forces a query. With 0 hours, entries dated now or 30 minutes ahead are
// queried again, but one more than an hour ahead is used.
TEST_F(VersionCheckTest, WhenTheCacheIsUsed) {
    fake_npm("echo 0.3.0");
    struct Case {
        std::string name;
        std::function<VersionCache()> entry;
        VersionCheckConfig config;
        bool asks_npm;
    };
    const std::vector<Case> cases = {
        {"fresh", [&] { return cached(1h); }, {}, false},
        {"23h59m", [&] { return cached(23h + 59min); }, {}, false},
        {"24h", [&] { return cached(24h); }, {}, true},
        {"other version",
         [&] {
             auto c = cached(1min);
             c.current_version = "0.1.27";
             return c;
         },
         {},
         true},
        {"bad last_check",
         [&] {
             auto c = cached(1min);
             c.last_check = "yesterday";
             return c;
         },
         {},
         true},
        {"zero hours", [&] { return cached(0s); }, {.cache_duration_hours = 0}, true},
        {"zero hours, 30 min ahead", [&] { return cached(-30min); }, {.cache_duration_hours = 0}, true},
        {"zero hours, 1 h ahead", [&] { return cached(-1h - 1min); }, {.cache_duration_hours = 0}, false},
    };
    for (const auto& c : cases) {
        // The log is removed first so that calls() sees only this case.
        stdfs::remove(log_path());
        write_cache(cache_file(), c.entry());
        VersionStatus status = checker(c.config).check_for_update();
        EXPECT_EQ(!calls().empty(), c.asks_npm) << c.name;
        if (c.asks_npm) {
            EXPECT_EQ(status, VersionStatus(UpdateAvailable{"0.1.28", "0.3.0"})) << c.name;
            // After a query, the entry is rewritten with the running version.
            EXPECT_EQ(cache().current_version, "0.1.28") << c.name;  // overwritten
        } else {
            EXPECT_EQ(status, VersionStatus(UpToDate{"0.1.28"})) << c.name;
        }
    }
}

TEST_F(VersionCheckTest, ABrokenCacheIsDeletedAndAskedAgain) {
    for (std::string broken : {"{}", "not json", R"({"last_check": "x"})"}) {
        // Each broken file is replaced. Because the query fails, a current_version of 0.1.28 can
        // only come from the new failure entry.
        fake_npm("exit 1");  // the fresh query fails, so the file left is the new one
        put(cache_file(), broken);
        EXPECT_EQ(checker().check_for_update(), VersionStatus(Unavailable{})) << broken;
        EXPECT_EQ(cache().current_version, "0.1.28") << broken;
    }
    // Unreadable (a folder in its place): asked again, the folder stays.
    stdfs::remove(cache_file());
    // A directory in place of the file cannot be read, so npm is asked (two calls) and the answer
    // still comes back.
    stdfs::create_directories(cache_file());
    stdfs::remove(log_path());
    fake_npm("echo 0.1.28");
    EXPECT_EQ(checker().check_for_update(), VersionStatus(UpToDate{"0.1.28"}));
    EXPECT_EQ(calls().size(), 2u);
}

TEST_F(VersionCheckTest, CacheFileMatchesTheGoldenFile) {
    VersionCache c;
    c.last_check = "2026-01-31T17:05:07.250+08:00";
    c.current_version = "0.1.28";
    c.remote_version = "";
    c.has_update = false;
    c.source = "npm";
    c.error = "npm ERR! code E404";
    write_cache(home_path() / "deep" / "er" / "version-cache.json", c);
    // The golden file pins key order, formatting and the error field byte for byte.
    EXPECT_EQ(read(home_path() / "deep" / "er" / "version-cache.json"), golden("version-cache.json"));
}

TEST(VersionCompare, Table) {
    using std::strong_ordering;
    struct Case {
        const char* a;
        const char* b;
        strong_ordering order;
    };
    // Versions split on '.'. Pieces that are not numbers, or too large for 32 bits, are skipped.
    // An empty piece ends the list, and missing trailing pieces act as 0. A side with no numbers
    // at all compares equal. Spaces and a leading '+' are accepted, and pieces compare
    // numerically, so 2 < 10.
    const Case cases[] = {
        {"0.1.28", "0.1.28.0", strong_ordering::equal},
        {"0.2", "0.1.28", strong_ordering::greater},
        {"0.1.9", "0.1.28", strong_ordering::less},
        {"1.0.0", "", strong_ordering::equal},
        {"", "1.0.0", strong_ordering::equal},
        {"1.0.0", ".5", strong_ordering::equal},    // the first piece is empty: no numbers
        {"1..9", "1.0.5", strong_ordering::less},      // an empty piece ends the list: 1 against 1.0.5
        {"v1.2.3", "2.3", strong_ordering::equal},  // "v1" is skipped, not a stop
        {"0.1.28-beta.1", "0.1.1", strong_ordering::equal},  // the suffixed piece is skipped: 0.1.1
        {" 1 . +2 ", "1.2", strong_ordering::equal},
        {"4294967296.1", "1", strong_ordering::equal},  // too large for 32 bits: skipped
        {"2.0.0", "10.0.0", strong_ordering::less},
    };
    for (const auto& c : cases) EXPECT_EQ(compare_versions(c.a, c.b), c.order) << c.a << " vs " << c.b;
}

TEST(VersionCompare, UpdatePrompt) {
    EXPECT_EQ(update_prompt("0.1.28", "0.2.0"), "新版本 0.2.0 可用，当前版本 0.1.28。输入 /update 或执行 `zovane update` 更新。");
}

}  // namespace
}  // namespace zovane::cli
