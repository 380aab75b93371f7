// Whole-process time of `zovane --version`: exec, dynamic loading, start-up and exit.
// The binary is $ZOVANE_BINARY, else the zovane next to this benchmark's build folder.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

extern char** environ;

namespace {

std::string binary() {
    if (const char* b = std::getenv("ZOVANE_BINARY")) return b;
    return (std::filesystem::read_symlink("/proc/self/exe").parent_path().parent_path() / "zovane").string();
}

void run_once(benchmark::State& state, const std::string& program, const char* word) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    char* argv[] = {const_cast<char*>(program.c_str()), const_cast<char*>(word), nullptr};
    pid_t pid = -1;
    const int rc = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    if (rc != 0 || waitpid(pid, &status, 0) < 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        state.SkipWithError(("cannot run " + program).c_str());
    }
}

void BM_VersionProcess(benchmark::State& state) {
    const auto program = binary();
    for (auto _ : state) run_once(state, program, "--version");
}
BENCHMARK(BM_VersionProcess)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_HelpProcess(benchmark::State& state) {
    const auto program = binary();
    for (auto _ : state) run_once(state, program, "--help");
}
BENCHMARK(BM_HelpProcess)->Unit(benchmark::kMillisecond)->UseRealTime();

// The floor: the same spawn and wait of a program that does nothing.
void BM_TrueProcess(benchmark::State& state) {
    const std::string program = "/bin/true";
    for (auto _ : state) run_once(state, program, "--version");
}
BENCHMARK(BM_TrueProcess)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
