#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>

#include <fmt/format.h>

#include "cmd/mod.hpp"

// Plain blocking code: commands that need threads start their own.
int main(int argc, char** argv) {
    try {
        zovane::cli::cmd::run(zovane::cli::cmd::collect_args(argc, argv));
    } catch (const std::exception& e) {
        std::fflush(stdout);
        fmt::print(stderr, "{}\n", e.what());
        return 1;
    }
    // Output that never reached its reader is a failure, not a success.
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
        fmt::print(stderr, "failed to write to standard output: {}\n", std::strerror(errno));
        return 1;
    }
    return 0;
}
