#pragma once
// The `checkpoint` command: lists, shows and deletes the run checkpoints under
// .zovane/checkpoints, and prints the command line that runs a checkpoint's task again. Prints
// line by line as it goes.
#include <filesystem>
#include <iosfwd>
#include <string>
#include <string_view>
#include <vector>

namespace zovane::cli::cmd::checkpoint {

// `checkpoint [list|show <file>|restore <file>|clean]` for the workspace `root`. List, load and
// delete failures are thrown after the lines already printed.
void print_checkpoint(const std::filesystem::path& root, const std::vector<std::string>& words, std::ostream& out);
// The text as a POSIX shell reads it back unchanged: in single quotes, each ' written as '\''.
std::string shell_quote(std::string_view text);
void run(const std::vector<std::string>& words);

}  // namespace zovane::cli::cmd::checkpoint
