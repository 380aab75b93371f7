#include "tui/worker_threads.hpp"

namespace zovane::cli::tui {

WorkerThreads::~WorkerThreads() {
    request_stop_all();
    for (Entry& e : threads_) {
        if (!e.stops_promptly && !e.done->load() && e.thread.joinable()) e.thread.detach();
    }
    // The remaining jthreads join as the list goes.
}

void WorkerThreads::start(std::function<void(std::stop_token)> body, bool stops_promptly) {
    join_finished();
    auto done = std::make_shared<std::atomic<bool>>(false);
    // Made before it is listed: a thread the system refuses leaves no entry behind.
    std::jthread thread([body = std::move(body), done](std::stop_token stop) {
        body(stop);
        done->store(true);
    });
    threads_.push_back(Entry{std::move(done), stops_promptly, std::move(thread)});
}

void WorkerThreads::join_finished() {
    threads_.remove_if([](Entry& e) { return e.done->load(); });
}

void WorkerThreads::request_stop_all() {
    for (Entry& e : threads_) e.thread.request_stop();
}

}  // namespace zovane::cli::tui
