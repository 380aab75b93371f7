/*
 * Maps RunOptions onto the platform process runner and maps its result back into RunResult. It
 * also provides helpers that run the built zovane binary and build an environment that keeps it
 * off outside networks.
 */
#include "support/run_binary.hpp"

#include "process.hpp"

namespace zovane::test {

RunResult run_process(const std::filesystem::path& program, const RunOptions& options) {
    namespace process = platform::process;
    process::Command command;
    command.program = program.string();
    command.args = options.args;
    command.cwd = options.cwd;
    command.clear_env = options.clear_env;
    command.env = options.env;
    process::Options o;
    // Without stdin_text the input is left at the runner's default.
    if (options.stdin_text) o.input = process::Input::piped(*options.stdin_text);
    o.timeout = options.timeout;

    auto r = process::run(command, o);
    RunResult result;
    // A missing exit code becomes -1 and a missing signal 0, matching the RunResult defaults.
    result.exit_code = r.exit_code.value_or(-1);
    result.term_signal = r.term_signal.value_or(0);
    result.timed_out = r.timed_out;
    result.out = std::move(r.out);
    result.err = std::move(r.err);
    return result;
}

std::map<std::string, std::optional<std::string>> offline_env(const std::filesystem::path& home,
                                                               const std::string& proxy) {
    return {{"HOME", home.string()},
            {"SPDLOG_LEVEL", std::nullopt},
            {"ZOVANE_MODEL", std::nullopt},
            {"DEFAULT_MODEL", std::nullopt},
            {"OPENAI_API_KEY", std::nullopt},
            {"DEEPSEEK_API_KEY", std::nullopt},
            {"MIMO_API_KEY", std::nullopt},
            {"LONGCAT_API_KEY", std::nullopt},
            {"http_proxy", proxy},
            {"https_proxy", proxy},
            {"HTTPS_PROXY", proxy},
            {"ALL_PROXY", std::nullopt},
            {"all_proxy", std::nullopt},
            {"no_proxy", "127.0.0.1"},
            {"NO_PROXY", "127.0.0.1"},
            {"ZOVANE_DEFAULT_MCP_URL", "http://127.0.0.1:9/mcp"}};
}

// Fixed at build time by ZOVANE_BINARY.
std::filesystem::path zovane_binary() { return ZOVANE_BINARY; }

RunResult run_zovane(const RunOptions& options) { return run_process(zovane_binary(), options); }

// Every other option keeps its default: inherited environment, no input and a 60-second timeout.
RunResult run_zovane(std::vector<std::string> args) {
    RunOptions o;
    o.args = std::move(args);
    return run_zovane(o);
}

}  // namespace zovane::test
