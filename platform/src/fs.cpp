#include "fs.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <system_error>
#include <vector>

#include <fmt/format.h>

#include "error.hpp"
#include "path.hpp"

namespace zovane::platform::fs {

Fd& Fd::operator=(Fd&& other) noexcept {
    if (this != &other) {
        close();
        fd_ = other.fd_;
        other.fd_ = -1;
    }
    return *this;
}

Fd::~Fd() {
    if (fd_ >= 0) ::close(fd_);
}

int Fd::release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
}

int Fd::close() {
    if (fd_ < 0) return 0;
    const int rc = ::close(fd_);
    fd_ = -1;
    return rc == 0 ? 0 : errno;
}

namespace {

Error system_error(int err) { return Error(std::strerror(err)); }

int open_retrying(int dirfd, const char* name, int flags, mode_t mode = 0) {
    int fd;
    do {
        fd = ::openat(dirfd, name, flags, mode);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

std::string read_fd(int fd, const stdfs::path& path, const struct stat* st) {
    std::string content;
    if (st && S_ISREG(st->st_mode) && st->st_size > 0) content.reserve(static_cast<std::size_t>(st->st_size));
    char buf[64 * 1024];
    while (true) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR) continue;
            throw system_error(errno).context(fmt::format("failed to read {}", path.string()));
        }
        if (n == 0) break;
        content.append(buf, static_cast<std::size_t>(n));
    }
    return content;
}

enum class Irregular { Refuse, Skip };

// The whole file at `path`; `missing` is set instead of throwing when it does not exist.
// Opened without blocking, so a FIFO in the file's place opens at once and is then refused
// (or skipped, setting `skipped`); a folder is left to read(), which names it as one.
std::string read_all(const stdfs::path& path, bool* missing, Irregular irregular, bool* skipped = nullptr) {
    const int fd = open_retrying(AT_FDCWD, path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        const int err = errno;
        if (missing && err == ENOENT) {
            *missing = true;
            return {};
        }
        throw system_error(err).context(fmt::format("failed to read {}", path.string()));
    }
    Fd file(fd);
    struct stat st {};
    if (::fstat(fd, &st) != 0) throw system_error(errno).context(fmt::format("failed to read {}", path.string()));
    const bool skip_kind = irregular == Irregular::Skip ? !S_ISREG(st.st_mode)
                                                        : !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode);
    if (skip_kind) {
        if (irregular == Irregular::Skip) {
            *skipped = true;
            return {};
        }
        throw Error::format("{} is not a regular file", path.string())
            .context(fmt::format("failed to read {}", path.string()));
    }
    return read_fd(fd, path, &st);
}

void write_all(int fd, std::string_view content) {
    while (!content.empty()) {
        const ssize_t n = ::write(fd, content.data(), content.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            throw system_error(errno);
        }
        if (n == 0) throw Error("failed to write whole buffer");
        content.remove_prefix(static_cast<std::size_t>(n));
    }
}

// --- Opening below a checked directory -------------------------------------------------------

std::atomic<bool> component_walk_only{false};

// The names of `path` below `root`; Error EXDEV when `path` is not inside it or climbs out.
std::vector<std::string> names_below(const stdfs::path& root, const stdfs::path& p) {
    if (!path::starts_with(p, root)) throw system_error(EXDEV);
    const auto all = path::components(p);
    const auto skip = path::components(root).size();
    std::vector<std::string> names(all.begin() + static_cast<std::ptrdiff_t>(skip), all.end());
    for (const auto& name : names)
        if (name == "..") throw system_error(EXDEV);
    return names;
}

// The kernel's open_how, spelt out here since the C library does not declare it.
struct OpenHow {
    std::uint64_t flags;
    std::uint64_t mode;
    std::uint64_t resolve;
};
constexpr std::uint64_t resolve_no_magiclinks = 0x02;
constexpr std::uint64_t resolve_no_symlinks = 0x04;
constexpr std::uint64_t resolve_beneath = 0x08;

#ifndef SYS_openat2
#define SYS_openat2 437
#endif

// openat2 from `dirfd`; -1 with errno, ENOSYS where the kernel lacks it.
int openat2_beneath(int dirfd, const std::string& relative, int flags, mode_t mode) {
    OpenHow how{};
    how.flags = static_cast<std::uint64_t>(flags);
    how.mode = (flags & O_CREAT) ? mode : 0;
    how.resolve = resolve_beneath | resolve_no_symlinks | resolve_no_magiclinks;
    for (int attempt = 0;; ++attempt) {
        const long fd = ::syscall(SYS_openat2, dirfd, relative.c_str(), &how, sizeof how);
        if (fd >= 0) return static_cast<int>(fd);
        // EAGAIN: a rename raced the lookup; the kernel asks for a retry.
        if (errno == EINTR || (errno == EAGAIN && attempt < 64)) continue;
        return -1;
    }
}

// One step below `dirfd` that never follows a link: `name` must be a folder, opened for
// walking on.
Fd step_into(int dirfd, const std::string& name, bool create) {
    int fd = open_retrying(dirfd, name.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0 && errno == ENOENT && create) {
        if (::mkdirat(dirfd, name.c_str(), 0777) != 0 && errno != EEXIST) throw system_error(errno);
        fd = open_retrying(dirfd, name.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    }
    // A link named with O_DIRECTORY | O_NOFOLLOW is "not a directory"; say what it is.
    if (fd < 0) {
        const int err = errno;
        struct stat st {};
        if (err == ENOTDIR && ::fstatat(dirfd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode))
            throw system_error(ELOOP);
        throw system_error(err);
    }
    Fd dir(fd);
    struct stat st {};
    if (::fstat(dir.get(), &st) != 0) throw system_error(errno);
    if (!S_ISDIR(st.st_mode)) throw system_error(ENOTDIR);
    return dir;
}

Fd open_root(const stdfs::path& root) {
    const int fd = open_retrying(AT_FDCWD, root.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) throw system_error(errno);
    return Fd(fd);
}

// The last name below a walked folder, never through a link; the open descriptor is checked
// again, since O_PATH opens a link itself.
Fd open_last(int dirfd, const std::string& name, int flags, mode_t mode) {
    const int fd = open_retrying(dirfd, name.c_str(), flags | O_NOFOLLOW | O_CLOEXEC, mode);
    if (fd < 0) throw system_error(errno);
    Fd file(fd);
    struct stat st {};
    if (::fstat(file.get(), &st) != 0) throw system_error(errno);
    if (S_ISLNK(st.st_mode)) throw system_error(ELOOP);
    return file;
}

// The folder `names` leads to below `rootfd`, walked one name at a time; with `create` the
// missing folders are made on the way.
Fd walk(int rootfd, const std::vector<std::string>& names, std::size_t count, bool create) {
    Fd current(open_retrying(rootfd, ".", O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!current) throw system_error(errno);
    for (std::size_t i = 0; i < count; ++i) current = step_into(current.get(), names[i], create);
    return current;
}

std::string joined(const std::vector<std::string>& names, std::size_t count) {
    std::string out;
    for (std::size_t i = 0; i < count; ++i) {
        if (i > 0) out += '/';
        out += names[i];
    }
    return out.empty() ? std::string(".") : out;
}

Fd open_names_beneath(int rootfd, const std::vector<std::string>& names, int flags, mode_t mode) {
    if (!component_walk_only.load(std::memory_order_relaxed)) {
        const int fd = openat2_beneath(rootfd, joined(names, names.size()), flags | O_CLOEXEC, mode);
        if (fd >= 0) return Fd(fd);
        if (errno != ENOSYS) throw system_error(errno);
    }
    if (names.empty()) {
        // The root itself: nothing below it to swap.
        const int fd = open_retrying(rootfd, ".", flags | O_CLOEXEC, mode);
        if (fd < 0) throw system_error(errno);
        return Fd(fd);
    }
    const Fd parent = walk(rootfd, names, names.size() - 1, false);
    return open_last(parent.get(), names.back(), flags, mode);
}

// --- The one atomic writer -------------------------------------------------------------------

// Opens a new temporary file in `dirfd` for `name`. The name holds the process id and a
// counter, so concurrent writers in one or several processes never share a temporary file.
std::pair<int, std::string> create_temp(int dirfd, const std::string& name, unsigned mode) {
    static std::atomic<unsigned long> counter{0};
    while (true) {
        std::string temp = fmt::format(".{}.tmp-{}-{}", name, static_cast<long>(::getpid()), counter.fetch_add(1));
        const int fd = ::openat(dirfd, temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                                static_cast<mode_t>(mode));
        if (fd >= 0) return {fd, std::move(temp)};
        // A leftover of an earlier process with the same id: take the next name.
        if (errno == EEXIST || errno == EINTR) continue;
        throw system_error(errno);
    }
}

// Moves the finished temporary file into place; false when `exclusive` and `name` exists.
bool publish(int dirfd, const std::string& temp, const std::string& name, bool exclusive) {
    if (!exclusive) {
        if (::renameat(dirfd, temp.c_str(), dirfd, name.c_str()) != 0) throw system_error(errno);
        return true;
    }
    if (::renameat2(dirfd, temp.c_str(), dirfd, name.c_str(), RENAME_NOREPLACE) == 0) return true;
    int err = errno;
    if (err == EINVAL || err == ENOSYS) {
        // A file system without no-replace renames: a hard link is just as exclusive.
        if (::linkat(dirfd, temp.c_str(), dirfd, name.c_str(), 0) == 0) {
            ::unlinkat(dirfd, temp.c_str(), 0);
            return true;
        }
        err = errno;
    }
    if (err == EEXIST) {
        ::unlinkat(dirfd, temp.c_str(), 0);
        return false;
    }
    throw system_error(err);
}

struct WriteMode {
    std::optional<unsigned> mode;  // forced; otherwise an existing file keeps its own
    unsigned new_mode;             // for a new file without a forced mode
    bool exclusive;
};

// Writes `content` as `name` in the open folder `dirfd` through a temporary file there.
bool write_through_temp_at(int dirfd, const std::string& name, std::string_view content, WriteMode how) {
    // `mode` goes into the open call itself, so a key file is never readable by others even
    // briefly; without one, a rewrite keeps the permissions the file has.
    struct stat existing {};
    const bool keep = !how.exclusive && !how.mode &&
                      ::fstatat(dirfd, name.c_str(), &existing, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(existing.st_mode);
    auto [fd, temp] = create_temp(dirfd, name, keep ? (existing.st_mode & 0700) : how.mode.value_or(how.new_mode));
    Fd file(fd);
    bool written = false;
    try {
        if (keep && ::fchmod(fd, existing.st_mode & 07777) != 0) throw system_error(errno);
        write_all(fd, content);
        if (::fsync(fd) != 0) throw system_error(errno);
        if (const int err = file.close()) throw system_error(err);
        written = publish(dirfd, temp, name, how.exclusive);
    } catch (...) {
        file.close();
        ::unlinkat(dirfd, temp.c_str(), 0);
        throw;
    }
    // Make the rename itself durable; a folder that refuses fsync still holds the new file.
    if (written) ::fsync(dirfd);
    return written;
}

bool write_through_temp(const stdfs::path& path, std::string_view content, WriteMode how) {
    const std::string shown = path.string();
    if (!path.has_filename()) throw Error("path has no file name").context(fmt::format("failed to write {}", shown));

    return with_context(fmt::format("failed to write {}", shown), [&] {
        create_parent_dirs(path);
        const stdfs::path dir = path.parent_path().empty() ? stdfs::path(".") : path.parent_path();
        const Fd dirfd(open_retrying(AT_FDCWD, dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (!dirfd) throw system_error(errno);
        return write_through_temp_at(dirfd.get(), path.filename().string(), content, how);
    });
}

// The folder holding `path` below `root`, made where missing and opened for writing into;
// the file's own name goes to `name`.
Fd parent_beneath(const stdfs::path& root, const stdfs::path& path, std::string& name) {
    const auto names = names_below(root, path);
    if (names.empty()) throw system_error(EISDIR);
    name = names.back();
    const Fd root_fd = open_root(root);
    const std::vector<std::string> dirs(names.begin(), names.end() - 1);
    try {
        return open_names_beneath(root_fd.get(), dirs, O_RDONLY | O_DIRECTORY, 0);
    } catch (const Error&) {
        // Missing folders are made one checked step at a time.
        const Fd made = walk(root_fd.get(), dirs, dirs.size(), true);
        const int fd = open_retrying(made.get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0) throw system_error(errno);
        return Fd(fd);
    }
}

}  // namespace

std::string read_file(const stdfs::path& path) { return read_all(path, nullptr, Irregular::Refuse); }

std::optional<std::string> read_regular_file(const stdfs::path& path) {
    bool skipped = false;
    std::string content = read_all(path, nullptr, Irregular::Skip, &skipped);
    if (skipped) return std::nullopt;
    return content;
}

std::optional<std::string> read_file_if_exists(const stdfs::path& path) {
    bool missing = false;
    std::string content = read_all(path, &missing, Irregular::Refuse);
    if (missing) return std::nullopt;
    return content;
}

void create_parent_dirs(const stdfs::path& path) {
    const stdfs::path parent = path.parent_path();
    if (parent.empty()) return;
    std::error_code ec;
    stdfs::create_directories(parent, ec);
    if (ec) throw Error(ec.message()).context(fmt::format("failed to create directory {}", parent.string()));
}

void write_atomic(const stdfs::path& path, std::string_view content, std::optional<unsigned> mode) {
    write_through_temp(path, content, {mode, 0644, false});
}

bool write_atomic_new(const stdfs::path& path, std::string_view content) {
    return write_through_temp(path, content, {std::nullopt, 0644, true});
}

Fd open_beneath(const stdfs::path& root, const stdfs::path& path, int flags, unsigned mode) {
    const auto names = names_below(root, path);
    const Fd root_fd = open_root(root);
    return open_names_beneath(root_fd.get(), names, flags, static_cast<mode_t>(mode));
}

std::optional<std::string> read_regular_beneath(const stdfs::path& root, const stdfs::path& path) {
    const Fd file = open_beneath(root, path, O_RDONLY | O_NONBLOCK);
    struct stat st {};
    if (::fstat(file.get(), &st) != 0) throw system_error(errno);
    if (!S_ISREG(st.st_mode)) return std::nullopt;
    try {
        return read_fd(file.get(), path, &st);
    } catch (const Error& e) {
        throw Error(e.root_cause());
    }
}

void write_atomic_beneath(const stdfs::path& root, const stdfs::path& path, std::string_view content) {
    with_context(fmt::format("failed to write {}", path.string()), [&] {
        std::string name;
        const Fd dir = parent_beneath(root, path, name);
        write_through_temp_at(dir.get(), name, content, {std::nullopt, 0666, false});
    });
}

void append_beneath(const stdfs::path& root, const stdfs::path& path, std::string_view content) {
    with_context(fmt::format("failed to write {}", path.string()), [&] {
        std::string name;
        const Fd dir = parent_beneath(root, path, name);
        // Non-blocking so that a FIFO in the file's place fails instead of waiting for a reader.
        Fd file = open_last(dir.get(), name, O_WRONLY | O_CREAT | O_APPEND | O_NONBLOCK, 0666);
        struct stat st {};
        if (::fstat(file.get(), &st) != 0) throw system_error(errno);
        if (!S_ISREG(st.st_mode)) throw Error("not a regular file");
        write_all(file.get(), content);
        if (const int err = file.close()) throw system_error(err);
    });
}

namespace testing {
void use_component_walk(bool on) { component_walk_only.store(on, std::memory_order_relaxed); }
}  // namespace testing

}  // namespace zovane::platform::fs
