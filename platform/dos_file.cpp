// DOS files on Linux, the portable half: DOS paths resolved case-insensitively
// to what a board wrote, binary files by offset, DOS text files read (CR
// dropped, Ctrl-Z ends) and written with CR LF. The operating system's side
// (opening, reading, the atomic replace) is behind dos_file_os.h; the
// runtime reaches files only through dos_file.h.
#include "dos_file.h"

#include <algorithm>
#include <cerrno>
#include <string>
#include <utility>

#include "dos_file_os.h"
#include "platform.h"

namespace platform::dos {

namespace {

char fold(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool same_name_folded(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (fold(a[i]) != fold(b[i])) return false;
    return true;
}

// The entry of `dir` that is `name` under another case: the smallest in byte
// order when several are, so the choice never depends on directory order.
std::optional<std::string> find_folded(const std::string& dir, std::string_view name) {
    std::optional<std::string> found;
    for (const std::string& candidate : os::list(dir))
        if (same_name_folded(candidate, name) && (!found || candidate < *found)) found = candidate;
    return found;
}

std::string join(const std::string& dir, std::string_view name) {
    if (dir.empty()) return std::string(name);
    if (dir.back() == '/') return dir + std::string(name);
    return dir + "/" + std::string(name);
}

// The host directory for a drive letter, or nothing when $DOOR_DRIVE_X is
// unset (or no host is installed to ask).
std::optional<std::string> drive_root(char letter) {
    if (installed().sys == nullptr) return std::nullopt;
    char upper = (letter >= 'a' && letter <= 'z') ? static_cast<char>(letter - 'a' + 'A') : letter;
    std::string var = "DOOR_DRIVE_";
    var += upper;
    const char* value = sys().get_env(var.c_str());
    if (value == nullptr || *value == '\0') return std::nullopt;
    std::string root(value);
    while (root.size() > 1 && root.back() == '/') root.pop_back();
    return root;
}

bool is_drive_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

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
            if (!os::exists(join(lookup_dir, name))) {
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

std::vector<std::string> spellings(std::string_view dos_path) {
    std::string path(dos_path);
    for (char& c : path)
        if (c == '\\') c = '/';
    size_t slash = path.rfind('/');
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    std::string dir = slash == std::string::npos ? std::string() : resolve(path.substr(0, slash + 1));
    if (dir.empty()) dir = ".";
    std::vector<std::string> found;
    for (const std::string& candidate : os::list(dir))
        if (same_name_folded(candidate, name)) found.push_back(candidate);
    std::sort(found.begin(), found.end(), [&](const std::string& a, const std::string& b) {
        if ((a == name) != (b == name)) return a == name;
        return a < b;
    });
    return found;
}

binary_file::~binary_file() { close(); }

binary_file::binary_file(binary_file&& other) noexcept { *this = std::move(other); }

binary_file& binary_file::operator=(binary_file&& other) noexcept {
    if (this != &other) {
        close();
        fd_ = std::exchange(other.fd_, -1);
        kept_path_ = std::move(other.kept_path_);
        kept_mode_ = other.kept_mode_;
        host_path_ = std::move(other.host_path_);
        missing_from_ = std::exchange(other.missing_from_, std::nullopt);
        missing_seen_ns_ = other.missing_seen_ns_;
        other.kept_path_.clear();
    }
    return *this;
}

bool binary_file::open(std::string_view dos_path, access mode) {
    close();
    kept_path_.clear();
    missing_from_.reset();
    fd_ = os::open(resolve(dos_path), mode);
    return fd_ >= 0;
}

namespace {

// A directory changed this lately before a look may change again with its
// time unchanged: times in nanoseconds are kept to the system's clock tick
// (some 4-10 ms); a time in whole seconds may be FAT's, kept to two.
constexpr int64_t fine_time_grain_ns = 20 * 1000000;
constexpr int64_t whole_second_grain_ns = int64_t{3} * 1000000000;

int64_t time_grain_ns(int64_t modified_ns) {
    return modified_ns % 1000000000 == 0 ? whole_second_grain_ns : fine_time_grain_ns;
}

std::string directory_of(const std::string& path) {
    size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

}  // namespace

bool binary_file::keep_open(std::string_view dos_path, access mode) {
    if (dos_path == kept_path_ && mode == kept_mode_) {
        if (fd_ >= 0) {
            std::optional<file_stamp> named = os::stamp(host_path_);
            std::optional<file_stamp> held = os::stamp(fd_);
            if (named && held && named->same_file(*held)) {
                kept_stamp_ = held;
                return true;
            }
        } else if (missing_from_) {
            std::optional<file_stamp> dir = os::stamp(directory_of(host_path_));
            if (dir && dir->same_file(*missing_from_) && dir->modified_ns == missing_from_->modified_ns &&
                missing_from_->modified_ns + time_grain_ns(missing_from_->modified_ns) <= missing_seen_ns_)
                return false;
        }
    }
    close();
    kept_path_ = dos_path;
    kept_mode_ = mode;
    missing_from_.reset();
    // The time and the directory first: a name that appears after them is
    // seen by the look or changes the directory's time.
    int64_t seen = os::wall_clock_ns();
    host_path_ = resolve(dos_path);
    std::optional<file_stamp> dir = os::stamp(directory_of(host_path_));
    fd_ = os::open(host_path_, mode);
    if (fd_ < 0 && errno == ENOENT && dir) {
        missing_from_ = dir;
        missing_seen_ns_ = seen;
    }
    if (fd_ >= 0) kept_stamp_ = os::stamp(fd_);
    return fd_ >= 0;
}

std::optional<file_stamp> binary_file::stamp() const {
    if (fd_ < 0) return std::nullopt;
    return os::stamp(fd_);
}

void binary_file::close() {
    if (fd_ >= 0) os::close(fd_);
    fd_ = -1;
    kept_stamp_.reset();
}

size_t binary_file::read_at(uint64_t offset, void* dest, size_t count) {
    return fd_ < 0 ? 0 : os::read_at(fd_, offset, dest, count);
}

size_t binary_file::write_at(uint64_t offset, const void* source, size_t count) {
    return fd_ < 0 ? 0 : os::write_at(fd_, offset, source, count);
}

int64_t binary_file::length() const { return fd_ < 0 ? -1 : os::length(fd_); }

binary_file::lock_result binary_file::try_lock_shared(uint64_t offset, uint64_t count) {
    return fd_ < 0 ? lock_result::unsupported : os::try_lock_shared(fd_, offset, count);
}

void binary_file::unlock(uint64_t offset, uint64_t count) {
    if (fd_ >= 0) os::unlock(fd_, offset, count);
}

std::optional<std::string> read_bytes(std::string_view dos_path, size_t limit, bool* cut) {
    bool more = false;
    std::optional<std::string> bytes = os::read_at_most(resolve(dos_path), limit, more);
    if (bytes) {
        size_t end = bytes->find('\x1A');
        if (end != std::string::npos) {
            bytes->erase(end);
            more = false;  // the text ended inside the bytes read
        }
    }
    if (cut != nullptr) *cut = bytes && more;
    return bytes;
}

std::string read_problem(std::string_view dos_path, bool directory) {
    return os::read_problem(resolve(dos_path), directory);
}

std::optional<int64_t> modified_seconds(std::string_view dos_path) { return os::modified(resolve(dos_path)); }

std::optional<std::string> read_text(std::string_view dos_path, size_t limit) {
    std::optional<std::string> bytes = read_bytes(dos_path, limit);
    if (bytes) std::erase(*bytes, '\r');
    return bytes;
}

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
    return os::replace(resolve(dos_path), bytes, {});
}

bool replace_existing(std::string_view dos_path, std::string_view bytes) {
    return os::replace(resolve(dos_path), bytes, {.must_exist = true});
}

bool replace_file(const std::string& path, std::string_view bytes, const replace_options& options) {
    return os::replace(path, bytes, options);
}

void remove_stale_temporaries(std::string_view dos_path) { os::remove_stale_beside(resolve(dos_path)); }

void remove_stale_temporaries_beside(const std::string& path) { os::remove_stale_beside(path); }

}  // namespace platform::dos
