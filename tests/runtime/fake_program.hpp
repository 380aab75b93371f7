#pragma once
// A stand-in for an outside program (grep, git) found first on PATH: it prints a given
// standard output, exits with a given status and records the arguments it was started with.
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/scoped_dir.hpp"
#include "support/scoped_env.hpp"

namespace zovane::test {

class FakeProgram {
public:
    // Only the fake's folder is on PATH while the object lives.
    FakeProgram(const std::string& name, const std::string& out, int status = 0)
        : path_env_("PATH", dir_.path().string()) {
        std::ofstream(dir_.path() / "out", std::ios::binary) << out;
        const auto script = dir_.path() / name;
        std::ofstream(script) << "#!/bin/sh\n"
                              << "for a in \"$@\"; do printf '%s\\n' \"$a\"; done > '" << (dir_.path() / "args").string()
                              << "'\n/bin/cat '" << (dir_.path() / "out").string() << "'\nexit " << status << "\n";
        ::chmod(script.c_str(), 0755);
    }

    bool started() const { return std::filesystem::exists(dir_.path() / "args"); }
    // One per line as the fake received them.
    std::vector<std::string> args() const {
        std::ifstream in(dir_.path() / "args");
        std::vector<std::string> out;
        for (std::string line; std::getline(in, line);) out.push_back(line);
        return out;
    }

private:
    TempDir dir_;
    ScopedEnv path_env_;
};

}  // namespace zovane::test
