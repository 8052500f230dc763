// The fuzz targets' shared harness: the board directory (in /dev/shm when
// there is one, so that the text writer's fsync costs nothing), fresh fakes
// for every input, and the invariant check.
#include "fuzz_support.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <vector>

#include "platform/platform.h"

namespace fuzz {

namespace {

std::string make_board_dir() {
    const char* base = "/dev/shm";
    struct stat st;
    if (::stat(base, &st) != 0 || !S_ISDIR(st.st_mode) || ::access(base, W_OK) != 0) {
        base = std::getenv("TMPDIR");
        if (base == nullptr || *base == '\0') base = "/tmp";
    }
    std::string templ = std::string(base) + "/rsfz-XXXXXX";
    std::vector<char> name(templ.begin(), templ.end());
    name.push_back('\0');
    if (::mkdtemp(name.data()) == nullptr) {
        std::perror("fuzz: mkdtemp");
        std::abort();
    }
    return name.data();
}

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

session::session() {
    od_reset_runtime();
    platform::install({&line, &keys, &clock, &host, &screen, nullptr});
}

session::~session() {
    od_reset_runtime();
    platform::install({});
}

// Never destroyed, so that the exit handler that removes it can still name it.
const std::string& board_dir() {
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

void write_file(const std::string& name, std::string_view bytes) {
    std::ofstream out(board_dir() + "/" + name, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::optional<std::string> read_file(const std::string& name) {
    std::ifstream in(board_dir() + "/" + name, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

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

std::optional<int> run(const std::function<void()>& body) {
    try {
        body();
    } catch (const fake::exit_called& e) {
        return e.code;
    }
    return std::nullopt;
}

void fail(const char* what, const char* file, int line) {
    std::fprintf(stderr, "fuzz invariant broken: %s (%s:%d)\n", what, file, line);
    std::abort();
}

}  // namespace fuzz
