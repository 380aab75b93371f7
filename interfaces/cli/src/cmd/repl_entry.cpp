/*
 * Prints the banner to the standard terminal, then runs a REPL session on that terminal.
 */
#include "cmd/repl_entry.hpp"

#include "repl/session.hpp"

namespace zovane::cli::cmd::repl_entry {

void run() {
    repl::Terminal term = repl::standard_terminal();
    term.write("ZoVane REPL\nType '/help' for commands, '/exit' to quit.\n\n");
    repl::ReplSession session(term);
    session.run();
}

}  // namespace zovane::cli::cmd::repl_entry
