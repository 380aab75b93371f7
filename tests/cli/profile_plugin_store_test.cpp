/*
 * Tests ProjectProfileStore and PluginConfigStore against files in a temporary workspace from
 * StoreTest. For profiles: built-in defaults when no file exists, repairing current on load and
 * save, exact matching in set_current, and refusal of malformed files. For plugins: the user file
 * under HOME and the project file under the root, name-sorted writes, the merged list where
 * project entries win, repeated names in one file, and refusal of malformed files. Every refused
 * file is left exactly as it was.
 */
#include <functional>

#include <gtest/gtest.h>

#include "cli/store_fixture.hpp"
#include "stores/plugin_config.hpp"
#include "stores/project_profile.hpp"

namespace zovane::cli {
namespace {

// Drops the " at line ..." position suffix so only the message is compared; a message without it
// comes back whole, since find gives npos and substr(0, npos) keeps everything.
std::string bare(std::string message) { return message.substr(0, message.find(" at line ")); }

// ---- profiles ----

class ProfileStoreTest : public test::StoreTest {
protected:
    ProjectProfileStore store = ProjectProfileStore::create(root());
};

// load returns the defaults without creating the file; only ensure_exists writes it, matching the
// golden copy.
TEST_F(ProfileStoreTest, NoFileGivesTheBuiltInProfilesAndEnsureWritesThem) {
    EXPECT_EQ(store.path(), root() / ".zovane" / "profile.json");
    EXPECT_EQ(store.load(), default_profile_config());
    EXPECT_FALSE(stdfs::exists(store.path()));
    EXPECT_EQ(store.ensure_exists(), default_profile_config());
    EXPECT_EQ(read(store.path()), golden("profile.json"));
}

// current is trimmed, so "  b " selects b; a missing, unknown or differently cased name falls back
// to A, the smallest name, since 'A' sorts before 'b' in byte order.
TEST_F(ProfileStoreTest, NormalizeRepairsCurrent) {
    struct Case {
        std::string text;
        std::string current;
    };
    const std::string two = R"("profiles": {"b": {"planner": "p", "coder": "c", "reviewer": "r"},
                                             "A": {"planner": "p", "coder": "c", "reviewer": "r"}})";
    const std::vector<Case> cases = {
        {"{\"current\": \"  b \", " + two + "}", "b"},
        {"{\"current\": \"nobody\", " + two + "}", "A"},
        {"{" + two + "}", "A"},
        {"{\"current\": \"B\", " + two + "}", "A"},
    };
    for (const auto& c : cases) {
        put(store.path(), c.text);
        EXPECT_EQ(store.load().current, c.current) << c.text;
    }
    // With no profiles at all, the whole config, current included, is replaced by the defaults.
    put(store.path(), R"({"current": "mine", "profiles": {}})");
    EXPECT_EQ(store.load(), default_profile_config());
}

TEST_F(ProfileStoreTest, SaveWritesTheRepairedFormAndLeavesTheCallersValue) {
    ProjectProfileConfig config;
    config.current = "missing";
    config.profiles["z"] = {"p", "c", "r"};
    config.profiles["m"] = {"p2", "c2", "r2"};
    // save repairs a copy: "missing" is written as m, the smaller of m and z, while the caller's
    // config keeps "missing".
    store.save(config);
    EXPECT_EQ(config.current, "missing");
    EXPECT_EQ(store.load().current, "m");
    EXPECT_EQ(store.load().profiles.at("z"), (ProfileDefinition{"p", "c", "r"}));
}

TEST_F(ProfileStoreTest, SetCurrentMatchesExactly) {
    store.ensure_exists();
    // economy is one of the built-in profiles that ensure_exists wrote.
    EXPECT_EQ(store.set_current("economy").current, "economy");
    EXPECT_EQ(store.load().current, "economy");
    std::string before = read(store.path());
    // No trimming or case folding: a leading space or a capital letter is not found, and failed
    // calls leave the file untouched.
    EXPECT_EQ(test::error_of([&] { store.set_current(" local"); }), "profile not found:  local");
    EXPECT_EQ(test::error_of([&] { store.set_current("Local"); }), "profile not found: Local");
    EXPECT_EQ(read(store.path()), before);
}

TEST_F(ProfileStoreTest, BadFilesAreRefusedAndKept) {
    struct Case {
        std::string text;
        std::string error;
    };
    const std::vector<Case> cases = {
        {R"({"profiles": {"a": {"planner": "p", "coder": "c"}}})", "missing field `reviewer`"},
        {R"({"profiles": {"a": {"reviewer": "r"}}})", "missing field `planner`"},
        {R"({"current": "a", "current": "b"})", "duplicate field `current`"},
        {R"({"profiles": {"a": {"planner": "p", "planner": "q", "coder": "c", "reviewer": "r"}}})",
         "duplicate field `planner`"},
        {"", "EOF while parsing a value"},
    };
    for (const auto& c : cases) {
        put(store.path(), c.text);
        // load, ensure_exists and set_current fail with the same message for each bad file, and
        // none rewrites it.
        for (const std::function<void()>& op : std::vector<std::function<void()>>{
                 [&] { store.load(); }, [&] { store.ensure_exists(); }, [&] { store.set_current("a"); }}) {
            EXPECT_EQ(bare(test::error_of(op)), c.error) << c.text;
        }
        EXPECT_EQ(read(store.path()), c.text);
    }
    // A profile name given twice is no error: the later one wins.
    put(store.path(), R"({"profiles": {"a": {"planner": "1", "coder": "c", "reviewer": "r"},
                                       "a": {"planner": "2", "coder": "c", "reviewer": "r"}}})");
    EXPECT_EQ(store.load().profiles.at("a").planner, "2");
}

// ---- plugins ----

class PluginStoreTest : public test::StoreTest {
protected:
    PluginConfigStore store = PluginConfigStore::create(root());

    // Defaults match what install writes: version latest, enabled.
    static PluginEntry plugin(std::string name, std::string version = "latest", bool enabled = true) {
        return {std::move(name), std::move(version), enabled};
    }
    std::vector<std::string> names(PluginScope scope) const {
        std::vector<std::string> out;
        for (const auto& e : store.load_from_source(scope).plugins) out.push_back(e.name);
        return out;
    }
};

// With no files the merged list is empty and reading creates nothing.
TEST_F(PluginStoreTest, PathsAndNoFiles) {
    EXPECT_EQ(store.user_path(), home_path() / ".zovane" / "plugins.json");
    EXPECT_EQ(store.project_path(), root() / ".zovane" / "plugins.json");
    EXPECT_TRUE(store.list_entries().empty());
    EXPECT_FALSE(stdfs::exists(store.user_path()));
    EXPECT_FALSE(stdfs::exists(store.project_path()));
    {
        // With HOME unset the user file lies under the current directory; with HOME empty the path
        // has no leading directory.
        test::ScopedEnv no_home("HOME", std::nullopt);
        EXPECT_EQ(PluginConfigStore::create(root()).user_path(), stdfs::path(".") / ".zovane" / "plugins.json");
    }
    test::ScopedEnv empty_home("HOME", "");
    EXPECT_EQ(PluginConfigStore::create(root()).user_path(), stdfs::path(".zovane") / "plugins.json");
}

TEST_F(PluginStoreTest, UpsertSortsByNameAndMatchesTheGoldenFile) {
    // The seeded entries lack fields and carry an unknown installed_at key; the golden file pins
    // how upsert sorts and writes them.
    put(store.project_path(), R"({"plugins": [{"name": "zeta", "installed_at": "yesterday"}, {"name": "Beta", "version": "1"}]})");
    store.upsert(plugin("alpha"), PluginScope::Project);
    store.upsert(plugin("zeta", "2.0", false), PluginScope::Project);
    EXPECT_EQ(read(store.project_path()), golden("plugins.json"));
}

// Only an exactly equal name is shadowed: project shared hides the user copy, while Shared is
// separate; the list is in byte order, so uppercase comes first.
TEST_F(PluginStoreTest, ProjectEntriesWinInTheMergedList) {
    store.upsert(plugin("shared", "1", true), PluginScope::User);
    store.upsert(plugin("user-only"), PluginScope::User);
    store.upsert(plugin("shared", "2", false), PluginScope::Project);
    store.upsert(plugin("Shared"), PluginScope::Project);
    auto list = store.list_entries();
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list[0], (PluginResolvedEntry{plugin("Shared"), PluginScope::Project}));
    EXPECT_EQ(list[1], (PluginResolvedEntry{plugin("shared", "2", false), PluginScope::Project}));
    EXPECT_EQ(list[2], (PluginResolvedEntry{plugin("user-only"), PluginScope::User}));

    // Removing the project copy reveals the user one; removing a name the project file lacks fails
    // even though the user file has it.
    store.remove("shared", PluginScope::Project);
    list = store.list_entries();
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list[1], (PluginResolvedEntry{plugin("shared", "1", true), PluginScope::User}));
    EXPECT_EQ(test::error_of([&] { store.remove("user-only", PluginScope::Project); }),
              "plugin not found: user-only");
}

TEST_F(PluginStoreTest, RepeatedNamesInOneFile) {
    put(store.project_path(), R"({"plugins": [{"name": "a", "version": "1"}, {"name": "b"}, {"name": "a", "version": "2"}]})");
    // The two a entries merge into one, and the later version 2 is the one listed.
    auto list = store.list_entries();
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].entry.version, "2");

    // set_enabled changes only the first a in the file, leaving the later one enabled.
    store.set_enabled("a", false, PluginScope::Project);
    auto file = store.load_from_source(PluginScope::Project);
    ASSERT_EQ(file.plugins.size(), 3u);
    EXPECT_FALSE(file.plugins[0].enabled);
    EXPECT_TRUE(file.plugins[2].enabled);

    store.upsert(plugin("a", "3"), PluginScope::Project);  // replaces the first only
    EXPECT_EQ(names(PluginScope::Project), (std::vector<std::string>{"a", "a", "b"}));
    EXPECT_EQ(store.load_from_source(PluginScope::Project).plugins[0].version, "3");
    EXPECT_EQ(store.load_from_source(PluginScope::Project).plugins[1].version, "2");

    store.remove("a", PluginScope::Project);  // drops both
    EXPECT_EQ(names(PluginScope::Project), (std::vector<std::string>{"b"}));
    EXPECT_EQ(test::error_of([&] { store.set_enabled("a", true, PluginScope::Project); }), "plugin not found: a");
}

TEST_F(PluginStoreTest, AnEntryWithOnlyANameIsCompletedOnWrite) {
    // With only a name, version loads as empty and enabled as true.
    put(store.user_path(), R"({"plugins": [{"name": "solo"}]})");
    auto file = store.load_from_source(PluginScope::User);
    ASSERT_EQ(file.plugins.size(), 1u);
    EXPECT_EQ(file.plugins[0], (PluginEntry{"solo", "", true}));
    store.set_enabled("solo", true, PluginScope::User);
    // Any write puts out all three fields with two-space indents and no trailing newline.
    EXPECT_EQ(read(store.user_path()),
              "{\n  \"plugins\": [\n    {\n      \"name\": \"solo\",\n      \"version\": \"\",\n      \"enabled\": true\n    }\n  ]\n}");
    store.remove("solo", PluginScope::User);
    // Removing the last entry leaves an empty plugins array.
    EXPECT_EQ(read(store.user_path()), "{\n  \"plugins\": []\n}");
}

TEST_F(PluginStoreTest, BadFilesAreRefusedAndKept) {
    struct Case {
        std::string text;
        std::string error;
    };
    const std::vector<Case> cases = {
        {R"({"plugins": [{"version": "1"}]})", "missing field `name`"},
        {R"({"plugins": [{"name": "a", "name": "b"}]})", "duplicate field `name`"},
        {R"({"plugins": {}})", "invalid type: map, expected a sequence"},
        {R"("text")", "invalid type: string \"text\", expected struct PluginConfigFile"},
        {R"({"plugins": [7]})", "invalid type: integer `7`, expected struct PluginEntry"},
    };
    for (const auto& c : cases) {
        put(store.user_path(), c.text);
        // Reads and every kind of write fail alike, so upsert, remove and set_enabled never
        // overwrite a bad file.
        for (const std::function<void()>& op : std::vector<std::function<void()>>{
                 [&] { store.list_entries(); },
                 [&] { store.upsert(plugin("x"), PluginScope::User); },
                 [&] { store.remove("a", PluginScope::User); },
                 [&] { store.set_enabled("a", false, PluginScope::User); }}) {
            EXPECT_EQ(bare(test::error_of(op)), c.error) << c.text;
        }
        EXPECT_EQ(read(store.user_path()), c.text);
    }
}

}  // namespace
}  // namespace zovane::cli
