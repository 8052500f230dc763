// DOS files on Linux: DOS paths resolved case-insensitively to what a Linux
// board wrote, binary files read and written by offset with no locks, and
// DOS text files read (CR dropped, Ctrl-Z ends) and replaced atomically.
// The interface is in dos_file.h; the runtime reaches files only through it.
#include "dos_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <vector>

namespace platform::dos {

namespace {

char fold(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool same_name_folded(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (fold(a[i]) != fold(b[i])) return false;
    return true;
}

bool exists(const std::string& path) {
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0;
}

// The entry of `dir` that is `name` under another case: the smallest in byte
// order when several are, so the choice never depends on directory order.
std::optional<std::string> find_folded(const std::string& dir, std::string_view name) {
    DIR* d = ::opendir(dir.c_str());
    if (d == nullptr) return std::nullopt;
    std::optional<std::string> found;
    while (const dirent* entry = ::readdir(d)) {
        std::string_view candidate(entry->d_name);
        if (same_name_folded(candidate, name) && (!found || candidate < *found)) found = std::string(candidate);
    }
    ::closedir(d);
    return found;
}

std::string join(const std::string& dir, std::string_view name) {
    if (dir.empty()) return std::string(name);
    if (dir.back() == '/') return dir + std::string(name);
    return dir + "/" + std::string(name);
}

// The Linux directory for a drive letter, or nothing when $DOOR_DRIVE_X is unset.
std::optional<std::string> drive_root(char letter) {
    char upper = (letter >= 'a' && letter <= 'z') ? static_cast<char>(letter - 'a' + 'A') : letter;
    std::string var = "DOOR_DRIVE_";
    var += upper;
    const char* value = std::getenv(var.c_str());
    if (value == nullptr || *value == '\0') return std::nullopt;
    std::string root(value);
    while (root.size() > 1 && root.back() == '/') root.pop_back();
    return root;
}

bool is_drive_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// write(2) until everything is out or it fails.
bool write_all(int fd, const char* data, size_t count) {
    while (count > 0) {
        ssize_t n = ::write(fd, data, count);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        data += n;
        count -= static_cast<size_t>(n);
    }
    return true;
}

std::string directory_of(const std::string& path) {
    size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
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

std::string resolve(std::string_view dos_path) {
    std::string path(dos_path);
    for (char& c : path)
        if (c == '\\') c = '/';

    // The part before the first component: a drive's directory, "/" or nothing.
    std::string resolved;
    std::string_view rest(path);
    if (rest.size() >= 2 && rest[1] == ':' && is_drive_letter(rest[0])) {
        std::optional<std::string> root = drive_root(rest[0]);
        rest.remove_prefix(2);
        if (root) resolved = *root;
    }
    if (!rest.empty() && rest.front() == '/' && (resolved.empty() || resolved.back() != '/')) resolved += '/';
    bool trailing_slash = !rest.empty() && rest.back() == '/';

    // Each component: exact name if it exists, else a case-folded match, else as given.
    bool searching = true;
    while (!rest.empty()) {
        size_t slash = rest.find('/');
        std::string_view name = rest.substr(0, slash);
        rest.remove_prefix(slash == std::string_view::npos ? rest.size() : slash + 1);
        if (name.empty()) continue;
        std::string component(name);
        if (searching && name != "." && name != "..") {
            std::string lookup_dir = resolved.empty() ? "." : resolved;
            if (!exists(join(lookup_dir, name))) {
                std::optional<std::string> match = find_folded(lookup_dir, name);
                if (match)
                    component = *match;
                else
                    searching = false;
            }
        }
        if (!resolved.empty() && resolved.back() != '/') resolved += '/';
        resolved += component;
    }
    if (trailing_slash && !resolved.empty() && resolved.back() != '/') resolved += '/';
    return resolved;
}

binary_file::~binary_file() { close(); }

binary_file::binary_file(binary_file&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }

binary_file& binary_file::operator=(binary_file&& other) noexcept {
    if (this != &other) {
        close();
        fd_ = other.fd_;
        other.fd_ = -1;
    }
    return *this;
}

bool binary_file::open(std::string_view dos_path, access mode) {
    close();
    int flags = O_CLOEXEC;
    switch (mode) {
        case access::read_only: flags |= O_RDONLY; break;
        case access::read_write: flags |= O_RDWR; break;
        case access::write_existing: flags |= O_WRONLY; break;
    }
    std::string path = resolve(dos_path);
    int fd = ::open(path.c_str(), flags);
    if (fd < 0) return false;
    struct stat st;
    if (::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
        ::close(fd);
        return false;
    }
    fd_ = fd;
    return true;
}

void binary_file::close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

size_t binary_file::read_at(uint64_t offset, void* dest, size_t count) {
    if (fd_ < 0) return 0;
    auto* out = static_cast<char*>(dest);
    size_t done = 0;
    while (done < count) {
        ssize_t n = ::pread(fd_, out + done, count - done, static_cast<off_t>(offset + done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += static_cast<size_t>(n);
    }
    return done;
}

size_t binary_file::write_at(uint64_t offset, const void* source, size_t count) {
    if (fd_ < 0) return 0;
    const auto* in = static_cast<const char*>(source);
    size_t done = 0;
    while (done < count) {
        ssize_t n = ::pwrite(fd_, in + done, count - done, static_cast<off_t>(offset + done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += static_cast<size_t>(n);
    }
    return done;
}

int64_t binary_file::length() const {
    struct stat st;
    if (fd_ < 0 || ::fstat(fd_, &st) != 0) return -1;
    return static_cast<int64_t>(st.st_size);
}

// Open file description locks (F_OFD_SETLK): they conflict with the
// process-associated locks of other programs as well as with each other.
binary_file::lock_result binary_file::try_lock_shared(uint64_t offset, uint64_t count) {
    if (fd_ < 0) return lock_result::unsupported;
    struct flock lock {};
    lock.l_type = F_RDLCK;
    lock.l_whence = SEEK_SET;
    lock.l_start = static_cast<off_t>(offset);
    lock.l_len = static_cast<off_t>(count);
    while (::fcntl(fd_, F_OFD_SETLK, &lock) != 0) {
        if (errno == EINTR) continue;
        return errno == EAGAIN || errno == EACCES ? lock_result::refused : lock_result::unsupported;
    }
    return lock_result::taken;
}

void binary_file::unlock(uint64_t offset, uint64_t count) {
    if (fd_ < 0) return;
    struct flock lock {};
    lock.l_type = F_UNLCK;
    lock.l_whence = SEEK_SET;
    lock.l_start = static_cast<off_t>(offset);
    lock.l_len = static_cast<off_t>(count);
    ::fcntl(fd_, F_OFD_SETLK, &lock);
}

std::optional<std::string> read_bytes(std::string_view dos_path) {
    std::string path = resolve(dos_path);
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    struct stat st;
    if (::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
        ::close(fd);
        return std::nullopt;
    }
    std::string bytes;
    char chunk[4096];
    bool ended = false;
    while (!ended) {
        ssize_t n = ::read(fd, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        std::string_view got(chunk, static_cast<size_t>(n));
        size_t end = got.find('\x1A');
        ended = end != std::string_view::npos;
        bytes.append(got.substr(0, end));
    }
    ::close(fd);
    return bytes;
}

std::optional<std::string> read_text(std::string_view dos_path) {
    auto bytes = read_bytes(dos_path);
    if (bytes) std::erase(*bytes, '\r');
    return bytes;
}

namespace {

// Replace `target` (or create it, unless `must_exist`) with `bytes`: a file
// beside it, written and synced, renamed over it. False, with the old file
// intact and nothing left beside it, when anything fails.
bool replace(std::string target, std::string_view bytes, bool must_exist) {
    if (target.empty() || target.back() == '/') return false;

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
    if (had_old && S_ISDIR(old.st_mode)) return false;
    if (!had_old && must_exist) return false;

    std::string temp_name;
    int fd = create_beside(target, temp_name);
    if (fd < 0) return false;
    bool ok = true;
    if (had_old) ok = ::fchmod(fd, old.st_mode & 07777) == 0;
    ok = ok && write_all(fd, bytes.data(), bytes.size());
    ok = ok && ::fsync(fd) == 0;
    ok = (::close(fd) == 0) && ok;
    ok = ok && ::rename(temp_name.c_str(), target.c_str()) == 0;
    if (!ok) {
        ::unlink(temp_name.c_str());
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

}  // namespace

bool write_text(std::string_view dos_path, std::string_view text) {
    std::string dos_text;
    dos_text.reserve(text.size() + text.size() / 16);
    for (char c : text) {
        if (c == '\n') dos_text += '\r';
        dos_text += c;
    }
    return write_bytes(dos_path, dos_text);
}

bool write_bytes(std::string_view dos_path, std::string_view bytes) {
    return replace(resolve(dos_path), bytes, false);
}

bool replace_existing(std::string_view dos_path, std::string_view bytes) {
    return replace(resolve(dos_path), bytes, true);
}

}  // namespace platform::dos
