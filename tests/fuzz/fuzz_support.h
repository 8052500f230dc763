// What every fuzz target shares: a board directory in fast temporary storage,
// a session of fresh fakes for each input (runtime state reset, fakes
// installed), and running runtime code that may end the process through the
// fake host's exit. Each target is one <name>_fuzz.cpp beside this file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "platform/screen.h"
#include "support/runtime_access.h"
#include "support/fakes.h"

namespace fuzz {

// The runtime at its program-start state on fresh fakes; undone on
// destruction. The unit tests' fixture stands on the same harness.
using session = fake::session;

// The board directory: made once per process, emptied by clear_board().
const std::string& board_dir();
void clear_board();
void write_file(const std::string& name, std::string_view bytes);
std::optional<std::string> read_file(const std::string& name);
// At most the first `count` bytes, and the file's whole length.
std::optional<std::string> read_start(const std::string& name, size_t count, uint64_t& length);
bool file_exists(const std::string& name);
// Names of the files in the board directory, sorted.
std::string list_board();

// Bytes on stderr under a heading, control bytes escaped, for the report of a finding.
void show(const char* what, const std::string& name, const std::string& bytes);

// Run code that may end the process: its exit code, or nothing if it returned.
using fake::run;

// A broken invariant: print what and where, then abort so libFuzzer keeps the input.
[[noreturn]] void fail(const char* what, const char* file, int line);

}  // namespace fuzz

#define FUZZ_CHECK(condition)                                           \
    do {                                                                \
        if (!(condition)) ::fuzz::fail(#condition, __FILE__, __LINE__); \
    } while (0)
