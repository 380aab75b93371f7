#pragma once
// The example MCP server "@modelcontextprotocol/server-everything", installed from npm by
// scripts/install-deps.sh under the build folder, run in its Streamable HTTP mode on
// 127.0.0.1 on a free port for as long as the object lives.
#include <optional>
#include <string>
#include <sys/types.h>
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
    void stop();

    pid_t pid_ = -1;
    int port_ = 0;
    int err_fd_ = -1;
    std::thread drain_;
};

}  // namespace zovane::test
