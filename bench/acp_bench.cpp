// ACP request round trips: "session/get" on a server holding 100 sessions, over one connection
// and over 20 connections at once. Times are per request.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "acp/server.hpp"
#include "support/line_client.hpp"
#include "support/scoped_dir.hpp"

namespace {

using zovane::acp::AcpConfig;
using zovane::acp::server::Server;
using zovane::test::LineClient;

// Requests per timed iteration: sent one after another on one connection, or split as 1000 / 20 =
// 50 per connection across twenty.
constexpr int requests_per_round = 1000;

// Members are built in declaration order, so the runner thread starts only once server exists, and
// they are destroyed in reverse, so runner joins before server and dir go.
struct Running {
    zovane::test::TempDir dir;
    Server server{AcpConfig{.host = "127.0.0.1", .port = 0}};
    std::jthread runner{[this] { server.run(); }};
    std::string get_line;

    Running() {
        std::string id;
        // Sessions are created while the server is already running; only the last id is kept, and
        // every request asks for that one session.
        for (int i = 0; i < 100; ++i) id = server.sessions().create_session(dir.path()).id;
        get_line = fmt::format(R"({{"jsonrpc":"2.0","id":1,"method":"session/get","params":{{"sessionId":"{}"}}}})", id);
    }
    // stop is called in the body because the runner's join comes afterwards, when the members are
    // destroyed.
    ~Running() { server.stop(); }
};

void check(const std::optional<std::string>& line, benchmark::State& state) {
    if (!line || line->find("\"result\"") == std::string::npos) state.SkipWithError("no answer");
}

void BM_SessionGetOneConnection(benchmark::State& state) {
    Running running;
    LineClient client(running.server.port());
    for (auto _ : state) {
        for (int i = 0; i < requests_per_round; ++i) {
            client.send_line(running.get_line);
            check(client.read_line(), state);
        }
    }
    // Items are requests, so the reported rate is per request, not per round.
    state.SetItemsProcessed(state.iterations() * requests_per_round);
}

void BM_SessionGetTwentyConnections(benchmark::State& state) {
    constexpr int connections = 20;
    Running running;
    std::vector<std::unique_ptr<LineClient>> clients;
    for (int i = 0; i < connections; ++i) clients.push_back(std::make_unique<LineClient>(running.server.port()));
    for (auto _ : state) {
        // The jthreads join when this vector is destroyed at the end of each iteration, so every
        // timed iteration covers all 1000 requests.
        std::vector<std::jthread> threads;
        for (auto& c : clients)
            threads.emplace_back([&, client = c.get()] {
                for (int i = 0; i < requests_per_round / connections; ++i) {
                    client->send_line(running.get_line);
                    check(client->read_line(), state);
                }
            });
    }
    state.SetItemsProcessed(state.iterations() * requests_per_round);
}

}  // namespace

BENCHMARK(BM_SessionGetOneConnection)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SessionGetTwentyConnections)->Unit(benchmark::kMillisecond)->UseRealTime();
