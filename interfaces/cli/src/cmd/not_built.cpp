/*
 * Builds the errors for commands absent from this build; command_not_built wraps a word in the
 * standard phrase.
 */
#include "cmd/not_built.hpp"

namespace zovane::cli::cmd {

platform::Error not_built(std::string_view what) {
    return platform::Error::format("{} is not available in this build", what);
}

platform::Error command_not_built(std::string_view word) {
    return not_built(fmt::format("the `{}` command", word));
}

}  // namespace zovane::cli::cmd
