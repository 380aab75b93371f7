#pragma once
// Runs a program as a child process with given words, environment changes and standard input,
// and captures its standard output, standard error and exit status, through the platform's
// process runner.
#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace zovane::test {

struct RunOptions {
    std::vector<std::string> args;  // without the program name
    // Changes to the inherited environment: a value sets the variable, nothing removes it.
    std::map<std::string, std::optional<std::string>> env;
    bool clear_env = false;  // start from an empty environment instead of this process's
    // Written to the child's standard input, which is then closed; nothing gives /dev/null.
    std::optional<std::string> stdin_text;
    std::optional<std::filesystem::path> cwd;
    // A safety net against a hung child: the whole process group is killed after it.
    std::chrono::milliseconds timeout{std::chrono::seconds(60)};
};

struct RunResult {
    int exit_code = -1;   // -1 when the child did not exit normally
    int term_signal = 0;  // the signal that ended it, if one did
    bool timed_out = false;
    std::string out;
    std::string err;
};

RunResult run_process(const std::filesystem::path& program, const RunOptions& options);

// Environment changes that keep a run of the program on this machine: `home` as HOME, no model
// or key from the caller's environment, every outside address sent through `proxy` (by default
// a local port nobody listens on) and the default MCP server at a dead local address.
std::map<std::string, std::optional<std::string>> offline_env(const std::filesystem::path& home,
                                                               const std::string& proxy = "http://127.0.0.1:9");

// The built zovane binary.
std::filesystem::path zovane_binary();
RunResult run_zovane(const RunOptions& options);
RunResult run_zovane(std::vector<std::string> args);

}  // namespace zovane::test
