#pragma once
#include <string_view>

#include "error.hpp"

namespace zovane::cli::cmd {

// The error of a command whose body this build does not have yet: "{what} is not available in
// this build", `what` naming the command ("the `status` command").
platform::Error not_built(std::string_view what);
// The same for a command word: "the `{word}` command is not available in this build".
platform::Error command_not_built(std::string_view word);

}  // namespace zovane::cli::cmd
