// The node monitor on Linux: the door's side (monitor.cpp), which publishes
// the session on node<N>.sock, and the sysop's side, rankscope --monitor
// (monitor_client.cpp). The messages are in platform/monitor_protocol.h.
#pragma once

#ifndef DOOR_PLATFORM_LINUX
#error "a Linux backend header: only programs (main, tools, tests, benchmarks) include platform/linux/"
#endif

#include <memory>
#include <string>

#include "platform/platform.h"
#include "platform/screen.h"

namespace platform::linux_backend {

// The monitor directory a setting names: the value itself, empty for
// "none", and by default $XDG_RUNTIME_DIR/rankscope, else rankscope-<uid> in
// the temporary directory.
std::string monitor_directory(const char* setting);

// Whether the directory is fit to hold node sockets: a directory of the
// door's user that nobody else can write to; made (0700) when `create` and
// missing. When not, `why` says so.
bool monitor_dir_usable(const std::string& dir, bool create, std::string& why);

// Display and keyboard at once: it forwards to the local ones and serves the
// monitors attached to the node's socket.
class node_monitor : public display, public keyboard {};

// The node published in `dir` (at the first kernel turn, when the session's
// node number is known) in front of the local display and keyboard (either
// may be null). Null when `dir` is empty. Why the node could not be
// published goes to standard error, unless that is where the caller is
// (`caller_on_stdio` and standard error the same file as standard output).
std::unique_ptr<node_monitor> make_monitor(screen& model, const std::string& dir, display* local, keyboard* local_keys,
                                           bool caller_on_stdio);

// rankscope --monitor: the live nodes in `dir`, one a line, on standard
// output (sockets nobody answers on removed). The exit code.
int monitor_list(const std::string& dir);
// rankscope --monitor N: the node's screen in this terminal and the sysop's
// keys sent to it, until Ctrl-] or the session's end. The exit code.
int monitor_attach(const std::string& dir, int node);

}  // namespace platform::linux_backend
