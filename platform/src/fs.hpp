#pragma once
// Files: whole-file reads, parent folders, and the one atomic writer used for every settings
// and state file.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace zovane::platform::fs {

namespace stdfs = std::filesystem;

// The whole file; Error "failed to read {path}" with the system's reason as cause. Settings
// and instruction files are read through here, so it opens without blocking and refuses what
// is not a regular file (a FIFO or a device in a file's place) with the cause
// "{path} is not a regular file"; a folder gives the system's "Is a directory".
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

// A descriptor that is closed when it goes out of scope.
class Fd {
public:
    Fd() = default;
    explicit Fd(int fd) : fd_(fd) {}
    Fd(Fd&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
    Fd& operator=(Fd&& other) noexcept;
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    ~Fd();
    int get() const { return fd_; }
    explicit operator bool() const { return fd_ >= 0; }
    // The descriptor, no longer closed by this object.
    int release();
    // Closes now; the system's error number, or 0. A failed close can be the first sign of a
    // lost write (NFS, quotas).
    int close();

private:
    int fd_ = -1;
};

// Files below a checked directory, opened without following any link below it: a path that
// was checked and then had a component swapped for a link (to anything, anywhere) is refused
// with the system's "Too many levels of symbolic links" (or "Invalid cross-device link" when
// it would leave `root`) instead of being followed. `root` is an existing directory and `path`
// lies inside it, both absolute with no "." or ".."; `path` may be `root` itself.
// `flags` are open(2) flags (O_CLOEXEC is added; `mode` counts only with O_CREAT). Errors carry
// the system's message alone.
Fd open_beneath(const stdfs::path& root, const stdfs::path& path, int flags, unsigned mode = 0);
// The whole regular file at `path` below `root`, nothing when it is something else (a folder,
// a FIFO, a device), opened as open_beneath does and without blocking. Errors carry the
// system's message alone.
std::optional<std::string> read_regular_beneath(const stdfs::path& root, const stdfs::path& path);
// write_atomic below `root`: the missing folders between them are made (0777 under the umask),
// each step opened as open_beneath does; the temporary file goes into that checked folder and
// is renamed over `path` there. An existing file keeps its permissions, a new one gets 0666
// under the umask. Error "failed to write {path}" over the system's message.
void write_atomic_beneath(const stdfs::path& root, const stdfs::path& path, std::string_view content);
// Appends to the regular file at `path` below `root`, creating it (0666 under the umask) and
// the missing folders as write_atomic_beneath does; the file itself is written, no temporary.
// Errors as write_atomic_beneath ("failed to write whole buffer" when the system takes no bytes).
void append_beneath(const stdfs::path& root, const stdfs::path& path, std::string_view content);

namespace testing {
// Makes open_beneath take its per-component path, as on a kernel without openat2.
void use_component_walk(bool on);
}  // namespace testing

}  // namespace zovane::platform::fs
