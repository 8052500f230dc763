// The key input buffer: a 64-slot ring, holding at most 63 keys, that the
// kernel fills from both keyboards and od_get_key empties for the program.
#include "door_internal.h"
#include "platform/platform.h"

namespace {
constexpr int16_t ring_size = 64;

int16_t advance(int16_t index) {
    ++index;
    return index >= ring_size ? 0 : index;
}
}  // namespace

// Queue a key; a full ring drops the new key.
void add_to_buffer(char key) {
    int16_t next = advance(b_head);
    if (next == b_tail) return;
    input_buffer[b_head] = key;
    b_head = next;
}

// The next key as 0-255, or 0 when the ring is empty.
int get_char() {
    if (b_head == b_tail) return 0;
    auto key = static_cast<uint8_t>(input_buffer[b_tail]);
    b_tail = advance(b_tail);
    return key;
}

// The next key as a signed character widened to int; 0 for none. A waiting
// call sleeps between kernel turns until input may have arrived.
int od_get_key(int wait) {
    if (!inited) od_init();
    int key;
    for (;;) {
        od_kernal();
        key = get_char();
        if (key != 0 || !wait) break;
        if (b_head == b_tail) platform::ticks().wait_for_input();
    }
    return static_cast<int8_t>(key);
}

void od_clear_keybuffer() {
    b_head = 0;
    b_tail = 0;
    if (!inited) od_init();
    if (od_control.baud != 0) platform::line().purge_input(od_control.port);
    od_kernal();
}
