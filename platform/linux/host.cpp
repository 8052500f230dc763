// The tick clock with the door's waits, the host services (environment, the
// sysop's shell, current directory, start-up messages, exit) and the signals,
// on Linux. The caller's line is in line.cpp, the sysop's terminal in
// terminal.cpp.
#include "host.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "linux.h"
#include "posix.h"
#include "temp_files.h"

namespace platform::linux_backend {

volatile sig_atomic_t hangup_flag = 0;

namespace {

// A byte is written here by the hang-up handler, so a wait that was about to
// begin when the signal came still wakes at once.
int wake_read = -1;
int wake_write = -1;
// Set while a local session watches standard input for the board's hang-up
// (see unreachable_local_input_ended): the clock's waits wake on it too.
bool watch_stdin = false;

void on_hangup(int) {
    hangup_flag = 1;
    if (wake_write >= 0) {
        int saved = errno;
        ssize_t ignored = ::write(wake_write, "", 1);
        (void)ignored;
        errno = saved;
    }
}

// A signal that ends the process: remove the temporary files of a replace
// under way and give the terminal back first, then die of it.
void on_fatal(int sig) {
    temp_files::remove_kept();
    platform::run_exit_restorers();
    signal(sig, SIG_DFL);
    raise(sig);
}

timespec as_timespec(uint64_t ns) {
    timespec t;
    t.tv_sec = static_cast<time_t>(ns / ns_per_second);
    t.tv_nsec = static_cast<long>(ns % ns_per_second);
    return t;
}

// Ticks counted from the clock's creation (process start), so the count
// stays far from where the signed comparisons would wrap. A kernel turn
// reads the count once and a screen makes hundreds of turns: the fine clock
// is read again only once the coarse one has stepped (every few
// milliseconds) or the door has slept, so a busy door's count is at most a
// coarse step late and a waking door's exact.
class monotonic_clock : public clock {
public:
    monotonic_clock(serial_line* line, keyboard* keys) : start_(monotonic_ns()), line_(line), keys_(keys) {}

    uint32_t ticks() override { return static_cast<uint32_t>(ticks64()); }

    void wait_for_input() override { wait_until(ticks() + 1); }

    void wait_for_input_until(uint32_t tick) override { wait_until(tick); }

    void sleep_past(uint32_t tick) override {
        platform::flush_all();
        for (;;) {
            uint64_t now64 = ticks64();
            auto now = static_cast<uint32_t>(now64);
            if (static_cast<int32_t>(now) > static_cast<int32_t>(tick)) return;
            timespec deadline = as_timespec(wake_ns(now64 + (tick - now) + 1));
            clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &deadline, nullptr);
            woke();
        }
    }

private:
    uint64_t ticks64() {
        uint64_t coarse = coarse_ns();
        saw_coarse(coarse);
        if (!read_ || coarse != read_coarse_) {
            read_ = true;
            read_coarse_ = coarse;
            read_ticks_ = ticks_in(monotonic_ns() - start_);
        }
        return read_ticks_;
    }

    void woke() {
        read_ = false;
        poll_gate::woke();
    }

    uint64_t wake_ns(uint64_t tick) const { return start_ + ns_until_tick(tick); }

    // Asleep until input may have come, a hang-up, or the count reaches
    // `tick`; no longer than a tick while something is only seen by looking
    // (a modem's carrier, a half-read key), while output waits for a caller
    // who has not taken it all, or after a hang-up (the kernel acts on it at
    // its next turn).
    void wait_until(uint32_t tick) {
        platform::flush_all();
        // Not asleep, but what was waiting is there to be taken: the next
        // turn asks again.
        if ((line_ != nullptr && line_->door_waits()) || (keys_ != nullptr && keys_->key_waiting())) {
            platform::turn_count_moved();
            return;
        }

        uint64_t now64 = ticks64();
        auto now = static_cast<uint32_t>(now64);
        bool tick_only = hangup_flag != 0 ||
                         (line_ != nullptr && line_->opened() && (line_->carrier_polled() || line_->output_waiting())) ||
                         (keys_ != nullptr && keys_->settling());
        // A deadline not in the future was met by the turn just run (or
        // cannot be, inside a turn): the next tick then, as without one.
        if (static_cast<int32_t>(tick - now) <= 0 || (tick_only && static_cast<int32_t>(tick - (now + 1)) > 0))
            tick = now + 1;

        pollfd fds[4];
        nfds_t count = 0;
        int line_fd = line_ != nullptr ? line_->wait_fd() : -1;
        int keys_fd = keys_ != nullptr ? keys_->wait_fd() : -1;
        if (line_fd >= 0) fds[count++] = {line_fd, POLLIN, 0};
        if (keys_fd >= 0 && keys_fd != line_fd) fds[count++] = {keys_fd, POLLIN, 0};
        if (wake_read >= 0) fds[count++] = {wake_read, POLLIN, 0};
        if (watch_stdin && line_fd != STDIN_FILENO && keys_fd != STDIN_FILENO) fds[count++] = {STDIN_FILENO, POLLIN, 0};

        uint64_t until = wake_ns(now64 + static_cast<uint32_t>(tick - now));
        uint64_t fine = monotonic_ns();
        timespec timeout = as_timespec(until > fine ? until - fine : 0);
        // A hang-up or termination signal interrupts this (no SA_RESTART),
        // or, come just before it, leaves its byte in the wake pipe.
        ppoll(fds, count, &timeout, nullptr);
        if (wake_read >= 0) {
            char drained[64];
            while (::read(wake_read, drained, sizeof drained) > 0) {
            }
        }
        woke();
    }

    uint64_t start_;
    bool read_ = false;
    uint64_t read_coarse_ = 0;  // the coarse clock when the count was last read
    uint64_t read_ticks_ = 0;
    serial_line* line_;
    keyboard* keys_;
};

// The sysop's terminal for a shell when standard input and output carry the
// caller: the controlling terminal, unless that is the caller's own.
int sysop_terminal() {
    if (tcgetsid(STDIN_FILENO) != -1 || tcgetsid(STDOUT_FILENO) != -1) return -1;
    return ::open("/dev/tty", O_RDWR | O_CLOEXEC | O_NOCTTY);
}

// A COMSPEC that names an executable file is run as it is (spaces in its
// path included); anything else is a command line for /bin/sh.
bool names_program(const char* command) {
    struct stat st;
    return stat(command, &st) == 0 && S_ISREG(st.st_mode) && access(command, X_OK) == 0;
}

class linux_host : public host {
public:
    linux_host(display* disp, bool caller_on_stdout) : disp_(disp), caller_on_stdout_(caller_on_stdout) {}

    const char* get_env(const char* name) override { return std::getenv(name); }

    int run_shell(const char* command) override {
        if (command == nullptr || *command == '\0') return -1;
        int terminal = -1;
        if (caller_on_line()) {
            terminal = sysop_terminal();
            if (terminal < 0) return -1;  // never hand the caller a shell
        }
        if (disp_ != nullptr) disp_->suspend();
        int status = run_and_wait(command, terminal);
        if (terminal >= 0) close(terminal);
        if (disp_ != nullptr) disp_->resume();
        return status;
    }

    std::string current_dir() override {
        std::vector<char> buffer(256);
        while (getcwd(buffer.data(), buffer.size()) == nullptr) {
            if (errno != ERANGE) return std::string();
            buffer.resize(buffer.size() * 2);
        }
        return buffer.data();
    }

    bool change_dir(const std::string& dir) override { return chdir(dir.c_str()) == 0; }

    // While a display may own the terminal, messages wait for the exit,
    // which prints them once the terminal is restored.
    void put_line(const char* text) override {
        if (serial_line* line = platform::installed().line) tell_caller_not_set_up(*line);
        if (disp_ != nullptr)
            pending_.emplace_back(text);
        else
            write_line(text);
    }

    [[noreturn]] void exit(int code) override {
        platform::session_ending(code);
        platform::flush_all();
        platform::run_exit_restorers();
        for (const auto& text : pending_) write_line(text.c_str());
        std::fflush(nullptr);
        std::exit(code);
    }

    bool hangup_requested() override { return hangup_signalled() || unreachable_local_input_ended(); }

private:
    // Whether the caller is on standard input and output now: the stdio line
    // carries a remote session only once the runtime has opened it, and a
    // line DOOR32.SYS handed over (a socket) leaves them to the sysop.
    bool caller_on_line() const {
        if (!caller_on_stdout_) return false;
        const serial_line* line = platform::installed().line;
        return line == nullptr || (line->opened() && line->on_stdio());
    }

    // A local session that nobody can type into (no sysop keyboard, and
    // standard input, where the board's caller would be, is not a terminal)
    // ends when that input ends: the board has hung up, and the door must not
    // wait for keys that can never come. Bytes there are nobody's keys.
    bool unreachable_local_input_ended() {
        watch_stdin = false;
        if (!caller_on_stdout_ || caller_on_line()) return false;
        const keyboard* keys = platform::installed().keys;
        if (keys != nullptr && keys->wait_fd() >= 0) return false;
        if (stdin_is_tty_ < 0) stdin_is_tty_ = isatty(STDIN_FILENO) ? 1 : 0;
        if (stdin_is_tty_ == 1) return false;
        watch_stdin = true;
        if (!stdin_look_.due()) return false;
        pollfd in{STDIN_FILENO, POLLIN, 0};
        if (poll(&in, 1, 0) <= 0) return false;
        if (in.revents & POLLNVAL) return true;
        char discard[4096];
        ssize_t n = read(STDIN_FILENO, discard, sizeof discard);
        return n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR);
    }

    // Whether standard error is where the caller reads: the same open file
    // as standard output while that carries the caller (a board's pty or
    // socket on all three). The log has the text then.
    bool stderr_is_callers() const {
        const serial_line* line = platform::installed().line;
        if (!caller_on_stdout_ || line == nullptr || !(line->opened() || line->caller_waiting())) return false;
        struct stat out, err;
        if (fstat(STDOUT_FILENO, &out) != 0 || fstat(STDERR_FILENO, &err) != 0) return false;
        return out.st_dev == err.st_dev && out.st_ino == err.st_ino;
    }

    void write_line(const char* text) {
        if (stderr_is_callers()) return;
        std::FILE* out = caller_on_stdout_ ? stderr : stdout;
        std::fputs(text, out);
        std::fputc('\n', out);
        std::fflush(out);
    }

    // The shell's group takes the terminal's foreground from the door, when
    // the door has it; true when it did.
    static bool hand_terminal(int tty, pid_t door_group, pid_t shell_group) {
        return tcgetpgrp(tty) == door_group && tcsetpgrp(tty, shell_group) == 0;
    }

    // Fork and run the command in a process group of its own, which has the
    // terminal's foreground meanwhile (job control and the terminal's keys
    // are the shell's) and gives it back after. The door ignores keyboard
    // signals meanwhile, as system() does, and the stop that taking the
    // terminal back from the background would bring. A hang-up or
    // termination signal hangs the whole group up, so the session can still
    // end in order.
    static int run_and_wait(const char* command, int terminal) {
        struct sigaction ignore{}, old_int{}, old_quit{}, old_ttou{};
        ignore.sa_handler = SIG_IGN;
        sigemptyset(&ignore.sa_mask);
        sigaction(SIGINT, &ignore, &old_int);
        sigaction(SIGQUIT, &ignore, &old_quit);
        sigaction(SIGTTOU, &ignore, &old_ttou);
        bool direct = names_program(command);
        int tty = terminal >= 0 ? terminal : STDIN_FILENO;
        pid_t door_group = getpgrp();

        pid_t pid = fork();
        if (pid == 0) {
            setpgid(0, 0);
            // Here as well as in the door: whichever runs first, the shell
            // never starts in the background.
            hand_terminal(tty, door_group, getpid());
            for (int sig : {SIGINT, SIGQUIT, SIGPIPE, SIGXFSZ, SIGTTOU, SIGTTIN, SIGTSTP}) signal(sig, SIG_DFL);
            if (terminal >= 0) {
                dup2(terminal, STDIN_FILENO);
                dup2(terminal, STDOUT_FILENO);
                dup2(terminal, STDERR_FILENO);
            }
            if (direct)
                execl(command, command, static_cast<char*>(nullptr));
            else
                execl("/bin/sh", "sh", "-c", command, static_cast<char*>(nullptr));
            _exit(127);
        }
        int status = -1;
        if (pid > 0) {
            setpgid(pid, pid);
            bool handed = hand_terminal(tty, door_group, pid);
            status = wait_watching_the_caller(pid, tty, door_group, handed);
            if (handed) tcsetpgrp(tty, door_group);
        }
        sigaction(SIGINT, &old_int, nullptr);
        sigaction(SIGQUIT, &old_quit, nullptr);
        sigaction(SIGTTOU, &old_ttou, nullptr);
        if (status >= 0 && WIFEXITED(status)) return WEXITSTATUS(status);
        return -1;
    }

    // Every process below `roots` (their children, theirs, ...) not yet in
    // `known`, added to it with a pidfd each: an interactive shell puts each
    // job in a process group of its own, which a signal to the shell's
    // group does not reach, and the pidfd keeps a later signal off a pid
    // used again meanwhile.
    struct descendant {
        pid_t pid;
        int fd;
    };
    static void gather_descendants(std::vector<pid_t> roots, std::vector<descendant>& known) {
        namespace fs = std::filesystem;
        while (!roots.empty()) {
            pid_t parent = roots.back();
            roots.pop_back();
            std::error_code ec;
            for (const auto& task : fs::directory_iterator("/proc/" + std::to_string(parent) + "/task", ec)) {
                std::ifstream children(task.path() / "children");
                for (pid_t child; children >> child;) {
                    bool seen = std::any_of(known.begin(), known.end(), [&](const descendant& d) { return d.pid == child; });
                    if (seen) continue;
                    int fd = static_cast<int>(syscall(SYS_pidfd_open, child, 0));
                    if (fd < 0) continue;
                    known.push_back({child, fd});
                    roots.push_back(child);
                }
            }
        }
    }

    static void signal_descendants(const std::vector<descendant>& known, int sig) {
        for (const descendant& d : known) syscall(SYS_pidfd_send_signal, d.fd, sig, nullptr, 0);
    }

    static bool any_descendant_alive(const std::vector<descendant>& known) {
        return std::any_of(known.begin(), known.end(), [](const descendant& d) {
            pollfd exited{d.fd, POLLIN, 0};
            return poll(&exited, 1, 0) == 0;
        });
    }

    // Wait for the shell while watching the caller's line, which the kernel
    // does not meanwhile. A hang-up there, or a hang-up or termination
    // signal, hangs the shell's group up (SIGHUP); whatever of the group is
    // still there half a second later is killed, so neither the shell nor a
    // job it started outlives the session. A shell that ends by itself
    // leaves its jobs to the sysop. A shell stopped (a key at the terminal,
    // a read from the background) is given the terminal, when the door has
    // it, and continued: the door waits for it and nothing else would.
    static int wait_watching_the_caller(pid_t pid, int tty, pid_t door_group, bool& handed) {
        serial_line* line = platform::installed().line;
        int exited_fd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
        int status = -1;
        bool ended = false;
        uint64_t hung_up_at = 0;
        bool killed = false;
        std::vector<descendant> started;
        for (;;) {
            if (!ended) {
                int got = 0;
                pid_t done = waitpid(pid, &got, WNOHANG | WUNTRACED);
                if (done == pid && WIFSTOPPED(got)) {
                    if (hand_terminal(tty, door_group, pid)) handed = true;
                    kill(-pid, SIGCONT);
                } else if (done == pid) {
                    status = got;
                    ended = true;
                } else if (done < 0 && errno != EINTR) {
                    ended = true;
                }
            }
            // Done once the shell has ended, unless it was hung up and some
            // of what it started is still there.
            if (ended && (hung_up_at == 0 || killed || (kill(-pid, 0) != 0 && !any_descendant_alive(started))))
                break;

            bool gone = hangup_signalled() || (line != nullptr && line->gone());
            if (gone && hung_up_at == 0) {
                // Found before the hang-up, while they are still the shell's children.
                gather_descendants({pid}, started);
                kill(-pid, SIGHUP);
                signal_descendants(started, SIGHUP);
                kill(-pid, SIGCONT);  // a stopped member takes its hang-up too
                signal_descendants(started, SIGCONT);
                hung_up_at = monotonic_ns();
            } else if (hung_up_at != 0 && !killed && monotonic_ns() - hung_up_at > ns_per_second / 2) {
                std::vector<pid_t> roots{pid};
                for (const descendant& d : started) {
                    pollfd exited{d.fd, POLLIN, 0};
                    if (poll(&exited, 1, 0) == 0) roots.push_back(d.pid);  // still that process
                }
                gather_descendants(roots, started);  // and what they started meanwhile
                kill(-pid, SIGKILL);
                signal_descendants(started, SIGKILL);
                killed = true;
                continue;
            }
            // Woken by the shell's end, the caller's hang-up or a signal;
            // a tenth of a second at most, for a carrier that only status
            // shows, and a fiftieth while only the rest of the group is awaited.
            pollfd fds[2];
            nfds_t count = 0;
            if (exited_fd >= 0 && !ended) fds[count++] = {exited_fd, POLLIN, 0};
            int line_fd = line != nullptr && hung_up_at == 0 ? line->wait_fd() : -1;
            if (line_fd >= 0) fds[count++] = {line_fd, POLLRDHUP, 0};
            timespec wait = as_timespec(ended ? ns_per_second / 50 : ns_per_second / 10);
            ppoll(fds, count, &wait, nullptr);
        }
        if (exited_fd >= 0) close(exited_fd);
        for (const descendant& d : started) close(d.fd);
        return status;
    }

    display* disp_;
    bool caller_on_stdout_;
    std::vector<std::string> pending_;
    poll_gate stdin_look_;  // standard input looked at every few milliseconds, and after every wake
    int stdin_is_tty_ = -1;  // not yet asked
};

}  // namespace

std::unique_ptr<clock> make_clock(serial_line* line, keyboard* keys) {
    return std::make_unique<monotonic_clock>(line, keys);
}

void tell_caller_not_set_up(serial_line& line) {
    if (!line.opened() && !line.caller_waiting()) return;
    static constexpr char text[] = "\r\nThis door is not set up yet; the sysop has been told.\r\n";
    for (const char* c = text; *c != '\0'; ++c) line.send(0, static_cast<uint8_t>(*c));
    line.flush();
}

std::unique_ptr<host> make_host(display* disp, bool caller_on_stdout) {
    return std::make_unique<linux_host>(disp, caller_on_stdout);
}

namespace {

// The signals whose default is to end the process, that a handler can catch
// and the door does not act on otherwise: each ends it through on_fatal.
constexpr int ending_signals[] = {SIGINT, SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM, SIGVTALRM,
                                  SIGPROF, SIGXCPU, SIGPWR, SIGABRT};

void ignore_pipe_and_file_size() {
    struct sigaction action{};
    sigemptyset(&action.sa_mask);
    action.sa_handler = SIG_IGN;
    sigaction(SIGPIPE, &action, nullptr);
    // Past a file size limit a write then fails (EFBIG) and the replace is
    // given up with the old file intact, instead of the process being killed.
    sigaction(SIGXFSZ, &action, nullptr);
}

void end_through_on_fatal(int sig) {
    struct sigaction action{};
    sigemptyset(&action.sa_mask);
    action.sa_handler = on_fatal;
    action.sa_flags = SA_RESETHAND;
    sigaction(sig, &action, nullptr);
}

}  // namespace

void install_signal_handlers() {
    ignore_pipe_and_file_size();
    if (wake_read < 0) {
        int fds[2];
        if (pipe2(fds, O_NONBLOCK | O_CLOEXEC) == 0) {
            wake_read = fds[0];
            wake_write = fds[1];
        }
    }

    // No SA_RESTART: a blocked write or a wait returns, and the line reports
    // the carrier lost at the next kernel turn.
    struct sigaction action{};
    sigemptyset(&action.sa_mask);
    action.sa_handler = on_hangup;
    action.sa_flags = 0;
    sigaction(SIGHUP, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);

    for (int sig : ending_signals) end_through_on_fatal(sig);
}

void install_batch_signal_handlers() {
    ignore_pipe_and_file_size();
    end_through_on_fatal(SIGHUP);
    end_through_on_fatal(SIGTERM);
    for (int sig : ending_signals) end_through_on_fatal(sig);
}

}  // namespace platform::linux_backend
