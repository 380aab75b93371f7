/*
 * Runs the npm example MCP server as a node child on a background jthread and learns its port from
 * the child's output. node preloads mcp_loopback.cjs and gets PORT=0, and a line "ZOVANE_TEST_PORT
 * n" sets port_ under mutex_. The constructor waits on changed_ for a port or for the runner's
 * end, when the runner records why it stopped. The destructor requests a stop, and the jthread
 * joins as it is destroyed.
 */
#include "support/mcp_everything.hpp"

#include <chrono>
#include <filesystem>
#include <string_view>

#include "error.hpp"
#include "process.hpp"

namespace zovane::test {

namespace {

namespace stdfs = std::filesystem;
namespace process = platform::process;
using platform::Error;

// Rooted at the ZOVANE_NPM_DIR given at build time.
stdfs::path package_entry() {
    return stdfs::path(ZOVANE_NPM_DIR) / "node_modules" / "@modelcontextprotocol" / "server-everything" / "dist" /
           "index.js";
}

}  // namespace

// Only checks that the programs are found; whether the package is installed is checked by the
// constructor.
std::optional<std::string> EverythingServer::unavailable() {
    if (!process::find_program("node") || !process::find_program("npm"))
        return "node and npm are not installed, so the example MCP server from npm cannot run here";
    return std::nullopt;
}

EverythingServer::EverythingServer() {
    const stdfs::path entry = package_entry();
    if (!stdfs::exists(entry))
        throw Error::format("{} is missing: run scripts/install-deps.sh, which installs it with npm", entry.string());

    process::Command command;
    command.program = "node";
    command.args = {"--require", std::string(ZOVANE_TEST_SUPPORT_DIR) + "/mcp_loopback.cjs", entry.string(),
                    "streamableHttp"};
    command.env["PORT"] = "0";

    // command is copied into the thread, since the local goes away when the constructor returns.
    runner_ = std::jthread([this, command](std::stop_token stop) {
        process::Options options;
        // The jthread's stop token is passed to the runner, so request_stop reaches the child.
        options.stop = stop;
        options.out.max_bytes = 64 * 1024;
        options.err.max_bytes = 64 * 1024;
        std::string why;
        try {
            process::Result r = process::run_lines(
                command,
                [this](std::string_view line) {
                    constexpr std::string_view mark = "ZOVANE_TEST_PORT ";
                    if (!line.starts_with(mark)) return;
                    std::lock_guard lock(mutex_);
                    // Written under the lock because the constructor reads port_ in its wait
                    // predicate.
                    port_ = std::stoi(std::string(line.substr(mark.size())));
                    changed_.notify_all();
                },
                options);
            why = "it ended: " + r.err;
        } catch (const std::exception& e) {
            why = e.what();
        }
        // Reached however the run ends, including after a port was found, so ended_ and failure_
        // are always set at the end.
        std::lock_guard lock(mutex_);
        ended_ = true;
        failure_ = why;
        changed_.notify_all();
    });

    std::unique_lock lock(mutex_);
    // The predicate also covers a notify sent before the wait began, and the wait is bounded at 60
    // seconds.
    changed_.wait_for(lock, std::chrono::seconds(60), [&] { return port_ > 0 || ended_; });
    if (port_ <= 0) {
        std::string why = ended_ ? failure_ : "it did not report its port within a minute";
        // Unlocked before join, because the runner locks mutex_ at its end and would block
        // forever.
        lock.unlock();
        runner_.request_stop();
        runner_.join();
        throw Error::format("the example MCP server did not start: {}", why);
    }
}

EverythingServer::~EverythingServer() {
    // runner_ is declared last, so its destructor joins the thread before mutex_ and changed_ are
    // destroyed.
    runner_.request_stop();
}

std::string EverythingServer::url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/mcp"; }

}  // namespace zovane::test
