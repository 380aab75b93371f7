/*
 * Gives one test a fresh HOME and a separate project root, each a temporary directory, with HOME
 * pointing at the first for the object's lifetime. user_file and project_file name files under
 * each directory's .zovane folder, and the static helpers write, read and load test data as raw
 * bytes.
 */
#pragma once
// A temporary HOME and workspace for one test, with small file helpers.
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "support/scoped_dir.hpp"
#include "support/scoped_env.hpp"

namespace zovane::test {

class TempWorkspace {
public:
    const stdfs::path& home() const { return home_dir_.path(); }
    const stdfs::path& root() const { return root_dir_.path(); }
    stdfs::path user_file(const std::string& name) const { return home() / ".zovane" / name; }
    stdfs::path project_file(const std::string& name) const { return root() / ".zovane" / name; }

    static void put(const stdfs::path& path, const std::string& text) {
        stdfs::create_directories(path.parent_path());
        // Parent folders are made first; the file is truncated and written in binary.
        std::ofstream(path, std::ios::binary) << text;
    }
    static std::string read(const stdfs::path& path) {
        // A file that cannot be opened reads as an empty string.
        std::ifstream in(path, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    // tests/data/{relative}, byte for byte.
    static std::string data(const std::string& relative) { return read(stdfs::path(ZOVANE_TEST_DATA) / relative); }

private:
    TempDir home_dir_;
    TempDir root_dir_;
    // Declared after home_dir_, so that path exists before HOME is set; destruction runs in
    // reverse, restoring HOME before both directories are removed.
    ScopedEnv home_env_{"HOME", home_dir_.path().string()};
};

}  // namespace zovane::test
