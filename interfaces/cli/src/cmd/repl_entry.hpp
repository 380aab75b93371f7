#pragma once
// The `repl` command: the banner, then a line-mode session on standard input and output.
namespace zovane::cli::cmd::repl_entry {

void run();

}  // namespace zovane::cli::cmd::repl_entry
