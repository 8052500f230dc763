// The runtime's internals, for the unit tests that need them: its internal
// functions (namespace runtime: add_to_buffer, write_drop_files, copy_field,
// ...), and a few named questions about the session that no od_ function
// answers. Tests look at everything else through door.h, od_control, the
// fakes (bytes sent, the screen model) and the files the door writes.
#pragma once

#include <cstring>
#include <string>

#include "runtime/door_internal.h"

// Whether the last key into the ring came from the local keyboard (chat
// colours the text by it).
inline bool last_key_from_sysop() { return runtime::session.sysop_key != 0; }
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
// A drop-file line kept as it was read, for the write-back (by its slot).
inline std::string held_line(int slot) { return runtime::session.storestr[slot]; }
// Whether every held line ends within its slot.
inline bool held_lines_terminated() {
    for (const auto& slot : runtime::session.storestr)
        if (std::memchr(slot, '\0', sizeof slot) == nullptr) return false;
    return true;
}
// Kernel turns run so far (nested turns that return at once are not counted).
inline uint32_t kernel_turns() { return runtime::session.kernel_turns; }
