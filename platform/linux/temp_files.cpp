// Temporary files beside the files being replaced (temp_files.h): a fixed
// table of paths that a signal handler can walk without allocating, and the
// start-up sweep of those a killed earlier run left behind.
#include "temp_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstring>
#include <string_view>

#include "posix.h"

namespace platform::linux_backend::temp_files {

namespace {

// A process replaces one or two files at a time; a few slots spare.
constexpr int slot_count = 8;

struct slot {
    std::atomic<bool> used{false};
    volatile sig_atomic_t live = 0;  // the path is complete and to be removed
    char path[PATH_MAX];
};

slot slots[slot_count];

constexpr std::string_view marker = ".new-";

// The pid in a name made by name_for (".BASE.new-PID-N"), or -1.
long pid_in(std::string_view name) {
    if (name.size() < 2 || name[0] != '.') return -1;
    size_t at = name.rfind(marker);
    if (at == std::string_view::npos || at < 2) return -1;
    std::string_view rest = name.substr(at + marker.size());
    size_t dash = rest.find('-');
    if (dash == 0 || dash == std::string_view::npos || dash + 1 == rest.size()) return -1;
    long pid = 0;
    for (size_t i = 0; i < rest.size(); ++i) {
        char c = rest[i];
        if (i == dash) continue;
        if (c < '0' || c > '9') return -1;
        if (i < dash) {
            if (pid > (LONG_MAX - 9) / 10) return -1;
            pid = pid * 10 + (c - '0');
        }
    }
    return pid > 0 ? pid : -1;
}

}  // namespace

int keep(const std::string& path) {
    if (path.size() >= PATH_MAX) return -1;
    for (int i = 0; i < slot_count; ++i) {
        bool expected = false;
        if (!slots[i].used.compare_exchange_strong(expected, true)) continue;
        std::memcpy(slots[i].path, path.c_str(), path.size() + 1);
        std::atomic_signal_fence(std::memory_order_seq_cst);
        slots[i].live = 1;
        return i;
    }
    return -1;
}

void forget(int slot_index) {
    if (slot_index < 0 || slot_index >= slot_count) return;
    slots[slot_index].live = 0;
    std::atomic_signal_fence(std::memory_order_seq_cst);
    slots[slot_index].used.store(false);
}

void remove_kept() {
    int saved = errno;
    for (auto& s : slots)
        if (s.live) ::unlink(s.path);
    errno = saved;
}

std::string name_for(const std::string& base, long pid, unsigned n) {
    return "." + base + std::string(marker) + std::to_string(pid) + "-" + std::to_string(n);
}

int remove_stale(const std::string& dir) {
    owned_fd opened(::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (opened.fd < 0) return 0;
    DIR* d = ::fdopendir(opened.fd);
    if (d == nullptr) return 0;
    int dir_fd = opened.release();  // the directory stream's now: closedir closes it
    int removed = 0;
    while (const dirent* entry = ::readdir(d)) {
        long pid = pid_in(entry->d_name);
        if (pid <= 0 || pid > INT_MAX) continue;
        // A live process (ours or another user's: EPERM) keeps its file.
        if (::kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH) continue;
        struct stat st;
        if (::fstatat(dir_fd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode)) continue;
        if (::unlinkat(dir_fd, entry->d_name, 0) == 0) ++removed;
    }
    ::closedir(d);
    return removed;
}

}  // namespace platform::linux_backend::temp_files
