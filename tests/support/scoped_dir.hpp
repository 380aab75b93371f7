#pragma once
// Folders for one scope: a new temporary folder, and the current directory changed and put back.
#include <stdlib.h>

#include <filesystem>
#include <stdexcept>
#include <string>
#include <system_error>

namespace zovane::test {

namespace stdfs = std::filesystem;

// The current directory, put back when the scope ends.
class ScopedCwd {
public:
    explicit ScopedCwd(const stdfs::path& dir) : old_(stdfs::current_path()) { stdfs::current_path(dir); }
    ~ScopedCwd() { stdfs::current_path(old_); }
    ScopedCwd(const ScopedCwd&) = delete;
    ScopedCwd& operator=(const ScopedCwd&) = delete;

private:
    stdfs::path old_;
};

// A new empty folder under the temporary directory, canonical, removed with the object.
class TempDir {
public:
    TempDir() {
        std::string tmpl = (stdfs::temp_directory_path() / "zovane-test-XXXXXX").string();
        if (!::mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
        path_ = stdfs::canonical(tmpl);
    }
    ~TempDir() {
        std::error_code ec;
        stdfs::remove_all(path_, ec);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const stdfs::path& path() const { return path_; }

private:
    stdfs::path path_;
};

}  // namespace zovane::test
