/*
 * Gives each store test its own temporary home and workspace directories, with HOME set to the
 * temporary home for the life of the fixture. Files are written and read as raw bytes so tests can
 * compare exact text. Helpers also read permission bits and load golden files from the test data
 * directory.
 */
#pragma once
// What the store tests share: a temporary HOME and workspace, file helpers and golden files.
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "error.hpp"
#include "support/scoped_env.hpp"
#include "support/scoped_dir.hpp"

namespace zovane::test {

namespace stdfs = std::filesystem;

// The message `f` throws as platform::Error (its outermost one), or a test failure.
template <class F>
std::string store_error(F&& f) {
    // Only platform::Error is caught; any other exception type propagates to the test. If `f`
    // returns normally, a non-fatal failure is recorded and an empty string is returned.
    try {
        f();
    } catch (const platform::Error& e) {
        return e.what();
    }
    ADD_FAILURE() << "no error thrown";
    return {};
}

class StoreTest : public ::testing::Test {
protected:
    TempDir home_dir;
    TempDir workspace_dir;
    // Declared after `home_dir`, so member initialization order creates the directory before HOME
    // is pointed at it.
    ScopedEnv home{"HOME", home_dir.path().string()};

    const stdfs::path& home_path() const { return home_dir.path(); }
    const stdfs::path& root() const { return workspace_dir.path(); }
    stdfs::path project_file(const std::string& name) const { return root() / ".zovane" / name; }
    stdfs::path user_file(const std::string& name) const { return home_path() / ".zovane" / name; }

    static void put(const stdfs::path& path, const std::string& text) {
        // Parent directories are created first so tests can write nested paths in one call. Binary
        // mode keeps line endings exactly as given.
        stdfs::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary) << text;
    }
    static std::string read(const stdfs::path& path) {
        std::ifstream in(path, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    static unsigned mode_of(const stdfs::path& path) {
        struct stat st {};
        EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
        // Keeps only the permission bits; a regular file with mode 0100600, for example, yields
        // 0600.
        return st.st_mode & 0777;
    }
    // tests/data/stores/{name}, byte for byte.
    static std::string golden(const std::string& name) {
        return read(stdfs::path(ZOVANE_TEST_DATA) / "stores" / name);
    }
};

}  // namespace zovane::test
