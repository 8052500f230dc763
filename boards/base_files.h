// The files of a board's base as its readers find and read them: names found
// whatever their case (boards on Linux write CONFIG.RA or config.ra), paths a
// board keeps relative to its own directory, small files read whole, and
// fixed-size records read in large sequential blocks. The readers are the
// other files of this directory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace boards::files {

// `name` inside `dir` (either may be a DOS path).
std::string join(const std::string& dir, std::string_view name);

// A path a board stored: as it is when absolute (or on a drive), else taken
// from `base`, the board's own directory. Empty names `base` itself.
std::string from_base(const std::string& base, const std::string& stored);

// The file `name` in `dir`, matched without regard to case; nothing when
// there is no such regular file.
std::optional<std::string> find(const std::string& dir, std::string_view name);

// The regular file at `path`, its every part matched without regard to case.
std::optional<std::string> find_path(const std::string& path);

bool is_directory(const std::string& path);

// The value of `key` in the INI file's `[section]` (names matched without
// regard to case, the last such key winning); `fallback` when the file does
// not open or has no such key.
std::string ini_value(const std::string& path, const char* section, const char* key, std::string fallback);

// A small file whole, when it opens and holds at most `limit` bytes.
std::optional<std::string> read_small(const std::string& path, size_t limit);

// How many whole `record_size`-byte records the file holds from byte
// `start` on, now, up to 65536 (0 when it does not open): a hint for the
// room to keep them in.
size_t record_count(const std::string& path, size_t record_size, uint64_t start);

// Calls `each` with every whole `record_size`-byte record from byte `start`
// on, in order, read in blocks of many records (a last partial record is not
// a record). False, with a reason, when the file does not open.
bool for_each_record(const std::string& path, size_t record_size, uint64_t start,
                     const std::function<void(const uint8_t*)>& each, std::string& error);

}  // namespace boards::files
