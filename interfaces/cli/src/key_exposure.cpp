/*
 * Asks git whether one workspace path is ignored, with a 10-second limit, and warns only on a
 * definite "not ignored" answer. A time-out, any other exit code, or a git that cannot be started
 * all give no warning.
 */
#include "key_exposure.hpp"

#include <chrono>
#include <exception>

#include <fmt/format.h>

#include "process.hpp"

namespace zovane::cli {

namespace process = platform::process;

std::optional<std::string> unignored_key_warning(const std::filesystem::path& workspace,
                                                 const std::filesystem::path& relative) {
    process::Options options;
    options.timeout = std::chrono::seconds(10);
    options.out.max_bytes = 4096;
    options.err.max_bytes = 4096;
    try {
        // 0: ignored; 1: not ignored (tracked files included); 128: no repository or an error.
        const process::Result r = process::run(
            {.program = "git", .args = {"check-ignore", "-q", "--", relative.string()}, .cwd = workspace}, options);
        // Exit code 1 is the only answer that warns; 0 (ignored) and 128 (no repository or error)
        // both stay silent.
        if (r.timed_out || r.exit_code != 1) return std::nullopt;
    } catch (const std::exception&) {
        return std::nullopt;  // no git: nothing to warn about
    }
    return fmt::format("warning: {} holds an API key and git does not ignore it", relative.string());
}

}  // namespace zovane::cli
