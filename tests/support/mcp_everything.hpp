#pragma once
// The example MCP server "@modelcontextprotocol/server-everything", installed from npm by
// scripts/install-deps.sh under the build folder, run in its Streamable HTTP mode on
// 127.0.0.1 on a free port for as long as the object lives.
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

namespace zovane::test {

class EverythingServer {
public:
    // Why the server cannot run on this machine (node or npm missing), or nothing.
    static std::optional<std::string> unavailable();

    // Starts the server and waits until it listens; throws when it cannot (not installed, the
    // process failed to start or ended early).
    EverythingServer();
    ~EverythingServer();
    EverythingServer(const EverythingServer&) = delete;
    EverythingServer& operator=(const EverythingServer&) = delete;

    // "http://127.0.0.1:{port}/mcp"
    std::string url() const;

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    int port_ = 0;
    bool ended_ = false;
    std::string failure_;
    // Runs the server until it is stopped; declared last so that it stops first.
    std::jthread runner_;
};

}  // namespace zovane::test
