#pragma once
// A stand-in for the task run's child: a shell script that logs its arguments and prints what
// the test scripted.
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace zovane::test {

namespace stdfs = std::filesystem;

// Writes an executable script at `path` running `body` under /bin/sh, after logging its
// arguments to "$ARGV_LOG" when that is set: each argument followed by a NUL byte, then a
// record separator (0x1E) after the run.
inline stdfs::path write_child_script(const stdfs::path& path, const std::string& body) {
    std::ofstream f(path, std::ios::binary);
    f << "#!/bin/sh\n"
         "if [ -n \"$ARGV_LOG\" ]; then for a in \"$@\"; do printf '%s\\0' \"$a\" >> \"$ARGV_LOG\"; done; "
         "printf '\\036' >> \"$ARGV_LOG\"; fi\n"
      << body << "\n";
    f.close();
    stdfs::permissions(path, stdfs::perms::owner_all | stdfs::perms::group_read | stdfs::perms::group_exec);
    return path;
}

// The runs logged at `log`, each the list of its arguments.
inline std::vector<std::vector<std::string>> logged_runs(const stdfs::path& log) {
    std::ifstream f(log, std::ios::binary);
    const std::string all((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    std::vector<std::vector<std::string>> runs(1);
    std::string arg;
    for (std::size_t i = 0; i < all.size(); ++i) {
        if (all[i] == '\0') {
            runs.back().push_back(std::move(arg));
            arg.clear();
        } else if (all[i] == '\036') {
            runs.emplace_back();
        } else {
            arg += all[i];
        }
    }
    runs.pop_back();
    return runs;
}

// Calls `step` until `done` holds or a generous deadline passes; true when it held.
inline bool wait_until(const std::function<bool()>& done, const std::function<void()>& step = [] {},
                       std::chrono::seconds deadline = std::chrono::seconds(30)) {
    const auto until = std::chrono::steady_clock::now() + deadline;
    while (std::chrono::steady_clock::now() < until) {
        step();
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    step();
    return done();
}

}  // namespace zovane::test
