#pragma once
// A temporary home with the insight root under it, and a PATH that holds either a fake
// `xdg-open` recording what it was asked to open, or no opener at all.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <regex>
#include <string>

#include "fs.hpp"
#include "support/scoped_dir.hpp"
#include "support/scoped_env.hpp"

namespace zovane::test {

namespace stdfs = std::filesystem;

// The fake opener writes its arguments, one a line, to `opened` beside itself.
inline void install_fake_opener(const stdfs::path& bin) {
    const stdfs::path script = bin / "xdg-open";
    platform::fs::write_atomic(script,
                               "#!/bin/sh\n"
                               "PATH=/usr/bin:/bin\n"
                               "dir=$(dirname \"$0\")\n"
                               "printf '%s\\n' \"$@\" > \"$dir/opened\"\n",
                               0755);
}

// What the fake opener recorded; the program waits for the opener itself (never for a browser),
// so the record is complete once the call returns.
inline std::optional<std::string> opened(const stdfs::path& bin) {
    return platform::fs::read_file_if_exists(bin / "opened");
}

struct InsightHome : ::testing::Test {
    TempDir dir;
    stdfs::path home = dir.path() / "home";
    stdfs::path bin = dir.path() / "bin";
    stdfs::path root = home / ".zovane";
    ScopedEnv home_env{"HOME", home.string()};
    ScopedEnv profile_env{"USERPROFILE", std::nullopt};
    ScopedEnv path_env{"PATH", bin.string()};

    InsightHome() {
        stdfs::create_directories(home);
        stdfs::create_directories(bin);
    }
};

// Insight timestamps and dates in a text replaced by fixed marks, for comparing with goldens.
inline std::string without_times(const std::string& text) {
    static const std::regex stamp(R"(\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2})");
    static const std::regex date(R"(Date: \d{4}-\d{2}-\d{2})");
    return std::regex_replace(std::regex_replace(text, stamp, "@NOW@"), date, "Date: @DATE@");
}

inline std::string replace_all(std::string text, const std::string& from, const std::string& to) {
    for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

}  // namespace zovane::test
