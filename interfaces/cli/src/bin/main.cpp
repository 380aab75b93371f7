#include <fcntl.h>
#include <unistd.h>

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

// A standard descriptor the caller left closed would go to the next file opened (libcurl's
// socket pair, say), and output meant for the user would be written into that. Each closed one
// is held with /dev/null opened the other way round, so reading or writing it still fails as on
// a closed descriptor. Open takes the lowest free number, and the lower ones are open by then.
void hold_standard_descriptors() noexcept {
    for (int fd = 0; fd <= 2; ++fd) {
        if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
        const int held = ::open("/dev/null", (fd == 0 ? O_WRONLY : O_RDONLY));
        if (held > 2) ::close(held);
    }
}

}  // namespace

// Plain blocking code: commands that need threads start their own.
int main(int argc, char** argv) {
    hold_standard_descriptors();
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
