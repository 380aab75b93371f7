#include "support/mcp_everything.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string_view>
#include <vector>

#include "error.hpp"

extern char** environ;

namespace zovane::test {

namespace {

namespace stdfs = std::filesystem;
using platform::Error;

std::optional<stdfs::path> on_path(std::string_view program) {
    const char* path = std::getenv("PATH");
    if (!path) return std::nullopt;
    std::string_view rest(path);
    while (true) {
        std::size_t colon = rest.find(':');
        std::string_view dir = rest.substr(0, colon);
        if (!dir.empty()) {
            stdfs::path candidate = stdfs::path(dir) / program;
            if (::access(candidate.c_str(), X_OK) == 0) return candidate;
        }
        if (colon == std::string_view::npos) break;
        rest.remove_prefix(colon + 1);
    }
    return std::nullopt;
}

stdfs::path package_entry() {
    return stdfs::path(ZOVANE_NPM_DIR) / "node_modules" / "@modelcontextprotocol" / "server-everything" / "dist" /
           "index.js";
}

}  // namespace

std::optional<std::string> EverythingServer::unavailable() {
    if (!on_path("node") || !on_path("npm"))
        return "node and npm are not installed, so the example MCP server from npm cannot run here";
    return std::nullopt;
}

EverythingServer::EverythingServer() {
    const stdfs::path entry = package_entry();
    if (!stdfs::exists(entry))
        throw Error::format("{} is missing: run scripts/install-deps.sh, which installs it with npm", entry.string());
    auto node = on_path("node");
    if (!node) throw Error("node is not installed");

    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) throw Error::format("pipe: {}", std::strerror(errno));
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 2);
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attr, 0);

    const std::string preload = std::string(ZOVANE_TEST_SUPPORT_DIR) + "/mcp_loopback.cjs";
    std::vector<std::string> args = {node->string(), "--require", preload, entry.string(), "streamableHttp"};
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e)
        if (!std::string_view(*e).starts_with("PORT=")) env.emplace_back(*e);
    env.emplace_back("PORT=0");
    std::vector<char*> argv, envp;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);

    int rc = posix_spawn(&pid_, node->c_str(), &actions, &attr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    ::close(fds[1]);
    if (rc != 0) {
        ::close(fds[0]);
        pid_ = -1;
        throw Error::format("could not start node: {}", std::strerror(rc));
    }
    err_fd_ = fds[0];

    // Read standard error until the preload reports the port.
    std::string seen;
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (port_ == 0) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(give_up - std::chrono::steady_clock::now());
        if (left.count() <= 0) break;
        pollfd p{err_fd_, POLLIN, 0};
        if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) break;
        char buf[4096];
        ssize_t n = ::read(err_fd_, buf, sizeof buf);
        if (n <= 0) break;
        seen.append(buf, static_cast<std::size_t>(n));
        constexpr std::string_view mark = "ZOVANE_TEST_PORT ";
        if (auto at = seen.find(mark); at != std::string::npos && seen.find('\n', at) != std::string::npos)
            port_ = std::atoi(seen.c_str() + at + mark.size());
    }
    if (port_ <= 0) {
        stop();
        throw Error::format("the example MCP server did not start; it wrote: {}", seen);
    }
    // Keep its standard error drained so that it never blocks on a full pipe.
    drain_ = std::thread([fd = err_fd_] {
        char buf[4096];
        while (::read(fd, buf, sizeof buf) > 0) {
        }
    });
}

EverythingServer::~EverythingServer() { stop(); }

void EverythingServer::stop() {
    if (pid_ > 0) {
        ::kill(-pid_, SIGKILL);
        int status = 0;
        while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
        }
        pid_ = -1;
    }
    if (drain_.joinable()) drain_.join();
    if (err_fd_ >= 0) ::close(err_fd_);
    err_fd_ = -1;
}

std::string EverythingServer::url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/mcp"; }

}  // namespace zovane::test
