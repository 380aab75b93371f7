/*
 * Exercises the JSON settings store with a two-field Sample record. load, load_or and save run
 * against files in a temporary directory that is made fresh for each test. The tests check the
 * fallback to defaults, the exact error texts, the pretty-printed output and the file permissions.
 * The last test checks the paths ZoVaneConfig and user_dir derive from HOME and the workspace
 * name.
 */
#include "settings/store.hpp"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "error.hpp"
#include "fs.hpp"
#include "settings/config.hpp"
#include "support/scoped_env.hpp"

namespace {

struct Sample {
    std::string name;
    std::vector<int> values;
    bool operator==(const Sample&) const = default;
};

}  // namespace

namespace zovane::platform::json {
// Registers Sample with the JSON record machinery, so load<Sample> and save map its members to the
// keys "name" and "values".
ZOVANE_JSON_RECORD(Sample, "Sample", Config,
                   field("name", &Sample::name),
                   field("values", &Sample::values));
}

namespace zovane::runtime::settings {
namespace {

namespace fs = platform::fs;

class StoreTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id plus the running test's name keeps directories apart between test
        // processes and between tests in one run; remove_all first clears anything left by an
        // earlier run with the same pid.
        dir_ = stdfs::temp_directory_path() / ("zovane-store-" + std::to_string(::getpid()) + "-" +
                                               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        stdfs::remove_all(dir_);
        stdfs::create_directories(dir_);
    }
    void TearDown() override { stdfs::remove_all(dir_); }

    // Returns the chained text of the error a failed load throws, or "no error" when load
    // succeeds, so each case is a single string comparison.
    std::string error_of(const stdfs::path& path) {
        try {
            load<Sample>(path);
        } catch (const platform::Error& e) {
            return e.chained();
        }
        return "no error";
    }

    stdfs::path dir_;
};

TEST_F(StoreTest, AMissingFileReadsAsTheDefaultsAndIsNotCreated) {
    const auto path = dir_ / "nested" / "settings.json";
    EXPECT_EQ(load_or<Sample>(path, Sample{"default", {1}}), (Sample{"default", {1}}));
    // load_or must not create parent folders for a missing file: the nested folder is still absent
    // after the call.
    EXPECT_FALSE(stdfs::exists(dir_ / "nested"));
}

TEST_F(StoreTest, FailuresCarryTheReadersOwnTextAndWriteNothing) {
    stdfs::create_directories(dir_ / "folder.json");
    EXPECT_EQ(error_of(dir_ / "folder.json"), "Is a directory");

    fs::write_atomic(dir_ / "latin1.json", "{\"name\":\"\xe9\"}");
    EXPECT_EQ(error_of(dir_ / "latin1.json"), "stream did not contain valid UTF-8");

    const std::string broken = "{\"name\": 5}";
    fs::write_atomic(dir_ / "broken.json", broken);
    EXPECT_EQ(error_of(dir_ / "broken.json"), "invalid type: integer `5`, expected a string at line 1 column 10");
    // The file that failed to parse is left exactly as it was written.
    EXPECT_EQ(fs::read_file(dir_ / "broken.json"), broken);

    fs::write_atomic(dir_ / "twice.json", R"({"name":"a","name":"b"})");
    EXPECT_EQ(error_of(dir_ / "twice.json"), "duplicate field `name` at line 1 column 18");
}

TEST_F(StoreTest, SavesPrettyJsonWithoutAFinalLineFeed) {
    const auto path = dir_ / "a" / "b.json";
    save(path, Sample{"x", {1, 2}});
    // Two-space indentation, one array element per line and no trailing newline.
    EXPECT_EQ(fs::read_file(path), "{\n  \"name\": \"x\",\n  \"values\": [\n    1,\n    2\n  ]\n}");
    EXPECT_EQ(load<Sample>(path), (Sample{"x", {1, 2}}));
}

TEST_F(StoreTest, KeyFilesAreCreatedPrivateAndStayPrivate) {
    // Under umask 022 a plainly created file gets 0644, so a 0600 result can only come from
    // private_file_mode.
    const mode_t old = ::umask(022);
    const auto path = dir_ / "config.json";
    save(path, Sample{}, private_file_mode);
    // This second save passes no mode, yet the file must keep its 0600 bits.
    save(path, Sample{"again", {}});
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ::umask(old);
}

TEST(SettingsLocations, FollowHomeAndTheWorkspaceAsGiven) {
    {
        test::ScopedEnv home("HOME", std::nullopt);
        // With HOME unset, the user folder falls back to the current directory, giving ./.zovane.
        EXPECT_EQ(ZoVaneConfig::create("w").user_mcp_config(), stdfs::path("./.zovane/mcp.json"));
    }
    {
        test::ScopedEnv home("HOME", "");
        // With HOME set but empty, user_dir is the bare relative .zovane, without a leading ./.
        EXPECT_EQ(user_dir(), stdfs::path(".zovane"));
    }
    test::ScopedEnv home("HOME", "/home/u");
    const auto c = ZoVaneConfig::create("w");
    EXPECT_EQ(c.user_skills_dir(), stdfs::path("/home/u/.zovane/skills"));
    EXPECT_EQ(c.project_server_config(), stdfs::path("w/.zovane/server.json"));
    EXPECT_EQ(c.project_skills_dir(), stdfs::path("w/.zovane/skills"));
    EXPECT_EQ(c.skills_dir, stdfs::path("w/skills"));
}

}  // namespace
}  // namespace zovane::runtime::settings
