// The full-screen UI: one key press to a written frame with a long transcript, and the start of
// `zovane tui` to its first frame on a pseudo-terminal.
#include <benchmark/benchmark.h>

#include <fmt/format.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include <poll.h>
#include <pty.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "terminal/terminal.hpp"
#include "tui/key_handlers.hpp"
#include "tui/message_ops.hpp"
#include "tui/render/main_layout.hpp"

namespace {

namespace term = zovane::platform::terminal;
namespace tui = zovane::cli::tui;

// Reports a fixed 120 by 40 screen and only counts the bytes it is handed, so the benchmark times
// rendering and output without a real terminal.
class NullBackend : public term::Backend {
public:
    term::Size size() override { return {120, 40}; }
    void write(std::string_view bytes) override { written += bytes.size(); }
    std::size_t written = 0;
};

// The process id in the folder name keeps two benchmark processes apart; create_directories does
// nothing when the folder already exists.
std::filesystem::path scratch(const char* name) {
    auto p = std::filesystem::temp_directory_path() / fmt::format("zovane-bench-{}-{}", name, ::getpid());
    std::filesystem::create_directories(p);
    return p;
}

// 5000 entries of mixed lengths, a third of them Chinese.
void fill_transcript(tui::App& app) {
    const std::string cjk = "这是一段用于测试的中文内容，包含全角字符。";
    for (int i = 0; i < 5000; ++i) {
        std::string body;
        // Repeat count runs from 1 to 12: for example i = 0 gives 1, i = 1 gives 1 + 37 % 12 = 2,
        // i = 2 gives 1 + 74 % 12 = 3.
        const int len = 1 + (i * 37) % 12;
        for (int j = 0; j < len; ++j) body += (i % 3 == 0) ? cjk : "some words of an answer that wrap around ";
        // Odd entries are assistant answers and even ones user messages.
        const auto role = i % 2 ? tui::MessageRole::Assistant : tui::MessageRole::User;
        tui::append_message(app, tui::make_message(role, body));
    }
}

void BM_KeyPressToFrame(benchmark::State& state) {
    const auto home = scratch("home");
    // Points HOME at a scratch folder, so whatever the app reads or writes under HOME stays there
    // and is removed afterwards.
    setenv("HOME", home.c_str(), 1);
    tui::App app(scratch("ws"));
    fill_transcript(app);
    auto backend = std::make_unique<NullBackend>();
    NullBackend* out = backend.get();
    term::Terminal terminal(std::move(backend));
    // The first draw happens before timing starts, so each timed iteration is one key plus one
    // draw against a screen that was already drawn.
    terminal.draw([&](term::Frame& f) { tui::render::ui(f, app); });  // the caches, once
    std::size_t frames = 0;
    for (auto _ : state) {
        // Every 40th frame (frames % 40 == 39) types a wide CJK character; all other frames type
        // 'a'.
        tui::handle_key(app, term::KeyEvent::character(frames % 40 == 39 ? U'中' : U'a'));
        // Clearing the input past 200 bytes keeps the input line from growing with the iteration
        // count, so later frames cost about the same as early ones.
        if (app.input.size() > 200) app.input.clear();
        terminal.draw([&](term::Frame& f) { tui::render::ui(f, app); });
        ++frames;
    }
    struct rusage ru {};
    getrusage(RUSAGE_SELF, &ru);
    // On Linux ru_maxrss is in KiB, so dividing by 1024 gives MiB.
    state.counters["peak_rss_MiB"] = static_cast<double>(ru.ru_maxrss) / 1024.0;
    // The +1 counts the warm-up draw, whose bytes are also in `written`.
    state.counters["bytes_per_frame"] = static_cast<double>(out->written) / static_cast<double>(frames + 1);
    std::filesystem::remove_all(home);
    std::filesystem::remove_all(app.workspace);
}
BENCHMARK(BM_KeyPressToFrame)->Unit(benchmark::kMicrosecond);

// From fork to the footer of the first frame on the pseudo-terminal.
void BM_TuiStartToFirstFrame(benchmark::State& state) {
    const auto home = scratch("start-home");
    const auto ws = scratch("start-ws");
    for (auto _ : state) {
        struct winsize size {};
        size.ws_col = 100;
        size.ws_row = 30;
        int master = -1;
        // The child gets the pseudo-terminal at 100 by 30 as its terminal; the parent reads what
        // it draws through `master`.
        const pid_t pid = forkpty(&master, nullptr, nullptr, &size);
        if (pid == 0) {
            // When chdir or exec fails, exit code 127 ends the child, and the parent's read loop
            // stops on the closed terminal.
            if (chdir(ws.c_str()) != 0) _exit(127);
            setenv("HOME", home.c_str(), 1);
            setenv("ZOVANE_DEFAULT_MCP_URL", "http://127.0.0.1:9/mcp", 1);
            execl(ZOVANE_BINARY, ZOVANE_BINARY, "tui", static_cast<char*>(nullptr));
            _exit(127);
        }
        std::string seen;
        char buf[65536];
        // Waits until "ctx" has appeared and "Ctrl+Q: quit" appears after it. While "ctx" is
        // absent, find returns npos, and a search from npos also gives npos, so the loop keeps
        // reading.
        while (seen.find("Ctrl+Q: quit", seen.find("ctx")) == std::string::npos || seen.find("ctx") == std::string::npos) {
            struct pollfd p {master, POLLIN, 0};
            // Ten seconds of silence, a poll error or a failed read ends the wait early; the time
            // up to that point is still counted.
            if (poll(&p, 1, 10000) <= 0) break;
            const ssize_t n = read(master, buf, sizeof buf);
            if (n <= 0) break;
            seen.append(buf, static_cast<std::size_t>(n));
        }
        // Quitting, draining and reaping the child are kept out of the measured time.
        state.PauseTiming();
        // 0x11 is the byte Ctrl+Q sends. When it cannot be written, the child is terminated
        // instead.
        const char quit = 0x11;
        if (write(master, &quit, 1) != 1) kill(pid, SIGTERM);
        // Reads until end of output or five seconds of silence, so the child is not stuck writing
        // to a full terminal while waitpid waits.
        while (true) {
            struct pollfd p {master, POLLIN, 0};
            if (poll(&p, 1, 5000) <= 0 || read(master, buf, sizeof buf) <= 0) break;
        }
        waitpid(pid, nullptr, 0);
        close(master);
        state.ResumeTiming();
    }
    std::filesystem::remove_all(home);
    std::filesystem::remove_all(ws);
}
// A fixed 20 iterations, since each one starts a whole process.
BENCHMARK(BM_TuiStartToFirstFrame)->Unit(benchmark::kMillisecond)->Iterations(20);

}  // namespace
