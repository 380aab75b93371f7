/*
 * Resolves the user wiki folder and loads one level's memory files, creating any that are missing
 * before reading them.
 */
#include "cmd/memory/files.hpp"

#include "fs.hpp"
#include "settings/config.hpp"

namespace zovane::cli::cmd::memory::files {

std::filesystem::path user_wiki_dir() { return runtime::settings::user_dir() / "wiki"; }

std::vector<MemoryFile> load_memory_files(const std::filesystem::path& dir, mem::MemoryScope scope) {
    std::vector<MemoryFile> out;
    for (mem::MemoryKind kind : mem::all_kinds) {
        const std::filesystem::path path = mem::memory_file_path(dir, kind);
        // Creating the file first means the read below finds one; the result follows the order of
        // all_kinds.
        mem::ensure_memory_file(path, scope, kind);
        out.push_back(MemoryFile{path, platform::fs::read_file(path), kind});
    }
    return out;
}

}  // namespace zovane::cli::cmd::memory::files
