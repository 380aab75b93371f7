/*
 * Runs a JSON-RPC endpoint: serve() reads messages on the calling thread, answers parse errors,
 * notifications, cancellation and the initialize/shutdown handshake inline, and queues other
 * requests for max_in_flight worker threads. The queue, the running and cancelled id sets, the
 * stopping flag and the first write failure are shared under mutex_, with ready_ waking the
 * workers. Every reply goes through MessageWriter, whose lock keeps concurrent frames whole; a
 * failed write is recorded rather than thrown, so a worker keeps going, and serve() throws it once
 * the workers are joined.
 */
#include "lsp/jsonrpc.hpp"

#include <algorithm>
#include <exception>

#include "error.hpp"
#include "logging.hpp"

namespace zovane::lsp::jsonrpc {

namespace logging = platform::logging;
using platform::Error;
using platform::json::dump;

namespace {

// Ids are matched by their dumped JSON, so the number 1 and the string "1" stay distinct keys.
std::string id_key(const Tree& id) { return dump(id); }

Tree params_of(const Tree& message) {
    const auto it = message.find("params");
    return it == message.end() ? Tree(nullptr) : *it;
}

}  // namespace

Endpoint::Endpoint(int in_fd, int out_fd) : reader_(in_fd), writer_(out_fd) {}

// Covers serve() leaving by an exception: waiting workers are woken and return once the queue is
// empty, so the joins cannot hang.
Endpoint::~Endpoint() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    ready_.notify_all();
    for (auto& w : workers_) w.join();
}

void Endpoint::on_request(std::string method, RequestHandler handler) {
    requests_.insert_or_assign(std::move(method), std::move(handler));
}

void Endpoint::on_notification(std::string method, NotificationHandler handler) {
    notifications_.insert_or_assign(std::move(method), std::move(handler));
}

void Endpoint::send(const Tree& message) {
    try {
        writer_.write(dump(message));
    } catch (const Error& e) {
        std::lock_guard lock(mutex_);
        if (!write_failure_) write_failure_ = e.message();
    }
}

bool Endpoint::notify(std::string_view method, Tree params) {
    Tree message{{"jsonrpc", "2.0"}, {"method", method}, {"params", std::move(params)}};
    try {
        writer_.write(dump(message));
        return true;
    } catch (const Error& e) {
        std::lock_guard lock(mutex_);
        if (!write_failure_) write_failure_ = e.message();
        return false;
    }
}

void Endpoint::respond(const Tree& id, Tree result) {
    send(Tree{{"jsonrpc", "2.0"}, {"id", id}, {"result", std::move(result)}});
}

void Endpoint::respond_error(const Tree& id, int error_code, std::string_view message) {
    send(Tree{{"jsonrpc", "2.0"}, {"id", id}, {"error", {{"code", error_code}, {"message", message}}}});
}

void Endpoint::serve() {
    // Workers start only here, so handlers registered before serve() are read by them without a
    // lock.
    for (std::size_t i = 0; i < max_in_flight; ++i) workers_.emplace_back([this] { worker(); });
    for (;;) {
        auto body = reader_.next();
        if (!body) break;
        Tree message;
        try {
            message = platform::json::parse_tree(*body);
        } catch (const Error& e) {
            respond_error(nullptr, code::parse_error, e.message());
            continue;
        }
        // exit ends the loop at once, whether or not shutdown came first.
        if (message.is_object() && message.contains("method") && message["method"] == "exit") break;
        dispatch(std::move(message));
    }
    {
        // Queued requests are dropped; running ones finish before the workers are joined.
        std::lock_guard lock(mutex_);
        stopping_ = true;
        queue_.clear();
    }
    ready_.notify_all();
    for (auto& w : workers_) w.join();
    workers_.clear();
    std::lock_guard lock(mutex_);
    if (write_failure_) throw Error(*write_failure_);
}

void Endpoint::dispatch(Tree message) {
    if (!message.is_object()) {
        respond_error(nullptr, code::invalid_request, "expected a request object");
        return;
    }
    const auto method = message.find("method");
    const auto id = message.find("id");
    if (method == message.end()) return;  // a response: this server sends no requests
    if (!method->is_string()) {
        if (id != message.end()) respond_error(*id, code::invalid_request, "method is not a string");
        return;
    }
    std::string name = method->get<std::string>();
    if (id != message.end()) {
        handle_request(*id, std::move(name), params_of(message));
        return;
    }
    if (name == "$/cancelRequest") {
        const Tree params = params_of(message);
        if (params.is_object() && params.contains("id")) cancel(params["id"]);
        return;
    }
    // Notifications before initialize are dropped unanswered; $/cancelRequest above is honoured at
    // any time.
    if (!initialized_) return;
    const auto handler = notifications_.find(name);
    if (handler == notifications_.end()) return;
    try {
        handler->second(params_of(message));
    } catch (const std::exception& e) {
        logging::warn("LSP notification failed", {logging::log_field("method", name), logging::log_field("error", e.what())});
    }
}

void Endpoint::handle_request(Tree id, std::string method, Tree params) {
    const auto handler = requests_.find(method);
    if (handler == requests_.end()) {
        respond_error(id, code::method_not_found, fmt::format("Method not found: {}", method));
        return;
    }
    // initialize is accepted once; every other method only after it and not after shutdown, which
    // also refuses a second shutdown.
    if (method == "initialize") {
        if (initialized_) {
            respond_error(id, code::invalid_request, "initialize was already received");
            return;
        }
    } else if (!initialized_) {
        respond_error(id, code::server_not_initialized, "server not initialized");
        return;
    } else if (shut_down_) {
        respond_error(id, code::invalid_request, "server is shutting down");
        return;
    }
    // The handshake is answered in order, before anything read after it.
    if (method == "initialize" || method == "shutdown") {
        try {
            respond(id, handler->second(params));
        } catch (const std::exception& e) {
            respond_error(id, code::internal_error, e.what());
            return;
        }
        if (method == "initialize") initialized_ = true;
        if (method == "shutdown") shut_down_ = true;
        return;
    }
    {
        std::lock_guard lock(mutex_);
        queue_.push_back(Job{id_key(id), std::move(id), std::move(method), std::move(params)});
    }
    ready_.notify_one();
}

void Endpoint::cancel(const Tree& id) {
    const std::string key = id_key(id);
    bool answer = false;
    {
        std::lock_guard lock(mutex_);
        // A queued request is removed and answered here; a running one is marked and answered
        // here, and its worker's later result is dropped. An unknown or finished id gets no reply,
        // and a second cancel of the same running id is not answered twice.
        const auto queued = std::find_if(queue_.begin(), queue_.end(), [&](const Job& j) { return j.key == key; });
        if (queued != queue_.end()) {
            queue_.erase(queued);
            answer = true;
        } else if (running_.contains(key) && !cancelled_.contains(key)) {
            cancelled_.insert(key);
            answer = true;
        }
    }
    if (answer) respond_error(id, code::request_cancelled, "request cancelled");
}

void Endpoint::worker() {
    for (;;) {
        Job job;
        {
            std::unique_lock lock(mutex_);
            // After stopping_ a worker still drains the queue: serve() empties it first, so there
            // workers return at once, while the destructor lets them finish what is queued.
            ready_.wait(lock, [&] { return stopping_ || !queue_.empty(); });
            if (queue_.empty()) return;
            job = std::move(queue_.front());
            queue_.pop_front();
            running_.insert(job.key);
        }
        std::optional<Tree> result;
        std::optional<ResponseError> failure;
        try {
            result = requests_.at(job.method)(job.params);
        } catch (const Error& e) {
            failure = ResponseError{code::invalid_params, e.message()};
        } catch (const std::exception& e) {
            failure = ResponseError{code::internal_error, e.what()};
        }
        {
            std::lock_guard lock(mutex_);
            running_.erase(job.key);
            if (cancelled_.erase(job.key) > 0) continue;  // already answered
        }
        if (result)
            respond(job.id, std::move(*result));
        else
            respond_error(job.id, failure->code, failure->message);
    }
}

}  // namespace zovane::lsp::jsonrpc
