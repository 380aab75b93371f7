// A task run's output on its way to the UI: 10 000 streamed chunks of 20 bytes read from a real
// child process and applied to the transcript, and the search for the result document in a
// 10 MiB output that is not one JSON value as a whole.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include <fmt/format.h>

#include "tui/async_actions.hpp"
#include "tui/message_ops.hpp"
#include "tui/stream_reader.hpp"
#include "tui/task_run.hpp"

namespace tui = zovane::cli::tui;
namespace stdfs = std::filesystem;

namespace {

constexpr int chunk_count = 10'000;

// 20 bytes of answer text, CJK included.
std::string piece(int i) { return fmt::format("片段{:05d} text ok ", i % 100000).substr(0, 20); }

std::string stream_output() {
    std::string out;
    for (int i = 0; i < chunk_count; ++i) {
        out += fmt::format("__ZOVANE_STREAM__{{\"content\":\"{}\",\"type\":\"chunk\"}}\n", piece(i));
    }
    out += R"({"task_run":{"state":"Completed","output_text":"done"},"usage":{"prompt_tokens":1,"completion_tokens":1,"total_tokens":2}})";
    out += "\n";
    return out;
}

struct ChildFiles {
    stdfs::path dir;
    stdfs::path script;
    ChildFiles() {
        char tmpl[] = "/tmp/tui-stream-bench-XXXXXX";
        dir = ::mkdtemp(tmpl);
        std::ofstream(dir / "out.txt", std::ios::binary) << stream_output();
        script = dir / "child.sh";
        std::ofstream(script) << "#!/bin/sh\nexec cat '" << (dir / "out.txt").string() << "'\n";
        stdfs::permissions(script, stdfs::perms::owner_all);
    }
    ~ChildFiles() { stdfs::remove_all(dir); }
};

// The chat thread's whole read of the child (process start included), then the UI's drain.
void BM_ChildChunksToTranscript(benchmark::State& state) {
    ChildFiles files;
    for (auto _ : state) {
        tui::App app(files.dir);
        app.run.busy = true;
        app.run.current_task_id = 1;
        tui::append_message(app, tui::make_message(tui::MessageRole::Assistant, ""));
        tui::RunningChild child;
        const auto result = tui::execute_user_message_in_background(
            tui::ChildCommand{files.script, {}, files.dir}, child, app.result_sender, 1, [](auto, auto) {});
        tui::drain_results(app);
        if (result.text != "done" || app.messages.back().content.size() != 20u * chunk_count) {
            state.SkipWithError("chunks lost");
            break;
        }
    }
    state.SetItemsProcessed(state.iterations() * chunk_count);
}
BENCHMARK(BM_ChildChunksToTranscript)->Unit(benchmark::kMillisecond);

// The UI thread's part alone: applying 10 000 waiting chunks in one drain; with 1 the drain also
// scrolls to the bottom once, which measures the transcript (the renderer's cost).
void BM_DrainChunks(benchmark::State& state) {
    const stdfs::path dir = stdfs::temp_directory_path();
    for (auto _ : state) {
        state.PauseTiming();
        tui::App app(dir);
        app.run.busy = true;
        app.run.current_task_id = 1;
        tui::append_message(app, tui::make_message(tui::MessageRole::Assistant, ""));
        for (int i = 0; i < chunk_count; ++i) app.result_sender.send(tui::async_result::StreamChunk{piece(i), 1});
        app.follow_bottom = state.range(0) != 0;
        state.ResumeTiming();
        tui::drain_results(app);
        benchmark::DoNotOptimize(app.messages.back().content.size());
    }
    state.SetItemsProcessed(state.iterations() * chunk_count);
}
BENCHMARK(BM_DrainChunks)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// 10 MiB: a log line, then a pretty-printed document of many small nested objects, so that
// every "{" and "[" inside it is a candidate start.
std::string large_output(bool trailing_log) {
    std::string doc = "{\n  \"events\": [\n";
    int i = 0;
    while (doc.size() < 10 * 1024 * 1024) {
        doc += fmt::format("    {{\"type\": \"message\", \"content\": \"line {} with {{braces}} and [brackets]\", "
                           "\"meta\": {{\"n\": [{}, {{\"k\": \"v\"}}]}}}},\n",
                           i, i);
        ++i;
    }
    doc += "    {\"type\": \"done\", \"summary\": \"end\"}\n  ]\n}";
    std::string out = "starting task run\n" + doc;
    if (trailing_log) out += "\nINFO done {\"a\":1}";
    return out;
}

void BM_FindResultDocument(benchmark::State& state) {
    const std::string text = large_output(state.range(0) != 0);
    for (auto _ : state) {
        auto doc = tui::find_result_document(text);
        benchmark::DoNotOptimize(doc);
        if (!doc) state.SkipWithError("no document");
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(text.size()));
}
BENCHMARK(BM_FindResultDocument)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace
