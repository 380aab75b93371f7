#pragma once
// JSON-RPC 2.0 over the base protocol for the language server: requests run on up to four worker
// threads, notifications in arrival order on the reading thread; "$/cancelRequest", "exit" and
// the initialize/shutdown states are handled here.
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "json/tree.hpp"
#include "lsp/framing.hpp"

namespace zovane::lsp::jsonrpc {

using platform::json::Tree;

namespace code {
inline constexpr int parse_error = -32700;
inline constexpr int invalid_request = -32600;
inline constexpr int method_not_found = -32601;
inline constexpr int invalid_params = -32602;
inline constexpr int internal_error = -32603;
inline constexpr int server_not_initialized = -32002;
inline constexpr int request_cancelled = -32800;
}  // namespace code

// A handler's failure as the client sees it.
struct ResponseError {
    int code;
    std::string message;
};

// Handlers take the request's params (null when absent). A request handler's platform::Error
// is answered as invalid params, any other exception as an internal error.
using RequestHandler = std::function<Tree(const Tree& params)>;
using NotificationHandler = std::function<void(const Tree& params)>;

class Endpoint {
public:
    static constexpr std::size_t max_in_flight = 4;

    Endpoint(int in_fd, int out_fd);
    ~Endpoint();
    Endpoint(const Endpoint&) = delete;
    Endpoint& operator=(const Endpoint&) = delete;

    // Register before serve().
    void on_request(std::string method, RequestHandler handler);
    void on_notification(std::string method, NotificationHandler handler);

    // Sends a notification to the client; false when it could not be written.
    bool notify(std::string_view method, Tree params);

    // Reads and dispatches until the input ends or "exit" arrives, then waits for the running
    // handlers. Throws the first read or write failure.
    void serve();

private:
    struct Job {
        std::string key;  // the id's compact text
        Tree id;
        std::string method;
        Tree params;
    };

    void dispatch(Tree message);
    void handle_request(Tree id, std::string method, Tree params);
    void cancel(const Tree& id);
    void worker();
    void send(const Tree& message);
    void respond(const Tree& id, Tree result);
    void respond_error(const Tree& id, int code, std::string_view message);

    framing::MessageReader reader_;
    framing::MessageWriter writer_;
    std::map<std::string, RequestHandler, std::less<>> requests_;
    std::map<std::string, NotificationHandler, std::less<>> notifications_;

    std::mutex mutex_;
    std::condition_variable ready_;
    std::deque<Job> queue_;
    std::set<std::string> running_;    // ids of requests a worker has taken
    std::set<std::string> cancelled_;  // running ones already answered as cancelled
    bool stopping_ = false;
    std::optional<std::string> write_failure_;
    bool initialized_ = false;
    bool shut_down_ = false;
    std::vector<std::thread> workers_;
};

}  // namespace zovane::lsp::jsonrpc
