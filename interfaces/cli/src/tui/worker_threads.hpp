#pragma once
// The threads of the UI's background jobs. Each job runs on a std::jthread of its own; finished
// ones are joined as new ones start. When the set is destroyed (the UI ends) every job is asked
// to stop; the jobs that promise to stop at once (a task run, whose stop kills its child) are
// waited for, the others are let go so that quitting never waits on the network.
#include <atomic>
#include <functional>
#include <list>
#include <memory>
#include <stop_token>
#include <thread>

namespace zovane::cli::tui {

class WorkerThreads {
public:
    WorkerThreads() = default;
    WorkerThreads(const WorkerThreads&) = delete;
    WorkerThreads& operator=(const WorkerThreads&) = delete;
    WorkerThreads(WorkerThreads&&) = default;
    WorkerThreads& operator=(WorkerThreads&&) = default;
    ~WorkerThreads();

    // Starts `body` on a new thread. `stops_promptly`: the body returns soon after a stop request.
    void start(std::function<void(std::stop_token)> body, bool stops_promptly);
    // Joins the threads whose body has returned.
    void join_finished();
    // Asks every running body to stop.
    void request_stop_all();
    // Threads started and not yet joined.
    std::size_t size() const { return threads_.size(); }

private:
    struct Entry {
        std::shared_ptr<std::atomic<bool>> done;
        bool stops_promptly = false;
        std::jthread thread;
    };
    std::list<Entry> threads_;
};

}  // namespace zovane::cli::tui
