// The node monitor's directories on Linux, as both sides keep them: where
// they are (the setting, or the shared default with one subdirectory a
// board), what makes one fit to hold node sockets (a directory of one user
// that nobody else may write to, never reached through a symbolic link), and
// names reached through an open directory's descriptor. The door's side is
// monitor.cpp, the sysop's monitor_client.cpp.
#include <fcntl.h>
#include <sys/file.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "monitor.h"
#include "posix.h"

namespace platform::linux_backend {

namespace {

constexpr size_t board_name_most = 32;  // the readable part of a board's name

// FNV-1a: a short, stable tag that tells apart boards of the same name.
uint32_t path_hash(const std::string& text) {
    uint32_t hash = 2166136261u;
    for (unsigned char c : text) {
        hash ^= c;
        hash *= 16777619u;
    }
    return hash;
}

bool safe_name_char(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_' || c == '.';
}

// "user 1000 (bbs)", or the number alone for a user without a name.
std::string user_named(uid_t uid) {
    std::string text = "user " + std::to_string(uid);
    char buf[1024];
    passwd entry{};
    passwd* found = nullptr;
    if (::getpwuid_r(uid, &entry, buf, sizeof buf, &found) == 0 && found != nullptr && found->pw_name != nullptr)
        text += std::string(" (") + found->pw_name + ")";
    return text;
}

}  // namespace

std::string monitor_directory(const char* setting) {
    if (setting != nullptr && *setting != '\0') return std::strcmp(setting, "none") == 0 ? std::string() : setting;
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime != nullptr && runtime[0] == '/') return std::string(runtime) + "/rankscope";
    std::error_code ec;
    std::string temp = std::filesystem::temp_directory_path(ec).string();
    if (ec || temp.empty()) temp = "/tmp";
    while (temp.size() > 1 && temp.back() == '/') temp.pop_back();
    return temp + "/rankscope-" + std::to_string(::geteuid());
}

std::string board_name(const std::string& drop_dir) {
    namespace fs = std::filesystem;
    std::error_code ec;
    fs::path node = fs::absolute(drop_dir.empty() ? fs::path(".") : fs::path(drop_dir), ec);
    if (ec) node = drop_dir;
    // Links resolved, so that every spelling of one board's path agrees.
    fs::path real = fs::weakly_canonical(node, ec);
    if (!ec) node = real;
    node = node.lexically_normal();
    if (!node.has_filename() && node != node.root_path()) node = node.parent_path();  // a trailing '/'
    fs::path board = node.parent_path();

    std::string name;
    for (char c : board.filename().string()) {
        if (name.size() == board_name_most) break;
        name += safe_name_char(c) ? c : '_';
    }
    if (name.empty()) name = "board";
    if (name[0] == '.') name[0] = '_';  // never ".", ".." or hidden
    char tag[16];
    std::snprintf(tag, sizeof tag, "-%08x", path_hash(board.string()));
    return name + tag;
}

monitor_place door_monitor_place(const char* setting, const std::string& drop_dir) {
    std::string dir = monitor_directory(setting);
    if (dir.empty() || (setting != nullptr && *setting != '\0')) return monitor_place(dir);
    return monitor_place(dir, board_name(drop_dir));
}

int open_monitor_dir(int at, const std::string& name, const std::string& shown, bool create, uid_t owner,
                     std::string& why) {
    bool made = create && ::mkdirat(at, name.c_str(), 0700) == 0;
    int fd = ::openat(at, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        int error = errno;
        struct stat st {};
        bool seen = ::fstatat(at, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
        if ((error == ELOOP || error == ENOTDIR) && seen)
            why = shown + (S_ISLNK(st.st_mode) ? " is a symbolic link, not a directory" : " is not a directory");
        else if (error == EACCES && seen && owner != any_owner && st.st_uid != owner)
            why = "the directory " + shown + " belongs to " + user_named(st.st_uid) + ", not to " + user_named(owner);
        else
            why = "cannot use the directory " + shown + ": " + std::strerror(error);
        return -1;
    }
    owned_fd dir(fd);
    if (made) ::fchmod(fd, 0700);  // whatever the umask left of it
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        why = "cannot use the directory " + shown + ": " + std::strerror(errno);
        return -1;
    }
    // Anyone else who could write there could put a socket of theirs in a node's place.
    if (owner != any_owner && st.st_uid != owner) {
        why = "the directory " + shown + " belongs to " + user_named(st.st_uid) + ", not to " + user_named(owner) +
              " (owner and mode 0700 expected)";
        return -1;
    }
    if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
        why = "the directory " + shown + " may be written by others than its owner (owner and mode 0700 expected)";
        return -1;
    }
    int kept = dir.fd;
    dir.fd = -1;
    return kept;
}

bool monitor_dir_usable(const std::string& dir, bool create, std::string& why) {
    owned_fd fd(open_monitor_dir(AT_FDCWD, dir, dir, create, ::geteuid(), why));
    return fd.fd >= 0;
}

std::string path_through(int dir_fd, const std::string& name) {
    return "/proc/self/fd/" + std::to_string(dir_fd) + "/" + name;
}

std::string node_socket_name(int node) { return "node" + std::to_string(node) + ".sock"; }
std::string node_lock_name(int node) { return "node" + std::to_string(node) + ".lock"; }

int take_node_lock(int dir_fd, int node, int waits) {
    std::string name = node_lock_name(node);
    for (int waited = 0, stale = 0;;) {
        owned_fd lock(::openat(dir_fd, name.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
        if (lock.fd < 0) return -1;
        if (::flock(lock.fd, LOCK_EX | LOCK_NB) != 0) {
            int error = errno;
            if (error != EWOULDBLOCK || waited++ >= waits) {
                lock.reset();
                errno = error;
                return -1;
            }
            ::usleep(2000);
            continue;
        }
        // The door that held it may have removed the file between our open
        // and our lock: a lock on a file no longer at the name guards nothing.
        struct stat held {}, named {};
        if (::fstat(lock.fd, &held) == 0 && ::fstatat(dir_fd, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 &&
            held.st_dev == named.st_dev && held.st_ino == named.st_ino)
            return lock.release();
        if (++stale == 100) {
            lock.reset();
            errno = EAGAIN;
            return -1;
        }
    }
}

bool remove_node_lock(int dir_fd, int node, int lock_fd) {
    std::string name = node_lock_name(node);
    struct stat held {}, named {};
    return ::fstat(lock_fd, &held) == 0 && ::fstatat(dir_fd, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 &&
           held.st_dev == named.st_dev && held.st_ino == named.st_ino && ::unlinkat(dir_fd, name.c_str(), 0) == 0;
}

void remove_board_dir_if_empty(int base_fd, const std::string& board, int board_fd) {
    struct stat mine {}, named {};
    if (::fstat(board_fd, &mine) == 0 && ::fstatat(base_fd, board.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 &&
        mine.st_dev == named.st_dev && mine.st_ino == named.st_ino)
        ::unlinkat(base_fd, board.c_str(), AT_REMOVEDIR);  // ENOTEMPTY while another door of the board runs
}

}  // namespace platform::linux_backend
