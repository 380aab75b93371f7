#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <exception>
#include <string>
#include <string_view>

#include "cmd/mod.hpp"
#include "cmd/partial_output.hpp"

namespace {

// Standard error may be gone or full; the exit status must still say what happened, so a failed
// write here is ignored rather than thrown.
void print_error(std::string_view message) noexcept {
    std::fwrite(message.data(), 1, message.size(), stderr);
    std::fputc('\n', stderr);
    std::fflush(stderr);
}

}  // namespace

// Plain blocking code: commands that need threads start their own.
int main(int argc, char** argv) {
    // Once for the whole process: a write to a closed pipe or socket then fails with EPIPE, so
    // HTTP transfers on any thread are safe and a closed standard output is reported below.
    // Child processes get SIGPIPE back at its default.
    std::signal(SIGPIPE, SIG_IGN);
    try {
        zovane::cli::cmd::run(zovane::cli::cmd::collect_args(argc, argv));
    } catch (const zovane::cli::cmd::FailureReport& e) {
        std::fwrite(e.report().data(), 1, e.report().size(), stdout);
        std::fflush(stdout);
        return 1;
    } catch (const std::exception& e) {
        std::fflush(stdout);
        print_error(e.what());
        return 1;
    }
    // Output that never reached its reader is a failure, not a success.
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
        const int error = errno;
        std::string message = "failed to write to standard output: ";
        message += std::strerror(error);
        print_error(message);
        return 1;
    }
    return 0;
}
