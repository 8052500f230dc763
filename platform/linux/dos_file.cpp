// The POSIX half of the DOS file layer (dos_file_os.h): files opened with
// no locks (shared byte-range locks only when asked), read and written by
// offset, directories listed, and the atomic replace (a file beside the old
// one, synced, renamed over it). The DOS rules themselves (paths, case,
// text) are in platform/dos_file.cpp.
#include "platform/dos_file_os.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "posix.h"

namespace platform::dos::os {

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

// A new file beside `target`, created exclusively; its name in `temp_name`.
int create_beside(const std::string& target, std::string& temp_name) {
    static unsigned counter = 0;
    size_t slash = target.rfind('/');
    std::string prefix = slash == std::string::npos ? "" : target.substr(0, slash + 1);
    std::string base = slash == std::string::npos ? target : target.substr(slash + 1);
    for (int attempt = 0; attempt < 100; ++attempt) {
        temp_name = prefix + "." + base + ".new-" + std::to_string(::getpid()) + "-" + std::to_string(counter++);
        int fd = ::open(temp_name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0 || errno != EEXIST) return fd;
    }
    return -1;
}

}  // namespace

bool exists(const std::string& path) {
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0;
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
    int flags = O_CLOEXEC;
    switch (mode) {
        case access::read_only: flags |= O_RDONLY; break;
        case access::read_write: flags |= O_RDWR; break;
        case access::write_existing: flags |= O_WRONLY; break;
    }
    int fd = ::open(path.c_str(), flags);
    if (fd < 0) return -1;
    struct stat st;
    if (::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
        ::close(fd);
        return -1;
    }
    return fd;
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

std::optional<int64_t> modified(const std::string& path) {
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) return std::nullopt;
    return static_cast<int64_t>(st.st_mtim.tv_sec);
}

std::optional<std::string> read_all(const std::string& path) {
    int fd = open(path, access::read_only);
    if (fd < 0) return std::nullopt;
    std::string bytes;
    char chunk[4096];
    for (;;) {
        ssize_t n = ::read(fd, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        bytes.append(chunk, static_cast<size_t>(n));
    }
    ::close(fd);
    return bytes;
}

bool replace(const std::string& path, std::string_view bytes, bool must_exist) {
    std::string target = path;
    if (target.empty() || target.back() == '/') {
        errno = EISDIR;
        return false;
    }

    // A symbolic link stays a link: the file it points at is what gets replaced.
    struct stat old;
    bool had_old = ::lstat(target.c_str(), &old) == 0;
    if (had_old && S_ISLNK(old.st_mode)) {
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
    if (!had_old && must_exist) {
        errno = ENOENT;
        return false;
    }

    std::string temp_name;
    int fd = create_beside(target, temp_name);
    if (fd < 0) return false;
    bool ok = true;
    if (had_old) ok = ::fchmod(fd, old.st_mode & 07777) == 0;
    ok = ok && linux_backend::write_all(fd, bytes.data(), bytes.size());
    ok = ok && ::fsync(fd) == 0;
    ok = (::close(fd) == 0) && ok;
    ok = ok && ::rename(temp_name.c_str(), target.c_str()) == 0;
    if (!ok) {
        int reason = errno;  // the failure, not the clean-up, is what the caller reports
        ::unlink(temp_name.c_str());
        errno = reason;
        return false;
    }
    // Make the rename itself durable; failing here does not undo the write.
    int dir_fd = ::open(directory_of(target).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir_fd >= 0) {
        ::fsync(dir_fd);
        ::close(dir_fd);
    }
    return true;
}

}  // namespace platform::dos::os
