#pragma once
// Small commands over records other parts of the program keep: model profiles, the working
// tree's diff, the mistake book and the built-in hook. `profile`, `mistakes` and `hooks` print
// line by line as they go (to `out`); `diff` renders one text, shown by the REPL and the
// terminal UI too.
#include <filesystem>
#include <iosfwd>
#include <string>
#include <vector>

namespace zovane::cli::cmd::records {

// `profile [ls|list|use <name>|show]` on <root>/.zovane/profile.json. A store error, or no
// profile for the current name, is a FailureReport holding its line.
void print_profile(const std::filesystem::path& root, const std::vector<std::string>& words, std::ostream& out);
// The `git.diff` tool's summary ("--cached"/"cached" anywhere compares the index). A tool that
// cannot run is thrown; a tool run that fails is the "状态: failed" view.
std::string render_diff(const std::vector<std::string>& words);
// `mistakes [list|show <index>]` on <root>/.zovane/mistakes.json; a book that does not read is
// thrown after the lines already printed; a bad or missing index is a FailureReport.
void print_mistakes(const std::filesystem::path& root, const std::vector<std::string>& words, std::ostream& out);
// The fixed description of the built-in lifecycle hook.
void print_hooks(std::ostream& out);

// Command-line entries, for the current directory on standard output.
void run_profile(const std::vector<std::string>& words);
void run_diff(const std::vector<std::string>& words);
void run_mistakes(const std::vector<std::string>& words);
void run_hooks();

}  // namespace zovane::cli::cmd::records
