#pragma once
// Files: whole-file reads, parent folders, and the one atomic writer used for every settings
// and state file.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace zovane::platform::fs {

namespace stdfs = std::filesystem;

// The whole file; Error "failed to read {path}" with the system's reason as cause.
std::string read_file(const stdfs::path& path);
// The whole file, or nothing when it does not exist; other failures throw as read_file.
std::optional<std::string> read_file_if_exists(const stdfs::path& path);
// The whole file when `path` (links followed) is a regular file, nothing when it is something
// else (a folder, a FIFO, a device). It is opened without blocking and checked on the open
// descriptor, so a FIFO put in its place never stalls the reader. Errors as read_file.
std::optional<std::string> read_regular_file(const stdfs::path& path);
// Creates the folders above `path` that are missing.
void create_parent_dirs(const stdfs::path& path);
// Writes through a temporary file in the same folder, flushed and renamed over `path`, so a
// failed write never leaves a half file. The file gets `mode` (such as 0600, under the umask);
// without one, an existing file keeps its permissions and a new one gets 0644. Creates missing
// parent folders. Error "failed to write {path}".
void write_atomic(const stdfs::path& path, std::string_view content, std::optional<unsigned> mode = std::nullopt);
// As write_atomic, but never replaces a file: false, with nothing written, when `path` exists.
bool write_atomic_new(const stdfs::path& path, std::string_view content);

// Writes into the file itself, keeping its inode, owner and mode, for tools whose contract is a
// plain rewrite. No temporary file: a failure part-way leaves what was written so far.
enum class InPlace {
    Replace,          // truncate, creating a missing file (0666 under the umask)
    Append,           // write at the end, creating a missing file (0666 under the umask)
    ReplaceExisting,  // truncate an existing regular file; never creates one
};
// Error "failed to write {path}" over the system's message ("failed to write whole buffer"
// when the system takes no bytes).
void write_in_place(const stdfs::path& path, std::string_view content, InPlace how);

}  // namespace zovane::platform::fs
