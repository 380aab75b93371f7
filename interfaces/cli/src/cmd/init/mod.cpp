/*
 * Runs `init` end to end: initialize_project drafts and then applies, and run supplies the current
 * directory and the mode.
 */
#include "cmd/init/mod.hpp"

#include <system_error>

#include "error.hpp"

namespace zovane::cli::cmd::init {

InitSummary initialize_project(const std::filesystem::path& root, bool deep) {
    return apply_init_draft(root, build_init_draft(root, deep));
}

void run(const std::vector<std::string>& args) {
    std::error_code ec;
    const auto dir = std::filesystem::current_path(ec);
    if (ec) throw platform::Error::format("failed to read the current directory: {}", ec.message());
    // Any other first word, or none, gives plain init.
    const bool deep = !args.empty() && args.front() == "deep";
    initialize_project(dir, deep);
}

}  // namespace zovane::cli::cmd::init
