// The runtime's internals, for the unit tests that need them: its internal
// functions (namespace runtime: add_to_buffer, write_drop_files, copy_field,
// ...) and its session state, for the few tests that set up or look at a
// state no od_ function reaches. Every other test goes through door.h, the
// fakes and what the door writes.
#pragma once

#include "runtime/door_internal.h"

// The session state, field by field.
inline runtime::session_state& runtime_state() { return runtime::session; }
