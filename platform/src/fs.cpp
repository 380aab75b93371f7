#include "fs.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <system_error>

#include <fmt/format.h>

#include "error.hpp"

namespace zovane::platform::fs {

namespace {

Error system_error(int err) { return Error(std::strerror(err)); }

// Closes on every path out, so an early throw never leaks the descriptor.
class Fd {
public:
    explicit Fd(int fd) : fd_(fd) {}
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    ~Fd() {
        if (fd_ >= 0) ::close(fd_);
    }
    int get() const { return fd_; }
    // Closes now and reports the failure, which for a written file can be the first sign of a
    // lost write (NFS, quotas).
    int close() {
        if (fd_ < 0) return 0;
        const int rc = ::close(fd_);
        fd_ = -1;
        return rc == 0 ? 0 : errno;
    }

private:
    int fd_;
};

// The whole file at `path`; `missing` is set instead of throwing when it does not exist, and
// with `irregular` given, anything but a regular file sets it and is not read.
std::string read_all(const stdfs::path& path, bool* missing, bool* irregular = nullptr) {
    int fd;
    // O_NONBLOCK only matters for what is not a regular file: a FIFO opens at once.
    const int flags = O_RDONLY | O_CLOEXEC | (irregular ? O_NONBLOCK : 0);
    do {
        fd = ::open(path.c_str(), flags);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        const int err = errno;
        if (missing && err == ENOENT) {
            *missing = true;
            return {};
        }
        throw system_error(err).context(fmt::format("failed to read {}", path.string()));
    }
    Fd file(fd);

    std::string content;
    struct stat st {};
    const bool stated = ::fstat(fd, &st) == 0;
    if (irregular) {
        if (!stated) throw system_error(errno).context(fmt::format("failed to read {}", path.string()));
        if (!S_ISREG(st.st_mode)) {
            *irregular = true;
            return {};
        }
    }
    if (stated && S_ISREG(st.st_mode) && st.st_size > 0) {
        content.reserve(static_cast<std::size_t>(st.st_size));
    }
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

// Opens a new temporary file next to `path`. The name holds the process id and a counter, so
// concurrent writers in one or several processes never share a temporary file.
std::pair<int, stdfs::path> create_temp(const stdfs::path& path, unsigned mode) {
    static std::atomic<unsigned long> counter{0};
    const stdfs::path dir = path.parent_path();
    const std::string name = path.filename().string();
    while (true) {
        const stdfs::path temp =
            dir / fmt::format(".{}.tmp-{}-{}", name, static_cast<long>(::getpid()), counter.fetch_add(1));
        const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, static_cast<mode_t>(mode));
        if (fd >= 0) return {fd, temp};
        // A leftover of an earlier process with the same id: take the next name.
        if (errno == EEXIST || errno == EINTR) continue;
        throw system_error(errno);
    }
}

}  // namespace

std::string read_file(const stdfs::path& path) { return read_all(path, nullptr); }

std::optional<std::string> read_regular_file(const stdfs::path& path) {
    bool irregular = false;
    std::string content = read_all(path, nullptr, &irregular);
    if (irregular) return std::nullopt;
    return content;
}

std::optional<std::string> read_file_if_exists(const stdfs::path& path) {
    bool missing = false;
    std::string content = read_all(path, &missing);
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

namespace {

// Moves the finished temporary file into place; false when `exclusive` and `path` exists.
bool publish(const stdfs::path& temp, const stdfs::path& path, bool exclusive) {
    if (!exclusive) {
        if (::rename(temp.c_str(), path.c_str()) != 0) throw system_error(errno);
        return true;
    }
    if (::renameat2(AT_FDCWD, temp.c_str(), AT_FDCWD, path.c_str(), RENAME_NOREPLACE) == 0) return true;
    int err = errno;
    if (err == EINVAL || err == ENOSYS) {
        // A file system without no-replace renames: a hard link is just as exclusive.
        if (::link(temp.c_str(), path.c_str()) == 0) {
            ::unlink(temp.c_str());
            return true;
        }
        err = errno;
    }
    if (err == EEXIST) {
        ::unlink(temp.c_str());
        return false;
    }
    throw system_error(err);
}

bool write_through_temp(const stdfs::path& path, std::string_view content, std::optional<unsigned> mode,
                        bool exclusive) {
    const std::string shown = path.string();
    if (!path.has_filename()) throw Error("path has no file name").context(fmt::format("failed to write {}", shown));

    return with_context(fmt::format("failed to write {}", shown), [&] {
        create_parent_dirs(path);
        // `mode` goes into the open call itself, so a key file is never readable by others even
        // briefly; without one, a rewrite keeps the permissions the file has.
        struct stat existing {};
        const bool keep = !exclusive && !mode && ::stat(path.c_str(), &existing) == 0 && S_ISREG(existing.st_mode);
        auto [fd, temp] = create_temp(path, keep ? (existing.st_mode & 0700) : mode.value_or(0644));
        Fd file(fd);
        bool written = false;
        try {
            if (keep && ::fchmod(fd, existing.st_mode & 07777) != 0) throw system_error(errno);
            write_all(fd, content);
            if (::fsync(fd) != 0) throw system_error(errno);
            if (const int err = file.close()) throw system_error(err);
            written = publish(temp, path, exclusive);
        } catch (...) {
            file.close();
            ::unlink(temp.c_str());
            throw;
        }
        if (!written) return false;
        // Make the rename itself durable; a folder that refuses fsync still holds the new file.
        const stdfs::path dir = path.parent_path().empty() ? stdfs::path(".") : path.parent_path();
        const int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (dfd >= 0) {
            ::fsync(dfd);
            ::close(dfd);
        }
        return true;
    });
}

}  // namespace

void write_atomic(const stdfs::path& path, std::string_view content, std::optional<unsigned> mode) {
    write_through_temp(path, content, mode, false);
}

bool write_atomic_new(const stdfs::path& path, std::string_view content) {
    return write_through_temp(path, content, std::nullopt, true);
}

void write_in_place(const stdfs::path& path, std::string_view content, InPlace how) {
    with_context(fmt::format("failed to write {}", path.string()), [&] {
        int flags = O_WRONLY | O_CLOEXEC;
        switch (how) {
            case InPlace::Replace: flags |= O_CREAT | O_TRUNC; break;
            case InPlace::Append: flags |= O_CREAT | O_APPEND; break;
            // Non-blocking so that a FIFO swapped in since the caller looked fails instead of
            // waiting for a reader; O_TRUNC does nothing to what is not a regular file.
            case InPlace::ReplaceExisting: flags |= O_TRUNC | O_NONBLOCK; break;
        }
        int fd;
        do {
            fd = ::open(path.c_str(), flags, 0666);
        } while (fd < 0 && errno == EINTR);
        if (fd < 0) throw system_error(errno);
        Fd file(fd);
        if (how == InPlace::ReplaceExisting) {
            struct stat st {};
            if (::fstat(fd, &st) != 0) throw system_error(errno);
            if (!S_ISREG(st.st_mode)) throw Error("not a regular file");
        }
        write_all(fd, content);
        if (const int err = file.close()) throw system_error(err);
    });
}

}  // namespace zovane::platform::fs
