#pragma once
// The top-level command function: logging, the command line, and the one command it names.
#include <string>
#include <vector>

#include "cmd/arg_parser.hpp"

namespace zovane::cli::cmd {

// The process's argument words without the program name. Words that are not valid UTF-8 get
// U+FFFD in place of their bad bytes, so that everything after this sees UTF-8 only.
std::vector<std::string> collect_args(int argc, const char* const* argv);

// Sets up logging, parses the words and runs their command. A failure is thrown as
// platform::Error for the process entry to print.
void run(std::vector<std::string> words);

// Runs exactly the command `options` names.
void dispatch(CliOptions options);

}  // namespace zovane::cli::cmd
