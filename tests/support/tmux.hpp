#pragma once
// A private tmux server (its own socket) holding one session "t", for tests that run the built
// program on a real terminal: keys go in with send-keys, the screen comes back from capture-pane.
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "support/run_binary.hpp"

namespace zovane::test {

// `s` in POSIX single quotes, for the session scripts.
std::string single_quoted(std::string_view s);

// Shell lines for a session script that keep the program on this machine: outside addresses go
// to a local port nobody listens on, the default MCP server to a dead local address, and no
// model, key or log filter comes from the caller.
extern const char* const offline_shell_env;

class TmuxServer {
public:
    // The server's socket lives at `socket`; nothing starts until `start`.
    explicit TmuxServer(std::filesystem::path socket);
    ~TmuxServer();
    TmuxServer(const TmuxServer&) = delete;
    TmuxServer& operator=(const TmuxServer&) = delete;

    // False when tmux is not installed (the caller skips).
    bool available() const { return !program_.empty(); }

    RunResult run(std::vector<std::string> words) const;
    // Runs `script` in session "t" on a terminal of `cols` x `rows`.
    RunResult start(const std::filesystem::path& script, int cols, int rows);
    // capture-pane -p with `options` (such as "-J") of session "t".
    std::string capture(std::vector<std::string> options = {}) const;
    void send_text(const std::string& text) const;
    void send_keys(std::vector<std::string> names) const;

    // Reads the screen with `read` until `ok` holds (a bounded wait on content, not a measurement);
    // on time-out adds a failure naming `what` and returns the last screen.
    static std::string wait_until(const std::function<std::string()>& read,
                                  const std::function<bool(const std::string&)>& ok, const std::string& what);

private:
    std::filesystem::path program_;
    std::filesystem::path socket_;
    bool started_ = false;
};

}  // namespace zovane::test
