// The runtime's internals, for the unit tests that need them: its internal
// functions (namespace runtime: add_to_buffer, write_drop_files, copy_field,
// ...) and its session state, for the few tests that set up or look at a
// state no od_ function reaches. Every other test goes through door.h, the
// fakes and what the door writes.
#pragma once

#include <string>

#include "runtime/door_internal.h"

// The session state, field by field.
inline runtime::session_state& runtime_state() { return runtime::session; }

// Whether od_init has run (a session started).
inline bool session_started() { return runtime::session.inited != 0; }
// Keys waiting in the ring for od_get_key: how many, and the keys themselves.
inline int keys_queued() {
    return (runtime::session.b_head - runtime::session.b_tail + runtime::key_ring_slots) % runtime::key_ring_slots;
}
inline std::string queued_keys() {
    std::string keys;
    for (int16_t i = runtime::session.b_tail; i != runtime::session.b_head; i = static_cast<int16_t>((i + 1) % runtime::key_ring_slots))
        keys += runtime::session.input_buffer[i];
    return keys;
}
// Kernel turns run so far (nested turns that return at once are not counted).
inline uint32_t kernel_turns() { return runtime::session.kernel_turns; }
