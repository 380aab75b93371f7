// Reading and writing a chat-completion body of about 1 MB: one long text message plus tool calls.
#include <benchmark/benchmark.h>

#include "json/codec.hpp"
#include "json/tree.hpp"
#include "model/provider/chat_message.hpp"

namespace json = zovane::platform::json;
using namespace zovane::kernel::model::provider;

namespace {

std::vector<ChatMessage> conversation() {
    std::string text;
    while (text.size() < 900'000) text += "Line of source code with \"quotes\", tabs\tand 中文 text.\n";
    std::vector<ToolCall> calls;
    // Each call's arguments are a JSON object held as a string, so they appear as an escaped
    // string inside the written body.
    for (int i = 0; i < 200; ++i)
        calls.push_back({"call_" + std::to_string(i), "function",
                         {"fs.read", R"({"path":"src/module_)" + std::to_string(i) + R"(.cpp","offset":0})"}});
    return {ChatMessage::system("You are a coding assistant."), ChatMessage::user(std::move(text)),
            ChatMessage::assistant_with_reasoning(std::nullopt, "Reading the files.", std::move(calls))};
}

void BM_WriteChatBody(benchmark::State& state) {
    auto messages = conversation();
    std::size_t bytes = 0;
    for (auto _ : state) {
        // bytes keeps the last iteration's length; every iteration writes the same messages, so it
        // equals the length of each one.
        std::string out = json::to_text(messages);
        bytes = out.size();
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
}
BENCHMARK(BM_WriteChatBody)->Unit(benchmark::kMillisecond);

void BM_ReadChatBody(benchmark::State& state) {
    // The text is written once, outside the timed loop, so only parsing is measured.
    std::string text = json::to_text(conversation());
    for (auto _ : state) {
        auto messages = json::from_text<std::vector<ChatMessage>>(text);
        benchmark::DoNotOptimize(messages.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_ReadChatBody)->Unit(benchmark::kMillisecond);

// The same body read from a value tree, as a request or checkpoint held in memory is.
void BM_ReadChatTree(benchmark::State& state) {
    json::Tree tree = json::to_tree(conversation());
    for (auto _ : state) {
        auto messages = json::from_tree<std::vector<ChatMessage>>(tree);
        benchmark::DoNotOptimize(messages.data());
    }
    // Throughput is counted against the size of the tree dumped as text, computed after the loop,
    // so the figure compares with BM_ReadChatBody.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * json::dump(tree).size()));
}
BENCHMARK(BM_ReadChatTree)->Unit(benchmark::kMillisecond);

}  // namespace
