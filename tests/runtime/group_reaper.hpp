#pragma once
// For tests that must see a killed process group end: children orphaned below the test come to
// it (a subreaper) for as long as the object lives.
#include <sys/prctl.h>
#include <sys/wait.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <thread>

#include <gtest/gtest.h>

namespace zovane::test {

class ScopedSubreaper {
public:
    ScopedSubreaper() { EXPECT_EQ(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0); }
    ~ScopedSubreaper() { ::prctl(PR_SET_CHILD_SUBREAPER, 0); }
    ScopedSubreaper(const ScopedSubreaper&) = delete;
    ScopedSubreaper& operator=(const ScopedSubreaper&) = delete;

    // Reaps what of the group was orphaned to us; true once nothing of it is left. A killed
    // process takes a moment to die, so this waits a little (a bound, not a speed test).
    static bool group_gone(int pgid) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (std::chrono::steady_clock::now() < until) {
            while (::waitpid(-pgid, nullptr, WNOHANG) > 0) {
            }
            if (::kill(-pgid, 0) != 0 && errno == ESRCH) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }
};

}  // namespace zovane::test
