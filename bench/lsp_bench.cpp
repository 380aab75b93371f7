// The LSP server's document path end to end over a pipe pair: a didChange carrying a 1 MiB
// document (framing, JSON reading, the store), then a hover in the middle of it, answered
// without a model.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <string>
#include <thread>

#include <fmt/format.h>

#include "json/tree.hpp"
#include "lsp/framing.hpp"
#include "lsp/server.hpp"

namespace {

using zovane::platform::json::Tree;
namespace framing = zovane::lsp::framing;

// Turns a tree into the JSON text handed to the framing writer.
std::string message(const Tree& t) { return zovane::platform::json::dump(t); }

std::string document(std::size_t bytes) {
    std::string text;
    for (int i = 0; text.size() < bytes; ++i) text += fmt::format("    let value_{} = compute(\"数据\", {}); // 注释\n", i, i);
    return text;
}

void BM_DidChangeThenHover1MiB(benchmark::State& state) {
    // to_server carries requests from writer to the server's read end; from_server carries answers
    // back to reader.
    int to_server[2], from_server[2];
    if (::pipe(to_server) != 0 || ::pipe(from_server) != 0) {
        state.SkipWithError("pipe");
        return;
    }
    // Exceptions from the serve loop are caught here, since one escaping a std::thread would end
    // the whole process.
    std::thread server([&] {
        try {
            zovane::lsp::serve_descriptors(to_server[0], from_server[1], std::nullopt);
        } catch (const std::exception&) {
        }
    });
    framing::MessageWriter writer(to_server[1]);
    framing::MessageReader reader(from_server[0]);
    const std::string uri = "file:///bench/big.rs";
    writer.write(message({{"jsonrpc", "2.0"}, {"id", 0}, {"method", "initialize"}, {"params", Tree::object()}}));
    // Waits for the initialize answer before sending anything else.
    reader.next();
    writer.write(message({{"jsonrpc", "2.0"},
                          {"method", "textDocument/didOpen"},
                          {"params", {{"textDocument", {{"uri", uri}, {"languageId", "rust"}, {"version", 1}, {"text", "x"}}}}}}));
    const std::string text = document(1 << 20);
    const std::string change = message({{"jsonrpc", "2.0"},
                                        {"method", "textDocument/didChange"},
                                        {"params",
                                         {{"textDocument", {{"uri", uri}, {"version", 2}}},
                                          {"contentChanges", Tree::array({Tree{{"text", text}}})}}}});
    const std::string hover = message({{"jsonrpc", "2.0"},
                                       {"id", 1},
                                       {"method", "textDocument/hover"},
                                       {"params", {{"textDocument", {{"uri", uri}}}, {"position", {{"line", 10000}, {"character", 8}}}}}});
    // didChange is a notification with no answer, so the one message read back is the hover's,
    // which is sent after the change on the same pipe.
    for (auto _ : state) {
        writer.write(change);
        writer.write(hover);
        const auto answer = reader.next();
        if (!answer || answer->find("\"contents\"") == std::string::npos) state.SkipWithError("no hover");
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(change.size()));
    // exit is sent before the join, which waits for serve_descriptors to return; the descriptors
    // are closed only afterwards, when nothing reads them.
    writer.write(message({{"jsonrpc", "2.0"}, {"method", "exit"}}));
    server.join();
    for (int fd : {to_server[0], to_server[1], from_server[0], from_server[1]}) ::close(fd);
}

}  // namespace

BENCHMARK(BM_DidChangeThenHover1MiB)->Unit(benchmark::kMillisecond)->UseRealTime();
