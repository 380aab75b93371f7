// fs.list (recursive) and fs.search over a generated tree of 20 000 files (200 folders of 100
// files of 40 lines, about 2 KB each, one line in fifty holding the searched word: 16 000
// matches), next to the same search by `grep -rn` started directly, so the tool's own overhead
// over grep shows.
#include <benchmark/benchmark.h>

#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>

#include <fmt/format.h>

#include "json/tree.hpp"
#include "process.hpp"
#include "tools/fs/list.hpp"
#include "tools/fs/search.hpp"

namespace stdfs = std::filesystem;
using zovane::platform::json::Tree;

namespace {

constexpr int folders = 200;
constexpr int files_per_folder = 100;

// Built once, removed at exit; the benchmarks run with it as the current directory (the
// workspace the tools resolve their paths in).
class GeneratedTree {
public:
    GeneratedTree() {
        std::string tmpl = (stdfs::temp_directory_path() / "zovane-bench-XXXXXX").string();
        if (!::mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
        root_ = stdfs::canonical(tmpl);
        for (int d = 0; d < folders; ++d) {
            const auto dir = root_ / fmt::format("pkg{:02}", d / 10) / fmt::format("mod{}", d % 10);
            stdfs::create_directories(dir);
            for (int f = 0; f < files_per_folder; ++f) {
                std::ofstream out(dir / fmt::format("file{:03}.rs", f));
                for (int line = 0; line < 40; ++line) {
                    if ((d * files_per_folder + f + line) % 50 == 0) out << "    let needle = compute(" << line << ");\n";
                    else out << "    let value_" << line << " = other_function(argument, " << f << ");\n";
                }
            }
        }
        stdfs::current_path(root_);
    }
    ~GeneratedTree() {
        std::error_code ec;
        stdfs::current_path("/", ec);
        stdfs::remove_all(root_, ec);
    }
    const stdfs::path& root() const { return root_; }

private:
    stdfs::path root_;
};

const GeneratedTree& tree() {
    static const GeneratedTree generated;
    return generated;
}

void BM_ListRecursive(benchmark::State& state) {
    tree();
    std::size_t entries = 0;
    for (auto _ : state) {
        const auto out = zovane::runtime::tools::fs::list::execute(Tree{{"path", "."}, {"recursive", true}});
        entries = out.data["total_entries"].get<std::size_t>();
    }
    state.counters["entries"] = static_cast<double>(entries);
    state.counters["per_entry"] = benchmark::Counter(static_cast<double>(state.iterations() * entries),
                                                     benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_ListRecursive)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_SearchTool(benchmark::State& state) {
    tree();
    std::size_t count = 0;
    for (auto _ : state) {
        const auto out = zovane::runtime::tools::fs::search::execute(Tree{{"pattern", "needle"}, {"path", "."}});
        count = out.data["count"].get<std::size_t>();
    }
    state.counters["matches"] = static_cast<double>(count);
}
BENCHMARK(BM_SearchTool)->Unit(benchmark::kMillisecond)->UseRealTime();

// grep itself, with the arguments a person would type, its output collected the same way.
void BM_GrepDirect(benchmark::State& state) {
    tree();
    std::size_t bytes = 0;
    for (auto _ : state) {
        const auto result = zovane::platform::process::run({.program = "grep", .args = {"-rn", "needle", "."}});
        bytes = result.out.size();
    }
    state.counters["output_bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_GrepDirect)->Unit(benchmark::kMillisecond)->UseRealTime();

// grep with the tool's own arguments (line-buffered, NUL after the file name) and nothing else:
// the difference to BM_SearchTool is the tool's own work, the difference to BM_GrepDirect that
// of the arguments.
void BM_GrepToolArguments(benchmark::State& state) {
    const auto root = tree().root().string();
    std::size_t bytes = 0;
    for (auto _ : state) {
        const auto result = zovane::platform::process::run(
            {.program = "grep", .args = {"-n", "-r", "-H", "--null", "--line-buffered", "--", "needle", root}},
            {.input = zovane::platform::process::Input::null_device()});
        bytes = result.out.size();
    }
    state.counters["output_bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_GrepToolArguments)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
