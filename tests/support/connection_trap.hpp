#pragma once
// A listener on 127.0.0.1 that counts the connections it is offered and closes each at once.
// Set as the proxy of a child (offline_env), it sees every request meant for a host outside.
#include <atomic>
#include <string>
#include <thread>

namespace zovane::test {

class ConnectionTrap {
public:
    ConnectionTrap();
    ~ConnectionTrap();
    ConnectionTrap(const ConnectionTrap&) = delete;
    ConnectionTrap& operator=(const ConnectionTrap&) = delete;

    std::string url() const;
    int count() const { return count_; }

private:
    int fd_ = -1;
    int port_ = 0;
    std::atomic<bool> stop_{false};
    std::atomic<int> count_{0};
    std::thread thread_;
};

}  // namespace zovane::test
