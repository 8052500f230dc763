// What the DOS file layer (dos_file.cpp) asks of the operating system, on
// plain host paths: one implementation a platform, chosen by the build, as
// the POSIX one in platform/linux/dos_file.cpp. Nothing else calls these.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "dos_file.h"

namespace platform::dos::os {

// Whether anything (a dangling link too) has that name.
bool exists(const std::string& path);
// Why `path` cannot be read as a regular file (or, with `directory`,
// listed as a directory): the system's reason ("Permission denied"), "is a
// directory", "is a file, not a directory", ...; empty when it can.
std::string read_problem(const std::string& path, bool directory);
// The names in a directory; none when it does not open.
std::vector<std::string> list(const std::string& dir);

// An existing regular file, opened with no locks and without blocking (a
// FIFO or a device is refused, never waited on), never created or
// truncated: a handle, or -1.
int open(const std::string& path, access mode);
void close(int handle);
// Bytes moved at the offset; short on end of file or error.
size_t read_at(int handle, uint64_t offset, void* dest, size_t count);
size_t write_at(int handle, uint64_t offset, const void* source, size_t count);
int64_t length(int handle);
// What stat (following links) or fstat says of a file; nothing when it fails.
std::optional<file_stamp> stamp(const std::string& path);
std::optional<file_stamp> stamp(int handle);
// The wall clock, in nanoseconds since 1970: the clock file times are in.
int64_t wall_clock_ns();
// A shared byte-range lock that belongs to this open of the file, and its release.
binary_file::lock_result try_lock_shared(int handle, uint64_t offset, uint64_t count);
void unlock(int handle, uint64_t offset, uint64_t count);

// When a file was last written, in whole seconds since 1970; nothing when
// it is not there.
std::optional<int64_t> modified(const std::string& path);

// At most `limit` bytes of a regular file, and in `cut` whether it held
// more; nothing when it does not open or is not a regular file.
std::optional<std::string> read_at_most(const std::string& path, size_t limit, bool& cut);
// Replace `path` (or create it, unless `must_exist`) with `bytes` atomically:
// a file beside it, written and synced, renamed over it, with the old file's
// owner, group and mode. A link stays a link. False, with the old file
// intact and nothing left beside it, when anything fails; errno then says
// why. See replace_options for a file this user may not write.
bool replace(const std::string& path, std::string_view bytes, const replace_options& options);
// Removes the temporaries of dead processes beside `path` (and its link target's).
void remove_stale_beside(const std::string& path);

}  // namespace platform::dos::os
