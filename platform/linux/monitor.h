// The node monitor on Linux: the door's side (monitor.cpp), which publishes
// the session on node<N>.sock, the sysop's side, rankscope --monitor
// (monitor_client.cpp), and the directory rules both keep (monitor_dir.cpp).
// The messages are in platform/monitor_protocol.h.
#pragma once

#ifndef DOOR_PLATFORM_LINUX
#error "a Linux backend header: only programs (main, tools, tests, benchmarks) include platform/linux/"
#endif

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/platform.h"
#include "platform/screen.h"

namespace platform::linux_backend {

// Where a door publishes its node: `dir` itself when the monitor setting
// names it, else the board's own subdirectory `board` of the shared default
// directory, so that two boards run by one user keep their node numbers apart.
struct monitor_place {
    std::string dir;    // empty: no monitor
    std::string board;  // empty: `dir` holds the node sockets itself
    monitor_place() = default;
    monitor_place(std::string d, std::string b = {}) : dir(std::move(d)), board(std::move(b)) {}
    std::string path() const { return board.empty() ? dir : dir + "/" + board; }
};

// The monitor directory a setting names: the value itself, empty for
// "none", and by default $XDG_RUNTIME_DIR/rankscope, else rankscope-<uid> in
// the temporary directory.
std::string monitor_directory(const char* setting);

// A board's name in the default monitor directory, from the directory that
// holds its node directories (the drop-file directory's parent): that
// directory's own name made a safe file name (at most 32 characters), a dash
// and 8 hex digits of a hash of its whole path ("sbbs-1f0c22d4").
std::string board_name(const std::string& drop_dir);

// The door's place: the directory the setting names, or the default
// directory and the board of `drop_dir`.
monitor_place door_monitor_place(const char* setting, const std::string& drop_dir);

// Anyone may own it: for root watching the directory another user named.
constexpr uid_t any_owner = static_cast<uid_t>(-1);

// The directory `name` (relative to the directory open at `at`, or a path
// with AT_FDCWD) opened, never through a symbolic link, and checked fit to
// hold node sockets: a directory of `owner` that nobody else may write to;
// made (0700) when `create` and missing. -1, with the reason in `why`
// (naming `shown`), when not.
int open_monitor_dir(int at, const std::string& name, const std::string& shown, bool create, uid_t owner, std::string& why);

// Whether the directory is fit for the door's user (made when `create`).
bool monitor_dir_usable(const std::string& dir, bool create, std::string& why);

// A name in the directory open at `dir_fd` as a path that reaches it through
// the descriptor, whatever has become of the directory's own path since.
std::string path_through(int dir_fd, const std::string& name);

// The node's file names in its monitor directory.
std::string node_socket_name(int node);
std::string node_lock_name(int node);

// The node's lock in the directory open at `dir_fd`: its file opened (made
// when missing) and locked, tried again `waits` times 2 ms apart while
// another holds it. The holder may remove the file at its end, so the lock
// counts only once the file locked is still the one at the name; else it is
// taken anew. The descriptor, or -1 with errno (EWOULDBLOCK: held).
int take_node_lock(int dir_fd, int node, int waits);
// The lock file removed by the one holding `lock_fd`, if it is still the
// file at the name. Whether it was.
bool remove_node_lock(int dir_fd, int node, int lock_fd);
// The board's directory `board` under the one open at `base_fd` removed
// when it is the one open at `board_fd` and empty; left as it is otherwise.
void remove_board_dir_if_empty(int base_fd, const std::string& board, int board_fd);

// Display and keyboard at once: it forwards to the local ones and serves the
// monitors attached to the node's socket.
class node_monitor : public display, public keyboard {};

// Keys a monitor may not give the door (the shell's: the shell runs on the
// door's own terminal, out of the monitor's sight). By default Alt-J.
using key_filter = std::function<bool(uint16_t key)>;
bool is_default_shell_key(uint16_t key);

// The node published in `place` (at the first kernel turn, when the
// session's node number is known) in front of the local display and keyboard
// (either may be null). Null when the place is empty. Why the node could not
// be published goes to standard error, unless that is where the caller is
// (`caller_on_stdio` and standard error the same file as standard output).
std::unique_ptr<node_monitor> make_monitor(screen& model, const monitor_place& place, display* local,
                                           keyboard* local_keys, bool caller_on_stdio,
                                           key_filter refused = is_default_shell_key);

// rankscope --monitor: the live nodes in `dir` and in each board's
// directory under it, one a line, on standard output (sockets nobody answers
// on removed). `named`: the directory was named in the settings, so root may
// watch another user's. The exit code.
int monitor_list(const std::string& dir, bool named);
// rankscope --monitor [BOARD] N: the node's screen in this terminal and the
// sysop's keys sent to it, until Ctrl-] or the session's end. The exit code.
int monitor_attach(const std::string& dir, bool named, const std::string& board, int node);

}  // namespace platform::linux_backend
