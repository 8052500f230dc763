// The temporary files a process has beside the files it is replacing, kept
// so that a signal that ends the process removes them (the handler calls
// remove_kept, which is async-signal-safe), and the sweep at start-up that
// removes those an earlier run left when it was killed outright.
#pragma once

#ifndef DOOR_PLATFORM_LINUX
#error "a Linux backend header: only programs (main, tools, tests, benchmarks) include platform/linux/"
#endif

#include <string>

namespace platform::linux_backend::temp_files {

// Keeps `path` until forget(slot); -1 (nothing kept) when the path is too
// long or every slot is taken. Kept before the file is created, so no
// moment leaves a file that a signal would not remove.
int keep(const std::string& path);
void forget(int slot);

// Unlinks every kept path. Only async-signal-safe calls: for signal handlers.
void remove_kept();

// The name of a temporary file for `base` (a file name, no directory) made by
// process `pid`, the n-th of that process.
std::string name_for(const std::string& base, long pid, unsigned n);

// Removes, in the directory `dir`, the temporary files of this naming whose
// process is gone (no such pid). Those of a live process, and every other
// file, are left alone. The number removed.
int remove_stale(const std::string& dir);

}  // namespace platform::linux_backend::temp_files
