/*
 * Drives a private tmux server through its command line. Each command goes through run, which
 * points tmux at this object's socket and waits up to twenty seconds. start opens session "t", and
 * the capture and send helpers all target that session, so start must come first. wait_until polls
 * a screen reader until a predicate holds, and the destructor kills the server only after start
 * was called.
 */
#include "support/tmux.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace zovane::test {

std::string single_quoted(std::string_view s) {
    std::string out = "'";
    // Each quote closes the string, adds an escaped quote and reopens it: it's becomes 'it'\''s'.
    for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

const char* const offline_shell_env =
    "export http_proxy=http://127.0.0.1:9 https_proxy=http://127.0.0.1:9 "
    "HTTPS_PROXY=http://127.0.0.1:9 no_proxy=127.0.0.1 NO_PROXY=127.0.0.1\n"
    "export ZOVANE_DEFAULT_MCP_URL=http://127.0.0.1:9/mcp\n"
    "unset ZOVANE_MODEL DEFAULT_MODEL OPENAI_API_KEY DEEPSEEK_API_KEY SPDLOG_LEVEL ALL_PROXY all_proxy\n";

TmuxServer::TmuxServer(std::filesystem::path socket) : socket_(std::move(socket)) {
    // The first directory holding tmux wins; with none, program_ stays empty and available() is
    // false.
    for (const char* dir : {"/usr/bin", "/usr/local/bin", "/bin"})
        if (std::filesystem::exists(std::filesystem::path(dir) / "tmux")) {
            program_ = std::filesystem::path(dir) / "tmux";
            break;
        }
}

TmuxServer::~TmuxServer() {
    // Only after start, so an unused object touches no server.
    if (started_) run({"kill-server"});
}

RunResult TmuxServer::run(std::vector<std::string> words) const {
    // Putting -S first sends every command to this object's server, not the user's.
    words.insert(words.begin(), {"-S", socket_.string()});
    return run_process(program_, {.args = std::move(words), .timeout = std::chrono::seconds(20)});
}

RunResult TmuxServer::start(const std::filesystem::path& script, int cols, int rows) {
    // Set before running, so even a failed start still gets kill-server.
    started_ = true;
    return run({"new-session", "-d", "-s", "t", "-x", std::to_string(cols), "-y", std::to_string(rows),
                script.string()});
}

std::string TmuxServer::capture(std::vector<std::string> options) const {
    options.insert(options.begin(), {"capture-pane", "-p"});
    // The target goes last, after any caller options.
    options.insert(options.end(), {"-t", "t"});
    return run(std::move(options)).out;
}

// -l types the text literally instead of reading words as key names.
void TmuxServer::send_text(const std::string& text) const { run({"send-keys", "-t", "t", "-l", text}); }

void TmuxServer::send_keys(std::vector<std::string> names) const {
    names.insert(names.begin(), {"send-keys", "-t", "t"});
    run(std::move(names));
}

std::string TmuxServer::wait_until(const std::function<std::string()>& read,
                                   const std::function<bool(const std::string&)>& ok, const std::string& what) {
    std::string s;
    // 600 tries with 50 ms pauses: about thirty seconds plus the reads.
    for (int i = 0; i < 600; ++i) {
        s = read();
        if (ok(s)) return s;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ADD_FAILURE() << "never saw " << what << " in:\n" << s;
    return s;
}

}  // namespace zovane::test
