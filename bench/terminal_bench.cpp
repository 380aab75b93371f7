// The terminal toolkit's hot paths: drawing and diffing a full 200x60 frame of mixed ASCII and CJK
// text, a frame that changes one cell (with its output bytes), and decoding a 1 MiB paste.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "terminal/input.hpp"
#include "terminal/terminal.hpp"
#include "terminal/widgets/block.hpp"
#include "terminal/widgets/paragraph.hpp"

using namespace zovane::platform::terminal;

namespace {

struct NullBackend : Backend {
    std::size_t bytes = 0;
    Size size() override { return {200, 60}; }
    void write(std::string_view b) override { bytes += b.size(); }
};

const Style text_style{.fg = Color::hex(0xc9d1d9)};
const Style accent{.fg = Color::hex(0x58a6ff), .add_modifier = Modifier::Bold};

// A transcript-like screen: a bordered panel of lines mixing ASCII and CJK, shifted by `shift` so
// that two consecutive frames differ almost everywhere.
std::vector<Line> screen_lines(int shift) {
    static const char* words[] = {"the ", "函数", "returns ", "一个", "list ", "of ", "文件", "names; "};
    std::vector<Line> lines;
    for (int row = 0; row < 58; ++row) {
        std::string s;
        for (int w = 0; s.size() < 300; ++w) s += words[(row + w + shift) % 8];
        lines.push_back(Line{Span("● ", accent), Span(std::move(s), text_style)});
    }
    return lines;
}

void draw_screen(Frame& f, const std::vector<Line>& lines) {
    f.render_widget(Paragraph{.lines = lines,
                              .block = Block{.borders = Borders::All, .border_style = {.fg = Color::hex(0x30363d)}},
                              .style = {.bg = Color::hex(0x0c0e12)}},
                    f.area());
}

void BM_FullFrame200x60(benchmark::State& state) {
    auto backend = std::make_unique<NullBackend>();
    NullBackend* out = backend.get();
    Terminal terminal(std::move(backend));
    const std::vector<Line> frames[2] = {screen_lines(0), screen_lines(1)};
    int i = 0;
    terminal.draw([&](Frame& f) { draw_screen(f, frames[0]); });
    out->bytes = 0;
    for (auto _ : state) {
        terminal.draw([&](Frame& f) { draw_screen(f, frames[++i % 2]); });
    }
    state.counters["bytes_per_frame"] = static_cast<double>(out->bytes) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_FullFrame200x60)->Unit(benchmark::kMicrosecond);

void BM_OneCellChange(benchmark::State& state) {
    auto backend = std::make_unique<NullBackend>();
    NullBackend* out = backend.get();
    Terminal terminal(std::move(backend));
    const std::vector<Line> lines = screen_lines(0);
    int i = 0;
    auto frame = [&](Frame& f) {
        draw_screen(f, lines);
        f.buffer().set_string(100, 30, i % 2 ? "X" : "Y", accent);
    };
    terminal.draw(frame);
    out->bytes = 0;
    for (auto _ : state) {
        ++i;
        terminal.draw(frame);
    }
    state.counters["bytes_per_frame"] = static_cast<double>(out->bytes) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_OneCellChange)->Unit(benchmark::kMicrosecond);

// The same change with nothing else on the screen: the cost of reset, diff and output alone.
void BM_OneCellChangeBlankScreen(benchmark::State& state) {
    auto backend = std::make_unique<NullBackend>();
    NullBackend* out = backend.get();
    Terminal terminal(std::move(backend));
    int i = 0;
    auto frame = [&](Frame& f) { f.buffer().set_string(100, 30, i % 2 ? "X" : "中", accent); };
    terminal.draw(frame);
    out->bytes = 0;
    for (auto _ : state) {
        ++i;
        terminal.draw(frame);
    }
    state.counters["bytes_per_frame"] = static_cast<double>(out->bytes) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_OneCellChangeBlankScreen)->Unit(benchmark::kMicrosecond);

void BM_DecodePaste1MiB(benchmark::State& state) {
    std::string text;
    static const char* pieces[] = {"int main() {\r\n", "    return 0; // 中文注释\r\n", "\tx = y;\r\n", "}\r\n"};
    for (int i = 0; text.size() < (1u << 20); ++i) text += pieces[i % 4];
    const std::string bytes = "\x1b[200~" + text + "\x1b[201~";
    std::vector<Event> out;
    for (auto _ : state) {
        InputDecoder d;
        out.clear();
        // As the reader hands it over: 64 KiB reads.
        for (std::size_t at = 0; at < bytes.size(); at += 65536) d.feed(std::string_view(bytes).substr(at, 65536), out);
        benchmark::DoNotOptimize(out);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes.size()));
}
BENCHMARK(BM_DecodePaste1MiB)->Unit(benchmark::kMicrosecond);

}  // namespace
