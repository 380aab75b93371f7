// Decoding a long streamed answer: 10 000 small content chunks (about 2 MB of server-sent events,
// shaped like a real provider's), as the provider client does it between two network reads.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include <fmt/format.h>

#include "provider/sse.hpp"

using namespace zovane::runtime::provider;

namespace {

// 10 000 events per body; the first tenth, 1 000 of them, carry reasoning_content and the rest
// carry content.
constexpr int chunk_count = 10'000;

// One chunk in the shape providers send: id, model and fingerprint repeated in every event.
std::string event(int i, bool reasoning) {
    // The backslash-n word is a JSON escape inside the event text, not a newline in the stream.
    static const char* words[] = {"the ", "函数", " returns", " a", " 值", "\\n", " list", " of", " 文件", " names"};
    return fmt::format(
        R"(data: {{"id":"chatcmpl-9f8e7d6c5b4a","object":"chat.completion.chunk","created":1718000000,)"
        R"("model":"deepseek-chat","system_fingerprint":"fp_3a5770e1b4","choices":[{{"index":0,"delta":{{"{}":"{}"}},)"
        R"("logprobs":null,"finish_reason":null}}],"usage":null}})"
        "\n\n",
        reasoning ? "reasoning_content" : "content", words[i % 10]);
}

// After the 10 000 chunk events come a usage-only event and the [DONE] marker; every event ends in
// a blank line.
std::string body() {
    std::string out;
    for (int i = 0; i < chunk_count; ++i) out += event(i, i < chunk_count / 10);
    out += R"(data: {"choices":[],"usage":{"prompt_tokens":1200,"completion_tokens":10000,"total_tokens":11200}})"
           "\n\ndata: [DONE]\n\n";
    return out;
}

// The body as the network hands it over: `piece` bytes at a time (0: one event per read).
std::vector<std::string> reads(const std::string& whole, std::size_t piece) {
    std::vector<std::string> out;
    // With piece 0 the body is cut after each blank-line separator, so each read holds exactly one
    // event.
    if (piece == 0) {
        std::size_t at = 0;
        while (at < whole.size()) {
            std::size_t end = whole.find("\n\n", at) + 2;
            out.push_back(whole.substr(at, end - at));
            at = end;
        }
        return out;
    }
    // Otherwise fixed-size cuts land anywhere, splitting events and multibyte characters across
    // reads; the last read holds whatever remains.
    for (std::size_t at = 0; at < whole.size(); at += piece) out.push_back(whole.substr(at, piece));
    return out;
}

// per_chunk is a chunk rate inverted, so it reports time per chunk: the measured time divided by
// iterations times 10 000.
void report(benchmark::State& state, std::size_t bytes) {
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
    state.counters["per_chunk"] = benchmark::Counter(static_cast<double>(state.iterations()) * chunk_count,
                                                     benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_PlainStream(benchmark::State& state) {
    const std::string whole = body();
    const auto pieces = reads(whole, static_cast<std::size_t>(state.range(0)));
    std::size_t shown = 0;
    for (auto _ : state) {
        // Usage, callbacks and buffer are fresh each iteration, so nothing from one pass reaches
        // the next.
        std::optional<zovane::kernel::model::provider::ChatUsage> usage;
        StreamChunkCallback on_chunk = [&](const StreamChunk& c) { shown += c.text.size(); };
        // handle_sse_frame is given the usage so far and its result replaces it, carrying usage
        // across frames.
        FrameCallback on_frame = [&](std::string_view f) { usage = handle_sse_frame(f, on_chunk, usage); };
        SseBuffer buffer;
        for (const auto& p : pieces) buffer.feed(p, on_frame);
        // finish is called once after the last read, as the stream ends.
        buffer.finish(on_frame);
        benchmark::DoNotOptimize(usage);
    }
    // shown is used after the loop so the counted text is not dropped as unused.
    benchmark::DoNotOptimize(shown);
    report(state, whole.size());
}
BENCHMARK(BM_PlainStream)->Arg(0)->Arg(1400)->Arg(16384)->Unit(benchmark::kMillisecond);

void BM_ToolRound(benchmark::State& state) {
    const std::string whole = body();
    const auto pieces = reads(whole, static_cast<std::size_t>(state.range(0)));
    std::size_t shown = 0;
    for (auto _ : state) {
        // round collects the whole answer across frames and is consumed by into_chat_message, so
        // it is built anew each iteration.
        StreamRoundState round;
        TextCallback on_text = [&](std::string_view p) { shown += p.size(); };
        FrameCallback on_frame = [&](std::string_view f) { handle_stream_round_frame(f, round, on_text); };
        SseBuffer buffer;
        for (const auto& p : pieces) buffer.feed(p, on_frame);
        buffer.finish(on_frame);
        auto message = std::move(round).into_chat_message();
        benchmark::DoNotOptimize(message);
    }
    benchmark::DoNotOptimize(shown);
    report(state, whole.size());
}
BENCHMARK(BM_ToolRound)->Arg(0)->Arg(1400)->Unit(benchmark::kMillisecond);

}  // namespace
