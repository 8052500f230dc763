// Starting the built door as a board does (door_process.h).
#include "door_process.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <thread>

#include "fd_reader.h"

extern char** environ;

namespace support {

using steady = std::chrono::steady_clock;

termios ttydefaults_mode() {
    termios t{};
    // A program that leaves this mode alone gets CR as LF, loses the eighth bit of its input and
    // sees whole lines only.
    t.c_iflag = ICRNL | ISTRIP | IXON | BRKINT | IMAXBEL;
    t.c_oflag = OPOST | ONLCR;
    t.c_lflag = ECHO | ICANON | ISIG | IEXTEN | ECHOE | ECHOKE | ECHOCTL;
    t.c_cflag = CS7 | PARENB | CREAD | HUPCL;
    // Control characters not set here stay 0, which Linux takes as disabled.
    t.c_cc[VINTR] = 3;
    t.c_cc[VQUIT] = 28;
    t.c_cc[VERASE] = 127;
    t.c_cc[VKILL] = 21;
    t.c_cc[VEOF] = 4;
    t.c_cc[VMIN] = 1;
    t.c_cc[VSUSP] = 26;
    cfsetispeed(&t, B38400);
    cfsetospeed(&t, B38400);
    return t;
}

termios raw_mode() {
    termios t = ttydefaults_mode();
    cfmakeraw(&t);
    return t;
}

std::vector<std::string> plain_environment() {
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e) {
        std::string entry = *e;
        bool door_own = false;
        // Matched at the start of the entry only. A prefix with "=" drops one exact variable; one
        // without drops a family, so "SBBS" removes both SBBSCTRL and SBBSNODE.
        for (const char* prefix : {"DOOR_", "COMSPEC=", "RANKSCOPE_INI=", "SBBS", "WWIV_", "ELEBBS", "mysticbbs="})
            door_own = door_own || entry.rfind(prefix, 0) == 0;
        if (!door_own) env.push_back(entry);
    }
    return env;
}

// The pointer arrays point into the by-value vectors, which therefore have to live until execve.
// The program path is used as given, without a PATH search. _exit keeps the forked child from
// running the test's exit handlers or flushing its copied buffers.
void exec_door(const std::string& program, std::vector<std::string> argv, std::vector<std::string> env) {
    std::vector<char*> args, envp;
    for (auto& a : argv) args.push_back(a.data());
    args.push_back(nullptr);
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    execve(program.c_str(), args.data(), envp.data());
    _exit(121);
}

door_process::door_process(const door_launch& launch) {
    // Runs in the child only and never returns: it ends in exec or in _exit. Code 120 means the
    // working directory could not be entered, 121 that exec failed.
    auto start = [&] {
        if (!launch.cwd.empty() && chdir(launch.cwd.c_str()) != 0) _exit(120);
        if (!launch.pty) {
            int null_fd = open("/dev/null", O_RDWR);
            for (int fd = 0; fd <= 2; ++fd) dup2(null_fd, fd);
            if (null_fd > 2) close(null_fd);
        } else if (launch.pty_mode) {
            tcsetattr(STDIN_FILENO, TCSANOW, &*launch.pty_mode);
        }
        // Moved out of the way first, so one mapping cannot overwrite another's source.
        std::vector<std::pair<int, int>> moved;
        // With {3, 4} and {4, 3}, a direct dup2 onto 3 would lose the old 3 before it was copied
        // to 4. The copies from 100 up close themselves at exec.
        for (auto [child, parent] : launch.inherit) moved.emplace_back(child, fcntl(parent, F_DUPFD_CLOEXEC, 100));
        for (auto [child, parent] : moved) dup2(parent, child);  // dup2 clears close-on-exec
        if (launch.file_size_limit != RLIM_INFINITY) {
            // Soft and hard limit are both set, and they carry over the exec.
            rlimit limit{launch.file_size_limit, launch.file_size_limit};
            setrlimit(RLIMIT_FSIZE, &limit);
        }
        exec_door(launch.program, launch.argv, launch.env);
    };
    if (launch.pty) {
        winsize ws{};
        ws.ws_row = launch.rows;
        ws.ws_col = launch.columns;
        // The child gets its end of the pty on descriptors 0 to 2; pty_ is the test's end.
        pid_ = forkpty(&pty_, nullptr, nullptr, &ws);
    } else {
        pid_ = fork();
    }
    if (pid_ == 0) start();
    if (pty_ >= 0) watch(pty_);
}

// Kills and reaps a door that is still running. After wait_exit has reaped it pid_ is -1, so no
// other process can be hit.
door_process::~door_process() {
    if (pid_ > 0) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
    for (int fd : watched_) close(fd);
}

// Watching also hands over ownership, since the destructor closes these descriptors. A duplicate
// would be closed twice.
void door_process::watch(int fd) {
    if (std::find(watched_.begin(), watched_.end(), fd) == watched_.end()) watched_.push_back(fd);
}

// Searches everything received since the start, so a needle that came earlier succeeds at once,
// even with a limit of 0.
bool door_process::wait_for(int fd, const std::string& needle, std::chrono::milliseconds limit) {
    auto until = steady::now() + limit;
    while (received_[fd].find(needle) == std::string::npos) {
        if (steady::now() >= until) return false;
        // pump can return false without waiting, for instance after a hang-up, so the sleep keeps
        // this from spinning.
        if (!pump(until)) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

bool door_process::send(int fd, const std::string& bytes) {
    size_t done = 0;
    auto until = steady::now() + std::chrono::seconds(5);
    while (done < bytes.size() && steady::now() < until) {
        ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
        // When a write takes nothing, the door's output is read for up to 10 ms, so a door stuck
        // on its own output can get back to reading.
        if (n > 0) done += static_cast<size_t>(n);
        else pump(steady::now() + std::chrono::milliseconds(10));
    }
    return done == bytes.size();
}

void door_process::close_fd(int fd) {
    watched_.erase(std::remove(watched_.begin(), watched_.end(), fd), watched_.end());
    close(fd);
    if (fd == pty_) pty_ = -1;
}

int door_process::wait_exit(std::chrono::milliseconds limit) {
    auto until = steady::now() + limit;
    while (steady::now() < until) {
        int status;
        if (waitpid(pid_, &status, WNOHANG) == pid_) {
            pid_ = -1;
            // Output can still be waiting after the exit; reading goes on until a pump brings
            // nothing.
            while (pump(steady::now() + std::chrono::milliseconds(50))) {
            }  // what it wrote last
            // A door ended by SIGKILL (9) gives 137.
            return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        }
        if (!pump(std::min(until, steady::now() + std::chrono::milliseconds(10))))
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return -1;
}

// One poll over the watched descriptors; true when something was read.
bool door_process::pump(steady::time_point until) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - steady::now()).count();
    if (left <= 0 || watched_.empty()) return false;
    std::vector<pollfd> p;
    for (int fd : watched_) p.push_back({fd, POLLIN, 0});
    if (poll(p.data(), p.size(), static_cast<int>(left)) <= 0) return false;
    bool got = false;
    // read_into stands before "|| got", so every ready descriptor is read even when an earlier one
    // already gave data.
    for (const pollfd& each : p)
        if (each.revents & POLLIN) got = read_into(each.fd, received_[each.fd]) || got;
    return got;
}

}  // namespace support
