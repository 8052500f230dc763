// The POSIX half of the DOS file layer (dos_file_os.h): files opened with
// no locks (shared byte-range locks only when asked), read and written by
// offset, directories listed, and the atomic replace (a file beside the old
// one, synced, renamed over it). The DOS rules themselves (paths, case,
// text) are in platform/dos_file.cpp.
#include "platform/dos_file_os.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "posix.h"
#include "temp_files.h"

namespace platform::dos::os {

namespace temp_files = linux_backend::temp_files;
using linux_backend::owned_fd;

namespace {

std::string directory_of(const std::string& path) {
    size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

// Repeats a transfer of the bytes after `done` (a pread or pwrite) until all
// `count` have moved, the file ends or it fails; EINTR is retried. The bytes moved.
template <typename Transfer>
size_t whole(size_t count, Transfer transfer) {
    size_t done = 0;
    while (done < count) {
        ssize_t n = transfer(done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += static_cast<size_t>(n);
    }
    return done;
}

// A new file beside `target`, created exclusively with `mode` and kept in
// the temporary-file registry (`slot`) so that a signal ending the process
// removes it; its name in `temp_name`.
int create_beside(const std::string& target, mode_t mode, std::string& temp_name, int& slot) {
    static unsigned counter = 0;
    size_t slash = target.rfind('/');
    std::string prefix = slash == std::string::npos ? "" : target.substr(0, slash + 1);
    std::string base = slash == std::string::npos ? target : target.substr(slash + 1);
    for (int attempt = 0; attempt < 100; ++attempt) {
        temp_name = prefix + temp_files::name_for(base, ::getpid(), counter++);
        slot = temp_files::keep(temp_name);
        int fd = ::open(temp_name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
        if (fd >= 0) return fd;
        int reason = errno;
        temp_files::forget(slot);
        slot = -1;
        errno = reason;
        if (reason != EEXIST) return -1;
    }
    return -1;
}

// Rewrites the regular file open at `fd` (the one `old` describes) with
// `bytes`, in place: for a file whose owner a new copy could not be given.
// The room is taken and the size limit checked before the first byte
// changes, so a full disk leaves the old file whole.
bool rewrite_in_place(int fd, const struct stat& old, std::string_view bytes) {
    struct stat now;
    if (::fstat(fd, &now) != 0) return false;
    if (now.st_dev != old.st_dev || now.st_ino != old.st_ino || !S_ISREG(now.st_mode)) {
        errno = EAGAIN;  // replaced meanwhile: leave the new one alone
        return false;
    }
    rlimit limit;
    if (::getrlimit(RLIMIT_FSIZE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY && bytes.size() > limit.rlim_cur) {
        errno = EFBIG;
        return false;
    }
    auto size = static_cast<off_t>(bytes.size());
    if (size > now.st_size && ::fallocate(fd, FALLOC_FL_KEEP_SIZE, 0, size) != 0 && errno != EOPNOTSUPP &&
        errno != ENOSYS)
        return false;
    return write_at(fd, 0, bytes.data(), bytes.size()) == bytes.size() && ::ftruncate(fd, size) == 0 &&
           ::fsync(fd) == 0;
}

}  // namespace

bool exists(const std::string& path) {
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0;
}

std::string read_problem(const std::string& path, bool directory) {
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) return std::strerror(errno);
    if (directory) {
        if (!S_ISDIR(st.st_mode)) return "is a file, not a directory";
        DIR* d = ::opendir(path.c_str());
        if (d == nullptr) return std::strerror(errno);
        ::closedir(d);
        return {};
    }
    if (S_ISDIR(st.st_mode)) return "is a directory";
    if (!S_ISREG(st.st_mode)) return "is not a regular file";
    owned_fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
    if (fd.fd < 0) return std::strerror(errno);
    return {};
}

std::vector<std::string> list(const std::string& dir) {
    std::vector<std::string> names;
    DIR* d = ::opendir(dir.c_str());
    if (d == nullptr) return names;
    while (const dirent* entry = ::readdir(d)) names.emplace_back(entry->d_name);
    ::closedir(d);
    return names;
}

int open(const std::string& path, access mode) {
    // Never blocking: a FIFO would wait for a writer, and never taking a
    // terminal as the controlling one.
    int flags = O_CLOEXEC | O_NONBLOCK | O_NOCTTY;
    switch (mode) {
        case access::read_only: flags |= O_RDONLY; break;
        case access::read_write: flags |= O_RDWR; break;
        case access::write_existing: flags |= O_WRONLY; break;
    }
    owned_fd fd(::open(path.c_str(), flags));
    if (fd.fd < 0) return -1;
    struct stat st{};
    if (::fstat(fd.fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        fd.reset();
        errno = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
        return -1;
    }
    return fd.release();  // the caller's handle, closed through close()
}

void close(int handle) { ::close(handle); }

size_t read_at(int handle, uint64_t offset, void* dest, size_t count) {
    return whole(count, [&](size_t done) {
        return ::pread(handle, static_cast<char*>(dest) + done, count - done, static_cast<off_t>(offset + done));
    });
}

size_t write_at(int handle, uint64_t offset, const void* source, size_t count) {
    return whole(count, [&](size_t done) {
        return ::pwrite(handle, static_cast<const char*>(source) + done, count - done,
                        static_cast<off_t>(offset + done));
    });
}

int64_t length(int handle) {
    struct stat st;
    if (::fstat(handle, &st) != 0) return -1;
    return static_cast<int64_t>(st.st_size);
}

// Open file description locks (F_OFD_SETLK): they conflict with the
// process-associated locks of other programs as well as with each other.
binary_file::lock_result try_lock_shared(int handle, uint64_t offset, uint64_t count) {
    using lock_result = binary_file::lock_result;
    struct flock lock {};
    lock.l_type = F_RDLCK;
    lock.l_whence = SEEK_SET;
    lock.l_start = static_cast<off_t>(offset);
    lock.l_len = static_cast<off_t>(count);
    while (::fcntl(handle, F_OFD_SETLK, &lock) != 0) {
        if (errno == EINTR) continue;
        return errno == EAGAIN || errno == EACCES ? lock_result::refused : lock_result::unsupported;
    }
    return lock_result::taken;
}

void unlock(int handle, uint64_t offset, uint64_t count) {
    struct flock lock {};
    lock.l_type = F_UNLCK;
    lock.l_whence = SEEK_SET;
    lock.l_start = static_cast<off_t>(offset);
    lock.l_len = static_cast<off_t>(count);
    ::fcntl(handle, F_OFD_SETLK, &lock);
}

namespace {

file_stamp stamp_of(const struct stat& st) {
    return {static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino), static_cast<int64_t>(st.st_size),
            static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec};
}

}  // namespace

std::optional<file_stamp> stamp(const std::string& path) {
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) return std::nullopt;
    return stamp_of(st);
}

std::optional<file_stamp> stamp(int handle) {
    struct stat st;
    if (::fstat(handle, &st) != 0) return std::nullopt;
    return stamp_of(st);
}

int64_t wall_clock_ns() {
    struct timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    return static_cast<int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
}

std::optional<int64_t> modified(const std::string& path) {
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) return std::nullopt;
    return static_cast<int64_t>(st.st_mtim.tv_sec);
}

std::optional<std::string> read_at_most(const std::string& path, size_t limit, bool& cut) {
    cut = false;
    owned_fd fd(open(path, access::read_only));
    if (fd.fd < 0) return std::nullopt;
    // One byte past the limit tells a file of exactly `limit` bytes from a larger one.
    std::string bytes(limit + 1, '\0');
    bytes.resize(read_at(fd.fd, 0, bytes.data(), bytes.size()));
    fd.reset();
    if (bytes.size() > limit) {
        bytes.resize(limit);
        cut = true;
    }
    return bytes;
}

bool replace(const std::string& path, std::string_view bytes, const replace_options& options) {
    std::string target = path;
    if (target.empty() || target.back() == '/') {
        errno = EISDIR;
        return false;
    }

    // A symbolic link stays a link: the file it points at is what gets replaced.
    struct stat old;
    bool had_old = ::lstat(target.c_str(), &old) == 0;
    if (had_old && S_ISLNK(old.st_mode)) {
        if (!linux_backend::links_followable(target)) {
            errno = EPERM;
            return false;
        }
        char* real = ::realpath(target.c_str(), nullptr);
        if (real != nullptr) {
            target = real;
            std::free(real);
            had_old = ::lstat(target.c_str(), &old) == 0;
        }
    }
    if (had_old && S_ISDIR(old.st_mode)) {
        errno = EISDIR;
        return false;
    }
    if (had_old && !S_ISREG(old.st_mode)) {
        errno = EINVAL;  // a FIFO or a device is not a file to replace
        return false;
    }
    if (!had_old && options.must_exist) {
        errno = ENOENT;
        return false;
    }
    // A file this user may not write is not replaced, though the directory
    // would let a new one be renamed over it.
    if (had_old && ::faccessat(AT_FDCWD, target.c_str(), W_OK, AT_EACCESS) != 0) return false;

    // The copy is private while it is written; it gets its final mode last.
    bool set_mode = had_old || options.new_mode >= 0;
    mode_t final_mode = had_old ? (old.st_mode & 07777) : static_cast<mode_t>(options.new_mode & 07777);
    std::string temp_name;
    int slot = -1;
    owned_fd fd(create_beside(target, set_mode ? 0600 : 0666, temp_name, slot));
    if (fd.fd < 0) return false;
    auto discard = [&] {
        int reason = errno;  // the failure, not the clean-up, is what the caller reports
        ::unlink(temp_name.c_str());
        temp_files::forget(slot);
        errno = reason;
    };

    struct stat made;
    bool ok = ::fstat(fd.fd, &made) == 0;
    if (ok && had_old && (made.st_uid != old.st_uid || made.st_gid != old.st_gid) &&
        ::fchown(fd.fd, old.st_uid, old.st_gid) != 0) {
        // Another user's file that this user may write: a copy cannot be
        // given its owner, so it is rewritten where it is.
        fd.reset();
        discard();
        owned_fd in_place(::open(target.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
        if (in_place.fd < 0) return false;
        bool rewritten = rewrite_in_place(in_place.fd, old, bytes);
        int reason = errno;
        in_place.reset();
        errno = reason;
        return rewritten;
    }
    ok = ok && linux_backend::write_all(fd.fd, bytes.data(), bytes.size());
    ok = ok && ::fsync(fd.fd) == 0;
    ok = ok && (!set_mode || ::fchmod(fd.fd, final_mode) == 0);
    ok = fd.close() && ok;
    ok = ok && ::rename(temp_name.c_str(), target.c_str()) == 0;
    if (!ok) {
        discard();
        return false;
    }
    temp_files::forget(slot);
    // Make the rename itself durable; failing here does not undo the write.
    owned_fd dir_fd(::open(directory_of(target).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir_fd.fd >= 0) ::fsync(dir_fd.fd);
    return true;
}

void remove_stale_beside(const std::string& path) {
    std::string dir = directory_of(path);
    temp_files::remove_stale(dir);
    char* real = ::realpath(path.c_str(), nullptr);
    if (real == nullptr) return;
    std::string real_dir = directory_of(real);
    std::free(real);
    if (real_dir != dir) temp_files::remove_stale(real_dir);
}

}  // namespace platform::dos::os
