/*
 * Runs an httplib server on a loopback port in its own thread and answers each request from a
 * per-path queue of scripted replies, a per-path handler or built-in defaults, logging every
 * request first. Head steps of a Reply run before the status line goes out; body steps feed a
 * content provider that sends one write per call and runs pauses, gate waits, stalls and
 * disconnects between them. Script state and the log share one mutex, and stop() raises a flag
 * that ends every waiting step before the listener stops. The sse helpers build the chunk frames
 * that scripts send.
 */
#include "support/fake_chat_server.hpp"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <stdexcept>
#include <thread>

#include <fmt/format.h>
#include <httplib.h>

#include "json/tree.hpp"
#include "support/self_signed.hpp"

namespace zovane::test {

namespace {

using platform::json::Tree;

// Compares ASCII letters case-insensitively; bytes outside A to Z must match exactly, so non-ASCII
// names are compared as raw bytes.
bool iequals(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](unsigned char x, unsigned char y) {
               auto lower = [](unsigned char c) { return c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c; };
               return lower(x) == lower(y);
           });
}

std::string dump(const Tree& t) { return platform::json::dump(t); }

// Wraps choices in the fixed envelope of a streamed chunk; id, model and created are the same
// constants in every frame.
Tree chunk_with(Tree choices) {
    Tree t = Tree::object();
    t["id"] = "chatcmpl-fake";
    t["object"] = "chat.completion.chunk";
    t["created"] = 0;
    t["model"] = "fake-model";
    t["choices"] = std::move(choices);
    return t;
}

// The default nullptr makes finish_reason a JSON null, which is what every content, reasoning or
// tool-call frame carries; only finish() passes a string.
std::string delta_frame(Tree delta, Tree finish_reason = nullptr) {
    Tree choice = Tree::object();
    choice["index"] = 0;
    choice["delta"] = std::move(delta);
    choice["finish_reason"] = std::move(finish_reason);
    return sse::frame(dump(chunk_with(Tree::array({std::move(choice)}))));
}

Tree usage_tree(const Usage& u) {
    Tree t = Tree::object();
    t["prompt_tokens"] = u.prompt_tokens;
    t["completion_tokens"] = u.completion_tokens;
    t["total_tokens"] = u.total_tokens;
    return t;
}

// Headers httplib adds to a request itself.
bool is_pseudo_header(std::string_view name) {
    return name == "REMOTE_ADDR" || name == "REMOTE_PORT" || name == "LOCAL_ADDR" || name == "LOCAL_PORT";
}

}  // namespace

// ---- Gate ----

struct Gate::State {
    mutable std::mutex mutex;
    std::condition_variable cv;
    bool open = false;
};

// Copies of a Gate, such as the one stored in a Step, share this State, so opening the test's copy
// releases the server's wait.
Gate::Gate() : state(std::make_shared<State>()) {}

void Gate::open() {
    {
        std::lock_guard lock(state->mutex);
        state->open = true;
    }
    state->cv.notify_all();
}

bool Gate::is_open() const {
    std::lock_guard lock(state->mutex);
    return state->open;
}

// ---- RecordedRequest ----

std::optional<std::string> RecordedRequest::header(std::string_view name) const {
    // Returns the value of the first match in header order; later duplicates are seen only through
    // header_count.
    for (const auto& [k, v] : headers)
        if (iequals(k, name)) return v;
    return std::nullopt;
}

std::size_t RecordedRequest::header_count(std::string_view name) const {
    return static_cast<std::size_t>(
        std::count_if(headers.begin(), headers.end(), [&](const auto& h) { return iequals(h.first, name); }));
}

// ---- Reply ----

using Reply = FakeChatServer::Reply;
using Step = FakeChatServer::Step;

Reply Reply::json(int status, std::string body) {
    Reply r;
    r.status = status;
    r.content_type = "application/json";
    r.write(std::move(body));
    return r;
}

Reply Reply::text(int status, std::string body, std::string content_type) {
    Reply r;
    r.status = status;
    r.content_type = std::move(content_type);
    r.write(std::move(body));
    return r;
}

Reply Reply::error(int status, std::string_view message, std::string_view type) {
    Tree error = Tree::object();
    error["message"] = std::string(message);
    error["type"] = std::string(type);
    error["code"] = nullptr;
    Tree body = Tree::object();
    body["error"] = std::move(error);
    return json(status, dump(body));
}

Reply Reply::completion(std::string_view content, std::optional<Usage> usage) {
    Tree message = Tree::object();
    message["role"] = "assistant";
    message["content"] = std::string(content);
    Tree choice = Tree::object();
    choice["index"] = 0;
    choice["message"] = std::move(message);
    choice["finish_reason"] = "stop";
    Tree body = Tree::object();
    body["id"] = "chatcmpl-fake";
    body["object"] = "chat.completion";
    body["created"] = 0;
    body["model"] = "fake-model";
    body["choices"] = Tree::array({std::move(choice)});
    if (usage) body["usage"] = usage_tree(*usage);
    return json(200, dump(body));
}

Reply Reply::sse(std::vector<std::string> chunks) {
    return stream(200, "text/event-stream", std::move(chunks));
}

Reply Reply::stream(int status, std::string content_type, std::vector<std::string> chunks) {
    Reply r;
    r.status = status;
    r.content_type = std::move(content_type);
    r.chunked = true;
    // Each chunk becomes its own Write step, so each reaches the socket in a separate provider
    // call.
    for (auto& c : chunks) r.write(std::move(c));
    return r;
}

// With no body steps and chunked false, serve answers with an empty body and just the Location
// header.
Reply Reply::redirect(int status, std::string location) {
    Reply r;
    r.status = status;
    r.content_type = "text/plain";
    r.header("Location", std::move(location));
    return r;
}

Reply& Reply::header(std::string name, std::string value) {
    headers.emplace_back(std::move(name), std::move(value));
    return *this;
}

Reply& Reply::write(std::string bytes) {
    Step s;
    s.kind = Step::Kind::Write;
    s.bytes = std::move(bytes);
    steps.push_back(std::move(s));
    return *this;
}

Reply& Reply::drip(std::string_view bytes, std::size_t piece, milliseconds gap) {
    // A zero piece is raised to 1 so the loop advances. For "abcde" with piece 2: write "ab",
    // pause, "cd", pause, "e"; no pause before the first piece or after the last.
    piece = std::max<std::size_t>(piece, 1);
    for (std::size_t at = 0; at < bytes.size(); at += piece) {
        if (at > 0) pause(gap);
        write(std::string(bytes.substr(at, piece)));
    }
    return *this;
}

// Rebuilds the step list; Pause, Wait, Stall and Disconnect steps and writes already no longer
// than piece keep their place. A 5-byte write with piece 2 becomes writes of 2, 2 and 1 bytes.
Reply& Reply::split(std::size_t piece) {
    piece = std::max<std::size_t>(piece, 1);
    std::vector<Step> out;
    for (Step& s : steps) {
        if (s.kind != Step::Kind::Write || s.bytes.size() <= piece) {
            out.push_back(std::move(s));
            continue;
        }
        for (std::size_t at = 0; at < s.bytes.size(); at += piece) {
            Step part;
            part.bytes = s.bytes.substr(at, piece);
            out.push_back(std::move(part));
        }
    }
    steps = std::move(out);
    return *this;
}

Reply& Reply::pause(milliseconds duration) {
    Step s;
    s.kind = Step::Kind::Pause;
    s.pause = duration;
    steps.push_back(std::move(s));
    return *this;
}

Reply& Reply::wait(const Gate& gate) {
    Step s;
    s.kind = Step::Kind::Wait;
    s.gate = gate;
    steps.push_back(std::move(s));
    return *this;
}

Reply& Reply::stall() {
    Step s;
    s.kind = Step::Kind::Stall;
    steps.push_back(std::move(s));
    return *this;
}

Reply& Reply::disconnect() {
    Step s;
    s.kind = Step::Kind::Disconnect;
    steps.push_back(std::move(s));
    return *this;
}

Reply& Reply::delay_head(milliseconds duration) {
    Step s;
    s.kind = Step::Kind::Pause;
    s.pause = duration;
    head_steps.push_back(std::move(s));
    return *this;
}

Reply& Reply::wait_head(const Gate& gate) {
    Step s;
    s.kind = Step::Kind::Wait;
    s.gate = gate;
    head_steps.push_back(std::move(s));
    return *this;
}

Reply& Reply::stall_head() {
    Step s;
    s.kind = Step::Kind::Stall;
    head_steps.push_back(std::move(s));
    return *this;
}

// ---- server ----

struct FakeChatServer::Impl {
    Options options;
    std::unique_ptr<httplib::Server> server;
    std::thread thread;
    int port = 0;

    mutable std::mutex mutex;
    std::condition_variable stopping_cv;
    std::atomic<bool> stopping{false};
    // Keyed by the decoded request path only, so a queued reply answers whatever method reaches
    // that path first.
    std::map<std::string, std::deque<Reply>> queues;
    std::map<std::string, Handler> handlers;
    std::vector<std::string> models;
    // Every request in arrival order, appended before its reply is chosen.
    std::vector<RecordedRequest> log;

    std::string chat_path() const { return options.base_path + "/chat/completions"; }

    // Sleeps, but wakes when the server stops; false when it did.
    bool pause_for(milliseconds d) {
        std::unique_lock lock(mutex);
        // wait_for with a predicate returns true when stopping became true, so the negation is
        // true only when the full duration elapsed.
        return !stopping_cv.wait_for(lock, d, [&] { return stopping.load(); });
    }

    void wait_stopped() {
        std::unique_lock lock(mutex);
        stopping_cv.wait(lock, [&] { return stopping.load(); });
    }

    // A gate has its own lock; look at the stop flag between short waits on it.
    bool wait_gate(const Gate& gate) {
        // The server mutex is not held here, so stopping is read as an atomic; the 10 ms timed
        // waits bound how long stop() takes to end this wait.
        std::unique_lock lock(gate.state->mutex);
        while (!gate.state->open) {
            if (stopping) return false;
            gate.state->cv.wait_for(lock, milliseconds(10));
        }
        return true;
    }

    // Runs a step that writes nothing; false when the reply is to end here.
    bool run_quiet(const Step& s) {
        switch (s.kind) {
            case Step::Kind::Pause: return pause_for(s.pause);
            case Step::Kind::Wait: return wait_gate(s.gate);
            // A stall only ends with the server, so the reply always stops after it.
            case Step::Kind::Stall: wait_stopped(); return false;
            case Step::Kind::Disconnect: return false;
            case Step::Kind::Write: return true;
        }
        return false;
    }

    // Precedence: a queued reply for the path, then its handler, then the built-in chat and models
    // answers, then 404.
    Reply pick(const RecordedRequest& req) {
        Handler handler;
        {
            std::lock_guard lock(mutex);
            auto q = queues.find(req.path);
            if (q != queues.end() && !q->second.empty()) {
                Reply r = std::move(q->second.front());
                q->second.pop_front();
                return r;
            }
            auto h = handlers.find(req.path);
            // The handler is copied out and called after the lock is released, so it may call
            // reply_at, handle or requests without deadlocking on this non-recursive mutex.
            if (h != handlers.end()) handler = h->second;
        }
        if (handler) return handler(req);
        // Any method on the chat path lands here once its queue is empty and no handler is set.
        if (req.path == chat_path()) {
            return Reply::error(500, fmt::format("fake chat server: no scripted reply left for {} {}", req.method, req.path),
                                "fake_server_error");
        }
        if (req.method == "GET" && req.path == options.base_path + "/models") {
            Tree data = Tree::array();
            std::lock_guard lock(mutex);
            for (const auto& m : models) {
                Tree model = Tree::object();
                model["id"] = m;
                model["object"] = "model";
                model["created"] = 0;
                model["owned_by"] = "fake";
                data.push_back(std::move(model));
            }
            Tree body = Tree::object();
            body["object"] = "list";
            body["data"] = std::move(data);
            return Reply::json(200, dump(body));
        }
        return Reply::error(404, fmt::format("fake chat server: nothing scripted for {} {}", req.method, req.path),
                            "not_found");
    }

    void serve(const httplib::Request& in, httplib::Response& out) {
        RecordedRequest req;
        req.method = in.method;
        req.path = in.path;
        req.target = in.target;
        // query is cut from the raw target, so it stays percent-encoded, unlike path.
        if (auto q = in.target.find('?'); q != std::string::npos) req.query = in.target.substr(q + 1);
        for (const auto& [k, v] : in.headers)
            if (!is_pseudo_header(k)) req.headers.emplace_back(k, v);
        req.body = in.body;
        req.remote_port = in.remote_port;
        {
            std::lock_guard lock(mutex);
            // Logged before pick, so a request counts even if its reply later stalls.
            log.push_back(req);
        }

        Reply reply = pick(req);
        for (const Step& s : reply.head_steps) {
            if (s.kind == Step::Kind::Write) continue;
            if (!run_quiet(s)) {
                // The server is stopping: end the exchange at once.
                out.status = 503;
                // A provider that returns false on its first call ends the exchange without a
                // body.
                out.set_chunked_content_provider("text/plain", [](std::size_t, httplib::DataSink&) { return false; });
                return;
            }
        }

        out.status = reply.status;
        for (const auto& [k, v] : reply.headers) out.set_header(k, v);
        // A reply with no steps and no chunking gets an empty body; a chunked one falls through to
        // a provider that finishes at once.
        if (reply.steps.empty()) {
            if (!reply.chunked) {
                out.set_content("", reply.content_type);
                return;
            }
        }

        // Shared so every copy of the provider lambda that httplib keeps sees the same steps and
        // the same position between calls.
        auto steps = std::make_shared<std::vector<Step>>(std::move(reply.steps));
        auto next = std::make_shared<std::size_t>(0);
        // Called by httplib until the body is complete; each call runs the steps up to and
        // including the next write.
        auto run = [this, steps, next](httplib::DataSink& sink) -> int {
            while (*next < steps->size()) {
                const Step& s = (*steps)[(*next)++];
                if (s.kind == Step::Kind::Write) {
                    // Empty writes are passed over so a call never returns having sent nothing.
                    if (s.bytes.empty()) continue;
                    return sink.write(s.bytes.data(), s.bytes.size()) ? 1 : -1;
                }
                if (!run_quiet(s)) return -1;
            }
            return 0;
        };
        if (reply.chunked) {
            out.set_chunked_content_provider(reply.content_type, [run](std::size_t, httplib::DataSink& sink) {
                int r = run(sink);
                if (r < 0) return false;
                // 0 means the steps are exhausted, so the chunked body is ended with sink.done().
                if (r == 0) sink.done();
                return true;
            });
        } else {
            // The declared length is the sum of all writes, so a Disconnect or failure before the
            // last write leaves the body shorter than Content-Length.
            std::size_t length = 0;
            for (const Step& s : *steps)
                if (s.kind == Step::Kind::Write) length += s.bytes.size();
            out.set_content_provider(length, reply.content_type,
                                     [run](std::size_t, std::size_t, httplib::DataSink& sink) { return run(sink) > 0; });
        }
    }
};

FakeChatServer::FakeChatServer() : FakeChatServer(Options{}) {}

// The server is configured and its routes added before binding, and the constructor returns only
// after the accept loop is running.
FakeChatServer::FakeChatServer(Options options) : impl_(std::make_unique<Impl>()) {
    impl_->options = std::move(options);
    if (impl_->options.tls) {
        SelfSigned cert = make_self_signed("127.0.0.1");
        impl_->server = std::make_unique<httplib::SSLServer>(cert.certificate(), cert.key());
    } else {
        impl_->server = std::make_unique<httplib::Server>();
    }
    httplib::Server& svr = *impl_->server;
    if (!svr.is_valid()) throw std::runtime_error("fake chat server: could not set up the server");
    // Written pieces leave at once rather than gathered into larger packets.
    svr.set_tcp_nodelay(true);
    // With keep_alive, idle connections time out after one second; otherwise each connection
    // serves a single request and is then closed.
    if (impl_->options.keep_alive) svr.set_keep_alive_timeout(1);
    else svr.set_keep_alive_max_count(1);
    // The raw Impl pointer stays valid for the server thread's life because impl_ is released only
    // after the destructor's stop() joins that thread.
    auto handler = [impl = impl_.get()](const httplib::Request& in, httplib::Response& out) { impl->serve(in, out); };
    // The catch-all pattern sends every path of each method to serve, which does its own routing.
    svr.Get(".*", handler);
    svr.Post(".*", handler);
    svr.Put(".*", handler);
    svr.Patch(".*", handler);
    svr.Delete(".*", handler);
    svr.Options(".*", handler);

    impl_->port = svr.bind_to_any_port("127.0.0.1");
    if (impl_->port <= 0) throw std::runtime_error("fake chat server: could not bind to 127.0.0.1");
    impl_->thread = std::thread([&svr] { svr.listen_after_bind(); });
    // stop() only takes effect once the accept loop runs.
    while (!svr.is_running()) std::this_thread::sleep_for(milliseconds(1));
}

FakeChatServer::~FakeChatServer() { stop(); }

void FakeChatServer::stop() {
    // An unjoinable thread means stop already ran, so the destructor's call after an explicit
    // stop() does nothing.
    if (!impl_->thread.joinable()) return;
    {
        // stopping is set under the mutex that pause_for and wait_stopped wait on, so a waiter
        // cannot check the flag and then miss the notify.
        std::lock_guard lock(impl_->mutex);
        impl_->stopping = true;
    }
    impl_->stopping_cv.notify_all();
    // Waiting steps are released first, so the handler threads they block can finish before the
    // server stops and the thread is joined.
    impl_->server->stop();
    impl_->thread.join();
}

int FakeChatServer::port() const { return impl_->port; }

std::string FakeChatServer::url() const {
    return fmt::format("{}://127.0.0.1:{}", impl_->options.tls ? "https" : "http", impl_->port);
}

std::string FakeChatServer::base_url() const { return url() + impl_->options.base_path; }

std::string FakeChatServer::chat_path() const { return impl_->chat_path(); }

FakeChatServer& FakeChatServer::reply(Reply reply) { return reply_at(impl_->chat_path(), std::move(reply)); }

FakeChatServer& FakeChatServer::reply_at(std::string path, Reply reply) {
    std::lock_guard lock(impl_->mutex);
    // operator[] creates the queue on first use; replies for one path are served in the order
    // queued.
    impl_->queues[std::move(path)].push_back(std::move(reply));
    return *this;
}

FakeChatServer& FakeChatServer::handle(std::string path, Handler handler) {
    std::lock_guard lock(impl_->mutex);
    impl_->handlers[std::move(path)] = std::move(handler);
    return *this;
}

FakeChatServer& FakeChatServer::set_models(std::vector<std::string> models) {
    std::lock_guard lock(impl_->mutex);
    impl_->models = std::move(models);
    return *this;
}

std::vector<RecordedRequest> FakeChatServer::requests() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->log;
}

std::vector<RecordedRequest> FakeChatServer::chat_requests() const {
    std::lock_guard lock(impl_->mutex);
    std::vector<RecordedRequest> out;
    for (const auto& r : impl_->log)
        if (r.path == impl_->chat_path()) out.push_back(r);
    return out;
}

std::size_t FakeChatServer::request_count() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->log.size();
}

std::size_t FakeChatServer::pending_replies() const {
    std::lock_guard lock(impl_->mutex);
    std::size_t n = 0;
    for (const auto& [path, q] : impl_->queues) n += q.size();
    return n;
}

// ---- frames ----

namespace sse {

std::string frame(std::string_view payload) { return fmt::format("data: {}\n\n", payload); }

std::string done() { return "data: [DONE]\n\n"; }

// delta_json must be an object text; it is parsed into a tree and dumped again, so the frame's
// spacing follows dump, not the input.
std::string delta(std::string_view delta_json) { return delta_frame(platform::json::parse_tree(delta_json)); }

std::string content(std::string_view text) {
    Tree d = Tree::object();
    d["content"] = std::string(text);
    return delta_frame(std::move(d));
}

std::string reasoning(std::string_view text) {
    Tree d = Tree::object();
    d["reasoning_content"] = std::string(text);
    return delta_frame(std::move(d));
}

std::string tool_call_start(std::uint64_t index, std::string_view id, std::string_view name, std::string_view arguments) {
    Tree function = Tree::object();
    function["name"] = std::string(name);
    function["arguments"] = std::string(arguments);
    Tree call = Tree::object();
    call["index"] = index;
    call["id"] = std::string(id);
    call["type"] = "function";
    call["function"] = std::move(function);
    Tree d = Tree::object();
    d["tool_calls"] = Tree::array({std::move(call)});
    return delta_frame(std::move(d));
}

std::string tool_call_arguments(std::uint64_t index, std::string_view arguments) {
    Tree function = Tree::object();
    function["arguments"] = std::string(arguments);
    Tree call = Tree::object();
    call["index"] = index;
    call["function"] = std::move(function);
    Tree d = Tree::object();
    d["tool_calls"] = Tree::array({std::move(call)});
    return delta_frame(std::move(d));
}

std::string finish(std::string_view reason) { return delta_frame(Tree::object(), std::string(reason)); }

std::string usage(std::uint32_t prompt_tokens, std::uint32_t completion_tokens, std::uint32_t total_tokens) {
    // choices is an empty array, and usage is added to the chunk envelope.
    Tree t = chunk_with(Tree::array());
    t["usage"] = usage_tree(Usage{prompt_tokens, completion_tokens, total_tokens});
    return frame(dump(t));
}

std::string error(std::string_view message, std::string_view type) {
    Tree error = Tree::object();
    error["message"] = std::string(message);
    error["type"] = std::string(type);
    Tree t = Tree::object();
    t["error"] = std::move(error);
    return frame(dump(t));
}

// Each frame is cut on its own, so no piece spans two frames; with piece 4, frames of 6 and 3
// bytes give pieces of 4, 2 and 3 bytes.
std::vector<std::string> split(const std::vector<std::string>& frames, std::size_t piece) {
    piece = std::max<std::size_t>(piece, 1);
    std::vector<std::string> out;
    for (const auto& f : frames)
        for (std::size_t at = 0; at < f.size(); at += piece) out.push_back(f.substr(at, piece));
    return out;
}

}  // namespace sse

}  // namespace zovane::test
