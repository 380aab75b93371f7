// Whole-process cost of a one-shot task run, `zovane "<task>" --json`, against a local fake chat
// server: (a) a one-line answer, (b) an answer of 1 000 streamed chunks, (c) one fs.read round,
// and the one-line answer with an MCP server in mcp.json that (d) answers each request after
// 50 ms or (e) accepts the connection and never answers.
// Reported per case: wall time of the process, its peak resident memory (max_rss_kib) and the
// time from spawning it to the server holding its first request (first_request_ms, the median;
// first_run_first_request_ms, of the first run, before anything was cached).
// The binary is $ZOVANE_BINARY, else the zovane next to this benchmark's build folder.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "fs.hpp"
#include "json/tree.hpp"
#include "support/fake_chat_server.hpp"
#include "support/fake_mcp_server.hpp"

extern char** environ;

namespace {

namespace stdfs = std::filesystem;
using zovane::test::FakeChatServer;
using Reply = FakeChatServer::Reply;
using Clock = std::chrono::steady_clock;
namespace sse = zovane::test::sse;

std::string binary() {
    if (const char* b = std::getenv("ZOVANE_BINARY")) return b;
    return (stdfs::read_symlink("/proc/self/exe").parent_path().parent_path() / "zovane").string();
}

// A home and a workspace whose project config.json names a provider at `base_url`.
struct Workspace {
    stdfs::path root;
    explicit Workspace(const std::string& base_url, const std::string& mcp_url = "") {
        std::string tmpl = (stdfs::temp_directory_path() / "zovane-bench-XXXXXX").string();
        root = ::mkdtemp(tmpl.data());
        zovane::platform::fs::write_atomic(root / "home/.zovane/config.json", R"({"provider":{}})");
        zovane::platform::fs::write_atomic(
            root / "ws/.zovane/config.json",
            fmt::format(R"({{"model":"fake/gpt-bench","provider":{{"fake":{{"name":"fake","base_url":"{}",)"
                        R"("api_key":"sk-bench","models":{{"gpt-bench":{{}}}}}}}}}})",
                        base_url));
        std::string text;
        for (int i = 1; i <= 400; ++i) text += fmt::format("line {} of a source file\r\n", i);
        zovane::platform::fs::write_atomic(root / "ws/src.txt", text);
        if (!mcp_url.empty())
            zovane::platform::fs::write_atomic(
                root / "ws/.zovane/mcp.json",
                fmt::format(R"({{"mcp":{{"bench":{{"type":"remote","url":"{}","enabled":true}}}}}})", mcp_url));
    }
    ~Workspace() {
        std::error_code ec;
        stdfs::remove_all(root, ec);
    }
};

struct Outcome {
    bool ok = false;
    double wall_ms = 0;
    long max_rss_kib = 0;
};

// Spawns the run in the workspace with the home, output to /dev/null, and waits for it.
Outcome run_once(const std::string& program, const Workspace& w) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    const std::string ws = (w.root / "ws").string();
    posix_spawn_file_actions_addchdir_np(&actions, ws.c_str());
    std::vector<std::string> env{"HOME=" + (w.root / "home").string(), "PATH=/usr/bin:/bin", "no_proxy=127.0.0.1",
                                 "NO_PROXY=127.0.0.1",
                                 // The default MCP entry points at a local port nobody listens on.
                                 "ZOVANE_DEFAULT_MCP_URL=http://127.0.0.1:9/mcp"};
    std::vector<char*> envp;
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    char* argv[] = {const_cast<char*>(program.c_str()), const_cast<char*>("read src.txt and answer"),
                    const_cast<char*>("--json"), nullptr};
    const auto start = Clock::now();
    pid_t pid = -1;
    const int rc = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, envp.data());
    posix_spawn_file_actions_destroy(&actions);
    Outcome out;
    if (rc != 0) return out;
    int status = 0;
    rusage usage{};
    if (::wait4(pid, &status, 0, &usage) < 0) return out;
    out.wall_ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    out.max_rss_kib = usage.ru_maxrss;
    out.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return out;
}

using Script = std::function<std::vector<Reply>()>;

void run_case(benchmark::State& state, const Script& script, const std::string& mcp_url = "") {
    const std::string program = binary();
    FakeChatServer server;
    Workspace w(server.base_url(), mcp_url);
    std::mutex m;
    std::vector<Reply> queue;
    Clock::time_point spawned{};
    Clock::time_point first{};
    bool seen = false;
    server.handle(server.chat_path(), [&](const zovane::test::RecordedRequest&) {
        std::lock_guard lock(m);
        if (!seen) {
            seen = true;
            first = Clock::now();
        }
        if (queue.empty()) return Reply::text(500, "nothing scripted");
        Reply r = std::move(queue.front());
        queue.erase(queue.begin());
        return r;
    });
    std::vector<double> first_ms;
    long max_rss = 0;
    for (auto _ : state) {
        {
            std::lock_guard lock(m);
            queue = script();
            seen = false;
            spawned = Clock::now();
        }
        const Outcome o = run_once(program, w);
        if (!o.ok || !seen) {
            state.SkipWithError("the run failed (is the task run in this build?)");
            break;
        }
        state.SetIterationTime(o.wall_ms / 1000.0);
        max_rss = std::max(max_rss, o.max_rss_kib);
        std::lock_guard lock(m);
        first_ms.push_back(std::chrono::duration<double, std::milli>(first - spawned).count());
    }
    if (!first_ms.empty()) {
        state.counters["first_run_first_request_ms"] = first_ms.front();
        std::sort(first_ms.begin(), first_ms.end());
        state.counters["first_request_ms"] = first_ms[first_ms.size() / 2];
        state.counters["max_rss_kib"] = static_cast<double>(max_rss);
    }
}

Reply one_line() { return Reply::sse({sse::content("Done: the bug is fixed."), sse::usage(900, 6, 906), sse::done()}); }

void BM_OneLineAnswer(benchmark::State& state) {
    run_case(state, [] { return std::vector<Reply>{one_line()}; });
}
BENCHMARK(BM_OneLineAnswer)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(30);

void BM_ThousandChunks(benchmark::State& state) {
    run_case(state, [] {
        std::vector<std::string> frames;
        for (int i = 0; i < 1000; ++i) frames.push_back(sse::content(fmt::format("word{} ", i)));
        frames.push_back(sse::usage(900, 1000, 1900));
        frames.push_back(sse::done());
        return std::vector<Reply>{Reply::sse(frames)};
    });
}
BENCHMARK(BM_ThousandChunks)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(30);

void BM_OneReadRound(benchmark::State& state) {
    run_case(state, [] {
        return std::vector<Reply>{
            Reply::sse({sse::tool_call_start(0, "call_1", "fs.read", R"({"path":"src.txt"})"), sse::done()}),
            one_line()};
    });
}
BENCHMARK(BM_OneReadRound)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(30);

void BM_OneLineAnswerSlowMcp(benchmark::State& state) {
    zovane::test::FakeMcpServer::Options options;
    options.reply_delay = std::chrono::milliseconds(50);
    zovane::test::FakeMcpServer mcp(options);
    mcp.tools(zovane::platform::json::Tree::array({zovane::test::FakeMcpServer::tool("search", "Search")}));
    run_case(state, [] { return std::vector<Reply>{one_line()}; }, mcp.url());
}
BENCHMARK(BM_OneLineAnswerSlowMcp)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(20);

void BM_OneLineAnswerSilentMcp(benchmark::State& state) {
    FakeChatServer silent(FakeChatServer::Options{.base_path = ""});
    silent.handle("/mcp", [](const zovane::test::RecordedRequest&) { return Reply::json(200, "{}").stall_head(); });
    run_case(state, [] { return std::vector<Reply>{one_line()}; }, silent.url() + "/mcp");
}
BENCHMARK(BM_OneLineAnswerSilentMcp)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);

// A host name that does not resolve. Run inside a network namespace whose resolver never answers
// to see the bound of name resolution; elsewhere the name fails at once.
void BM_OneLineAnswerUnresolvedMcp(benchmark::State& state) {
    run_case(state, [] { return std::vector<Reply>{one_line()}; }, "http://mcp.zovane-bench.example/mcp");
}
BENCHMARK(BM_OneLineAnswerUnresolvedMcp)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);

}  // namespace
