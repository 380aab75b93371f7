#pragma once
// The memory files of one level as the memory command loads them.
#include <filesystem>
#include <string>
#include <vector>

#include "memory/memory.hpp"

namespace zovane::cli::cmd::memory::files {

namespace mem = runtime::memory;

struct MemoryFile {
    std::filesystem::path path;
    std::string text;
    mem::MemoryKind kind;
};

// HOME (or ".") joined with ".zovane/wiki".
std::filesystem::path user_wiki_dir();

// The four memory files of `dir`, general, preference, workflow, decision, each created with
// its heading when missing; the first failure to create or read one is thrown.
std::vector<MemoryFile> load_memory_files(const std::filesystem::path& dir, mem::MemoryScope scope);

}  // namespace zovane::cli::cmd::memory::files
