// dirs.json: reading, the clean-up, adding directories and the access question.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "sandbox_fixture.hpp"
#include "settings/project_access.hpp"

using namespace zovane::runtime::settings;
using zovane::test::put_file;
namespace stdfs = std::filesystem;
using zovane::test::read_whole;
using zovane::test::TempDir;
using zovane::test::thrown_by;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

namespace {

class ProjectAccessTest : public ::testing::Test {
protected:
    TempDir dir_;
    zovane::test::ScopedEnv home_{"HOME", (dir_.path() / "home").string()};
    const stdfs::path base = dir_.path();
    const stdfs::path w = base / "w";
    const ProjectAccessConfigStore store = ProjectAccessConfigStore::create(w);
    const stdfs::path file = w / ".zovane" / "dirs.json";

    ProjectAccessTest() {
        stdfs::create_directories(w / "src");
        stdfs::create_directories(base / "extra" / "sub");
        stdfs::create_directories(base / "w2");
        put_file(base / "file.txt", "x");
    }
};

}  // namespace

TEST_F(ProjectAccessTest, PathIsTheProjectFolderOfTheWorkspaceAsGiven) {
    EXPECT_EQ(store.path(), file);
    EXPECT_EQ(ProjectAccessConfigStore::create("w").path(), stdfs::path("w/.zovane/dirs.json"));
}

TEST_F(ProjectAccessTest, AMissingFileReadsEmptyAndIsNotCreated) {
    EXPECT_THAT(store.load().allowed_dirs, IsEmpty());
    EXPECT_FALSE(stdfs::exists(w / ".zovane"));
    // Nor is a dangling link at its place an error.
    stdfs::create_directories(file.parent_path());
    stdfs::create_symlink(base / "nowhere", file);
    EXPECT_THAT(store.load().allowed_dirs, IsEmpty());
}

TEST_F(ProjectAccessTest, ReadingCleansTheListUp) {
    put_file(file, R"({"allowed_dirs": ["/b", "  ", "/a", "/b", "", " /c ", "/a"], "other": 1})");
    EXPECT_THAT(store.load().allowed_dirs, ElementsAre(" /c ", "/a", "/b"));
    put_file(file, "{}");
    EXPECT_THAT(store.load().allowed_dirs, IsEmpty());
}

TEST_F(ProjectAccessTest, ReadErrorsCarryTheReadersMessage) {
    struct Case {
        std::string text, message;
    };
    const Case cases[] = {
        {R"({"allowed_dirs": [], "allowed_dirs": []})", "duplicate field `allowed_dirs` at line 1 column 35"},
        {R"({"allowed_dirs": null})", "invalid type: null, expected a sequence at line 1 column 21"},
        {R"({"allowed_dirs": ["/a", 1]})", "invalid type: integer `1`, expected a string at line 1 column 25"},
        {"{", "EOF while parsing an object at line 1 column 1"},
        {"", "EOF while parsing a value at line 1 column 0"},
        {"[] x", "trailing characters at line 1 column 4"},
    };
    for (const auto& c : cases) {
        put_file(file, c.text);
        EXPECT_EQ(thrown_by([&] { store.load(); }), c.message) << c.text;
    }
    put_file(file, "{\"allowed_dirs\": [\"\xFF\"]}");
    EXPECT_EQ(thrown_by([&] { store.load(); }), "stream did not contain valid UTF-8");
}

TEST_F(ProjectAccessTest, SaveWritesTheCleanedListPretty) {
    store.save({{"/b", " ", "/a", "/b"}});
    EXPECT_EQ(read_whole(file), "{\n  \"allowed_dirs\": [\n    \"/a\",\n    \"/b\"\n  ]\n}");
    store.save({});
    EXPECT_EQ(read_whole(file), "{\n  \"allowed_dirs\": []\n}");
}

TEST_F(ProjectAccessTest, AddDirStoresTheCanonicalPathOnce) {
    stdfs::create_directory_symlink(base / "extra", base / "via-link");
    EXPECT_EQ(store.add_dir(base / "via-link"), base / "extra");
    EXPECT_EQ(store.add_dir(base / "extra" / "sub" / ".."), base / "extra");
    EXPECT_EQ(store.add_dir(base / "w2"), base / "w2");
    EXPECT_THAT(store.load().allowed_dirs, ElementsAre((base / "extra").string(), (base / "w2").string()));
}

TEST_F(ProjectAccessTest, AddDirRefusals) {
    EXPECT_EQ(thrown_by([&] { store.add_dir("extra"); }), "path must be absolute");
    EXPECT_EQ(thrown_by([&] { store.add_dir(base / "missing"); }), "directory not found: " + (base / "missing").string());
    EXPECT_EQ(thrown_by([&] { store.add_dir(base / "file.txt"); }),
              "path is not a directory: " + (base / "file.txt").string());
    EXPECT_FALSE(stdfs::exists(file));
    put_file(file, "{");
    EXPECT_EQ(thrown_by([&] { store.add_dir(base / "extra"); }), "EOF while parsing an object at line 1 column 1");
    EXPECT_EQ(read_whole(file), "{");
}

TEST_F(ProjectAccessTest, AllowedPathsAreInsideTheWorkspaceOrAListedDirectory) {
    store.add_dir(base / "extra");
    stdfs::create_directory_symlink("/etc", w / "link");
    stdfs::create_symlink(base / "nowhere", w / "dead");
    struct Case {
        stdfs::path path;
        std::string outcome;
    };
    const Case cases[] = {
        {w / "src", "true"},
        {w / "new" / "file.txt", "true"},
        {w, "true"},
        {w / "../w2/x", "false"},
        {base / "w2", "false"},
        {w / "link" / "passwd", "false"},
        {base / "extra" / "sub" / "f", "true"},
        {base / "extra", "true"},
        {base / "extra-2", "false"},
        {w / "dead", "No such file or directory"},
        {w / "dead" / "f", "No such file or directory"},
        {"/..", "path is outside workspace"},
        {"../x", "path is outside workspace"},
        {"zovane-missing-first/x", "path is outside workspace"},
    };
    for (const auto& c : cases) {
        std::string outcome;
        try {
            outcome = store.is_allowed_path(w, c.path) ? "true" : "false";
        } catch (const zovane::platform::Error& e) {
            outcome = e.what();
        }
        EXPECT_EQ(outcome, c.outcome) << c.path;
    }
}

TEST_F(ProjectAccessTest, AnUnresolvableEntryFailsEveryCheckOutsideTheWorkspace) {
    // "-" sorts before "/": the bad entry is judged before the valid one. Both granted, as a
    // hand-edited grants file can hold what add_dir would refuse.
    store.save({{(base / "extra").string(), "-missing-relative/dir"}});
    put_file(base / "home" / ".zovane" / "dir-grants.json",
             R"({"workspaces":{")" + w.string() + R"(":["-missing-relative/dir",")" + (base / "extra").string() +
                 R"("]}})");
    EXPECT_TRUE(store.is_allowed_path(w, w / "src"));
    EXPECT_EQ(thrown_by([&] { store.is_allowed_path(w, base / "extra" / "sub"); }), "path is outside workspace");
    put_file(file, "[");
    EXPECT_TRUE(store.is_allowed_path(w, w / "src"));
    EXPECT_EQ(thrown_by([&] { store.is_allowed_path(w, base / "extra"); }),
              "EOF while parsing a list at line 1 column 1");
}

TEST_F(ProjectAccessTest, AnEntryThatNoLongerExistsStillCoversItsTree) {
    stdfs::create_directories(base / "gone");
    store.add_dir(base / "gone");
    stdfs::remove(base / "gone");
    EXPECT_TRUE(store.is_allowed_path(w, base / "gone" / "a" / "b"));
}

// A cloned repository ships its own dirs.json: its entries count only where the user added
// them through add_dir in this workspace, which keeps the grant in the user's folder.
TEST_F(ProjectAccessTest, OnlyDirectoriesTheUserAddedWidenTheWorkspace) {
    const stdfs::path grants = base / "home" / ".zovane" / "dir-grants.json";
    put_file(file, R"({"allowed_dirs": ["/", ")" + (base / "extra").string() + R"("]})");
    const stdfs::path other = base / "w2";
    const ProjectAccessConfigStore other_store = ProjectAccessConfigStore::create(other);

    struct Case {
        const char* step;
        stdfs::path path;
        bool allowed;
    };
    auto check = [&](const std::vector<Case>& cases) {
        for (const auto& c : cases) EXPECT_EQ(store.is_allowed_path(w, c.path), c.allowed) << c.step << ": " << c.path;
    };
    ::testing::internal::CaptureStderr();
    check({{"cloned", base / "home" / ".zovane" / "x", false},
           {"cloned", base / "extra" / "sub", false},
           {"cloned", w / "src" / "a", true}});
    const std::string warned = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(warned, "warning: ignoring /, " + (base / "extra").string() + " in " + file.string() +
                          ": not added with /add-dir in this workspace\n");

    // A grant for another workspace does not count here.
    other_store.add_dir(base / "extra");
    check({{"granted elsewhere", base / "extra" / "sub", false}});

    EXPECT_EQ(store.add_dir(base / "extra"), base / "extra");
    ::testing::internal::CaptureStderr();
    check({{"granted", base / "extra" / "sub", true}, {"granted", base / "home" / ".zovane" / "x", false}});
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "") << "one warning line per file and process";
    EXPECT_EQ(read_whole(grants),
              "{\n  \"workspaces\": {\n    \"" + w.string() + "\": [\n      \"" + (base / "extra").string() +
                  "\"\n    ],\n    \"" + other.string() + "\": [\n      \"" + (base / "extra").string() + "\"\n    ]\n  }\n}");
    EXPECT_THAT(store.load().allowed_dirs, ElementsAre("/", (base / "extra").string()));
}
