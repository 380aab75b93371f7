// Ignore rules a repository can write to make a backtracking matcher spin: many stars in one
// segment against a long name that almost matches, and a long run of "**/" against a deep path.
// The argument is the name's length or the path's depth; questions answered per second.
#include <benchmark/benchmark.h>

#include <string>

#include "gitignore.hpp"

namespace {

using zovane::platform::gitignore::Matcher;

void BM_ManyStarsAgainstALongName(benchmark::State& state) {
    Matcher m;
    m.add_text("*a*a*a*a*a*a*a*a*a*a*b\n");
    const std::string name(static_cast<std::size_t>(state.range(0)), 'a');
    for (auto _ : state) benchmark::DoNotOptimize(m.excluded(name, false));
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ManyStarsAgainstALongName)->Arg(16)->Arg(24)->Arg(200);

void BM_DoubleStarsAgainstADeepPath(benchmark::State& state) {
    std::string rule;  // 128 bytes
    while (rule.size() < 126) rule += "**/";
    rule += "zz\n";
    Matcher m;
    m.add_text(rule);
    std::string path;
    for (int i = 0; i < state.range(0); ++i) path += "d/";
    path += "z";
    for (auto _ : state) benchmark::DoNotOptimize(m.excluded(path, false));
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_DoubleStarsAgainstADeepPath)->Arg(3)->Arg(5)->Arg(60);

}  // namespace
