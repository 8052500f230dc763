// The fuzz targets' shared harness: the board directory (in /dev/shm when
// there is one, so that the text writer's fsync costs nothing), fresh fakes
// for every input, and the invariant check.
#include "fuzz_support.h"

#include <dirent.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <vector>

namespace fuzz {

namespace {

// rsfz-<pid>: a run that ends in a finding aborts without the exit handlers,
// so the directories of processes that are gone are swept by the next one.
std::string make_board_dir() {
    std::string base = "/dev/shm";
    struct stat st;
    // The memory-backed directory is used only if it exists, is a directory and is writable.
    // Otherwise TMPDIR is taken, and a TMPDIR that is set but empty counts as unset, giving /tmp.
    if (::stat(base.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || ::access(base.c_str(), W_OK) != 0) {
        const char* tmp = std::getenv("TMPDIR");
        base = tmp != nullptr && *tmp != '\0' ? tmp : "/tmp";
    }
    if (DIR* d = ::opendir(base.c_str())) {
        while (const dirent* e = ::readdir(d)) {
            int pid = 0;
            // Zero and negative numbers must be skipped, because kill would take them as process
            // groups and not as one process.
            if (std::sscanf(e->d_name, "rsfz-%d", &pid) != 1 || pid <= 0) continue;
            // Signal 0 delivers nothing and only tests for the process. ESRCH alone proves it
            // gone; EPERM means it runs under another user, so its directory stays.
            if (::kill(pid, 0) == 0 || errno != ESRCH) continue;
            std::string stale = base + "/" + e->d_name;
            if (DIR* s = ::opendir(stale.c_str())) {
                // The files go first, since rmdir removes only an empty directory.
                while (const dirent* f = ::readdir(s))
                    if (f->d_name[0] != '.') ::unlink((stale + "/" + f->d_name).c_str());
                ::closedir(s);
            }
            ::rmdir(stale.c_str());
        }
        ::closedir(d);
    }
    std::string dir = base + "/rsfz-" + std::to_string(::getpid());
    // A directory left by an earlier process with the same pid is reused: the sweep passes it over
    // because that pid is now alive.
    if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) {
        std::perror("fuzz: mkdir");
        std::abort();
    }
    return dir;
}

// Names are gathered in full before returning, so clear_board never deletes while the directory is
// being read. A directory that cannot be opened gives an empty list.
std::vector<std::string> entries(const std::string& dir) {
    std::vector<std::string> names;
    if (DIR* d = ::opendir(dir.c_str())) {
        while (const dirent* e = ::readdir(d)) {
            std::string n = e->d_name;
            if (n != "." && n != "..") names.push_back(n);
        }
        ::closedir(d);
    }
    std::sort(names.begin(), names.end());
    return names;
}

void remove_board() {
    clear_board();
    ::rmdir(board_dir().c_str());
}

}  // namespace

// Never destroyed, so that the exit handler that removes it can still name it.
const std::string& board_dir() {
    // The initializer runs once, on the first call, so the sweep and mkdir happen before any board
    // file is touched.
    static const std::string* dir = [] {
        auto* made = new std::string(make_board_dir());
        std::atexit(remove_board);
        return made;
    }();
    return *dir;
}

void clear_board() {
    for (const auto& name : entries(board_dir())) ::unlink((board_dir() + "/" + name).c_str());
}

// Binary mode keeps CR LF and Ctrl-Z as given, and the stream closes on return, so the bytes can
// be read back at once.
void write_file(const std::string& name, std::string_view bytes) {
    std::ofstream out(board_dir() + "/" + name, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// An empty file gives an empty string, while one that cannot be opened gives nullopt; callers rely
// on the difference.
std::optional<std::string> read_file(const std::string& name) {
    std::ifstream in(board_dir() + "/" + name, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Sets length to the whole file's size but returns at most count bytes: with count 10, a file of
// 1000 bytes gives 10 bytes and length 1000, one of 4 gives 4 and 4. On nullopt length is left
// untouched.
std::optional<std::string> read_start(const std::string& name, size_t count, uint64_t& length) {
    std::ifstream in(board_dir() + "/" + name, std::ios::binary | std::ios::ate);
    if (!in) return std::nullopt;
    length = static_cast<uint64_t>(in.tellg());
    in.seekg(0);
    std::string bytes(std::min<uint64_t>(count, length), '\0');
    in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return bytes;
}

bool file_exists(const std::string& name) {
    return ::access((board_dir() + "/" + name).c_str(), F_OK) == 0;
}

std::string list_board() {
    std::string out;
    for (const auto& name : entries(board_dir())) out += name + "\n";
    return out;
}

void show(const char* what, const std::string& name, const std::string& bytes) {
    std::fprintf(stderr, "--- %s: %s\n", what, name.c_str());
    // Unsigned, so that byte 0x80 prints as \x80 and not as a sign-extended negative number.
    for (unsigned char c : bytes) {
        if (c == '\n')
            std::fputs("\\n\n", stderr);
        else if (c < 32 || c > 126)
            std::fprintf(stderr, "\\x%02X", c);
        else
            std::fputc(c, stderr);
    }
    std::fputc('\n', stderr);
}

// Aborts instead of throwing, so no catch block on the way up can swallow a broken invariant.
void fail(const char* what, const char* file, int line) {
    std::fprintf(stderr, "fuzz invariant broken: %s (%s:%d)\n", what, file, line);
    std::abort();
}

}  // namespace fuzz
