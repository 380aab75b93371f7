// Lexical path rules and the canonicalisation of a path's existing part.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <stdlib.h>
#include <unistd.h>

#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "error.hpp"
#include "path.hpp"

namespace path = zovane::platform::path;
namespace stdfs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

namespace {

// Gives the Error message when canonicalize_existing_prefix throws, and otherwise "no error"; a
// returned nullopt also counts as no error.
std::string error_of(const stdfs::path& p) {
    try {
        path::canonicalize_existing_prefix(p);
    } catch (const zovane::platform::Error& e) {
        return e.message();
    }
    return "no error";
}

}  // namespace

TEST(PathRules, ComponentsDropDotsEmptyNamesAndATrailingSlash) {
    struct Case {
        std::string in;
        std::vector<std::string> parts;
    };
    const Case cases[] = {
        {"/w/src/a.rs", {"/", "w", "src", "a.rs"}},
        {"/w/", {"/", "w"}},
        {"/w/./src/.", {"/", "w", "src"}},
        {"/w//src", {"/", "w", "src"}},
        {"./a/b/", {"a", "b"}},
        {"a/../b", {"a", "..", "b"}},
        {"/", {"/"}},
        {"", {}},
        {".", {}},
        {".hidden/..x", {".hidden", "..x"}},
    };
    // components keeps the root as "/" and keeps ".." as a name; names that merely begin with
    // dots, such as ".hidden" and "..x", are ordinary names.
    for (const auto& c : cases) EXPECT_THAT(path::components(c.in), ElementsAreArray(c.parts)) << c.in;
}

TEST(PathRules, ReductionRemovesTheComponentBeforeEachDotDot) {
    struct Case {
        std::string in;
        std::string lenient;
        std::optional<std::string> strict;  // nothing: a ".." with nothing to remove
    };
    const Case cases[] = {
        {"/w/../etc/passwd", "/etc/passwd", "/etc/passwd"},
        {"/w/./src/", "/w/src", "/w/src"},
        {"/w/a/b/../../c", "/w/c", "/w/c"},
        {"/..", "/", std::nullopt},
        {"/../etc", "/etc", std::nullopt},
        {"/w/../..", "/", std::nullopt},
        {"../x", "x", std::nullopt},
        {"a/..", "", ""},
        {"a/../..", "", std::nullopt},
        {"a/./b/..", "a", "a"},
        {"/", "/", "/"},
    };
    for (const auto& c : cases) {
        // reduce silently drops a ".." that has nothing before it, so "/.." becomes "/" and "../x"
        // becomes "x"; reduce_strict returns nullopt for those cases, while "a/.." reduces to the
        // empty path in both.
        EXPECT_EQ(path::reduce(c.in).native(), c.lenient) << c.in;
        auto strict = path::reduce_strict(c.in);
        if (c.strict)
            EXPECT_EQ(strict, stdfs::path(*c.strict)) << c.in;
        else
            EXPECT_EQ(strict, std::nullopt) << c.in;
    }
}

TEST(PathRules, PrefixTestComparesWholeComponents) {
    struct Case {
        std::string path;
        std::string base;
        bool inside;
    };
    const Case cases[] = {
        {"/w/src/a.rs", "/w", true},
        {"/w", "/w", true},
        {"/w/", "/w", true},
        {"/w", "/w/", true},
        {"/w/src", "/w/./", true},
        {"/w2", "/w", false},
        {"/w2/a", "/w", false},
        {"/wa", "/w", false},
        {"/w", "/w/src", false},
        {"/etc", "/", true},
        {"w/src", "/w", false},
        {"/w", "w", false},
        {"/etc", "", false},
        {"/etc", ".", false},
        {"a/b", "", true},
        {"a/b", "a", true},
        {"/w/secret/key", "/w/secret", true},
        {"/w/secrets", "/w/secret", false},
    };
    // Only whole components match, so "/wa" and "/w2" are not inside "/w"; a trailing slash or a
    // "." in either path does not change the result. A relative path is never inside an absolute
    // base, nor the other way round, and an empty base contains relative paths but not "/etc".
    for (const auto& c : cases) EXPECT_EQ(path::starts_with(c.path, c.base), c.inside) << c.path << " in " << c.base;
}

// Each test gets a fresh temporary tree holding w/src/a.rs, a link w/link to the directory out,
// and a link w/dead to a name that does not exist.
class CanonicalPrefixTest : public testing::Test {
protected:
    void SetUp() override {
        std::string tmpl = (stdfs::temp_directory_path() / "zovane-path-XXXXXX").string();
        ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
        // dir_ is canonicalised so that expected paths match the canonical results even when the
        // temporary directory itself is reached through a link.
        dir_ = stdfs::canonical(tmpl);
        stdfs::create_directories(dir_ / "w" / "src");
        std::ofstream(dir_ / "w" / "src" / "a.rs") << "x";
        // The link is created before out exists and only resolves once out is made on the next
        // line.
        stdfs::create_directory_symlink(dir_ / "out", dir_ / "w" / "link");
        stdfs::create_directory(dir_ / "out");
        stdfs::create_symlink(dir_ / "nowhere", dir_ / "w" / "dead");
    }
    void TearDown() override { stdfs::remove_all(dir_); }

    stdfs::path dir_;
};

TEST_F(CanonicalPrefixTest, ExistingPartIsCanonicalisedAndTheMissingRestAppended) {
    const stdfs::path w = dir_ / "w";
    struct Case {
        stdfs::path in;
        stdfs::path out;
    };
    const Case cases[] = {
        {w / "src/a.rs", w / "src/a.rs"},
        {w / "new/file.txt", w / "new/file.txt"},
        {w / "./src/../src/", w / "src"},
        {w / "link/x/y", dir_ / "out/x/y"},
        {w / "link/../src", w / "src"},  // ".." removes the link's name, not its target's
        {"/", "/"},
        {"/zovane-no-such-dir/a", "/zovane-no-such-dir/a"},
    };
    // The part of the path that exists is resolved on disk, and the missing rest is appended after
    // lexical reduction; this is why "/zovane-no-such-dir/a" comes back unchanged.
    for (const auto& c : cases) EXPECT_EQ(path::canonicalize_existing_prefix(c.in), c.out) << c.in;
}

TEST_F(CanonicalPrefixTest, LeavingTheRootOrNoExistingPartGivesNothing) {
    const stdfs::path cwd = stdfs::current_path();
    // Relative paths are resolved against dir_ while this test runs; the original directory is put
    // back at the end so later tests see it.
    stdfs::current_path(dir_);
    // Unlike reduce, which turns "/.." into "/", a ".." that would climb above the root gives
    // nullopt.
    EXPECT_EQ(path::canonicalize_existing_prefix("/.."), std::nullopt);
    EXPECT_EQ(path::canonicalize_existing_prefix("../x"), std::nullopt);
    EXPECT_EQ(path::canonicalize_existing_prefix("missing/x"), std::nullopt);
    EXPECT_EQ(path::canonicalize_existing_prefix(""), std::nullopt);
    // A relative path whose first name exists resolves against the current directory.
    EXPECT_EQ(path::canonicalize_existing_prefix("w/new"), dir_ / "w" / "new");
    stdfs::current_path(cwd);
}

TEST_F(CanonicalPrefixTest, ADanglingLinkIsTheSystemsError) {
    // A dangling link is an error carrying the system's text, not a nullopt, whether it is the
    // last component or a directory in the middle of the path.
    EXPECT_EQ(error_of(dir_ / "w" / "dead"), "No such file or directory");
    EXPECT_EQ(error_of(dir_ / "w" / "dead" / "f"), "No such file or directory");
    // exists_no_follow sees the link itself, while exists follows it to its missing target.
    EXPECT_TRUE(path::exists_no_follow(dir_ / "w" / "dead"));
    EXPECT_FALSE(path::exists(dir_ / "w" / "dead"));
    // is_directory follows the link to out.
    EXPECT_TRUE(path::is_directory(dir_ / "w" / "link"));
    EXPECT_FALSE(path::is_directory(dir_ / "w" / "src" / "a.rs"));
}

TEST(PathRules, CurrentExeIsThisTestProgram) {
    auto exe = path::current_exe();
    ASSERT_TRUE(exe.has_value());
    // This depends on the test binary being built under the name platform_tests.
    EXPECT_EQ(exe->filename(), "platform_tests");
}
