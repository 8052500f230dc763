// The key input buffer: a ring of key_ring_slots slots, holding one fewer
// keys, that the kernel fills from both keyboards and od_get_key empties for
// the program;
// and the caller's bytes on their way there, where a terminal's key sequence
// (an arrow, Home, a function key) is told from the Escape key.
#include "door_internal.h"
#include "platform/platform.h"

using namespace runtime;

namespace {
int16_t advance(int16_t index) {
    ++index;
    return index >= key_ring_slots ? 0 : index;
}

constexpr char escape = 0x1B;
constexpr uint8_t delete_key = 0x7F;
constexpr uint8_t backspace = 0x08;
// A lone Escape waits this long for a byte after it: 2 to 3 ticks, some 110
// to 165 ms, short enough not to be noticed, long enough for a sequence
// that a telnet client sends in one go.
constexpr int32_t lone_escape_ticks = 2;

using sequence = runtime::key_sequence;
// Where the caller's bytes stand in a key sequence, in the session.
constexpr auto& pending = session.caller_keys;

bool is_final(uint8_t byte) { return byte >= 0x40 && byte <= 0x7E; }
bool is_csi_middle(uint8_t byte) { return byte >= 0x20 && byte <= 0x3F; }
}  // namespace

// One byte from the caller. A whole key sequence is a key the door has no
// use for and is dropped. So is an ESC with the byte that came right after
// it: terminals send Alt-1 as ESC 1, and PuTTY Alt with a cursor key as ESC
// and the key's sequence (ESC ESC [ A), which must not quit the menu as
// Escape would. Only an ESC that nothing follows in time is the Escape key
// (settle_caller_bytes). DEL is Backspace. A sequence cut short by a byte
// that cannot be in it is dropped up to there, and the byte taken as it is.
void runtime::add_caller_byte(uint8_t byte, uint32_t now) {
    switch (pending.state) {
    case sequence::none: break;
    case sequence::escape:
    case sequence::alt_escape:
        if (byte == '[') {
            pending.state = sequence::csi_start;
            return;
        }
        if (byte == 'O') {
            pending.state = sequence::ss3;
            return;
        }
        if (pending.state == sequence::escape) {
            // Alt with a key (the byte), or with Esc, or with a key sequence.
            pending.state = byte == static_cast<uint8_t>(escape) ? sequence::alt_escape : sequence::none;
            return;
        }
        // Alt-Esc, dropped; the byte after it is a key of its own.
        pending.state = sequence::none;
        break;
    case sequence::csi_start:
        if (byte == '[') {
            pending.state = sequence::console_key;
            return;
        }
        [[fallthrough]];
    case sequence::csi:
        if (is_csi_middle(byte)) {
            pending.state = sequence::csi;
            return;
        }
        pending.state = sequence::none;
        if (is_final(byte)) return;
        break;
    case sequence::ss3:
    case sequence::console_key:
        pending.state = sequence::none;
        if (is_final(byte)) return;
        break;
    }
    if (byte == static_cast<uint8_t>(escape)) {
        pending = {sequence::escape, now};
        return;
    }
    // Most callers' terminals (PuTTY, telnet on a Linux console) send DEL
    // for the Backspace key; the door's editors know Backspace as 08h.
    if (byte == delete_key) byte = backspace;
    add_to_buffer(static_cast<char>(byte));
}

// At every turn: an Escape that nothing followed in time is the Escape key;
// Alt-Esc and a sequence that stopped half way are dropped.
void runtime::settle_caller_bytes(uint32_t now) {
    if (pending.state == sequence::none || !tick_passed(now, pending.since, lone_escape_ticks)) return;
    if (pending.state == sequence::escape) add_to_buffer(escape);
    pending.state = sequence::none;
}

bool runtime::caller_bytes_settle_at(uint32_t& tick) {
    if (pending.state == sequence::none) return false;
    tick = pending.since + lone_escape_ticks + 1;
    return true;
}

// Queue a key; a full ring drops the new key.
void runtime::add_to_buffer(char key) {
    int16_t next = advance(session.b_head);
    if (next == session.b_tail) return;
    session.input_buffer[session.b_head] = key;
    session.b_head = next;
}

// The next key as 0-255, or 0 when the ring is empty.
int runtime::get_char() {
    if (session.b_head == session.b_tail) return 0;
    auto key = static_cast<uint8_t>(session.input_buffer[session.b_tail]);
    session.b_tail = advance(session.b_tail);
    return key;
}

// The next key as a signed character widened to int; 0 for none. A waiting
// call sleeps between kernel turns until input may have arrived.
int od_get_key(int wait) {
    if (!session.inited) od_init();
    int key;
    for (;;) {
        od_kernal();
        key = get_char();
        if (key != 0 || !wait) break;
        if (session.b_head == session.b_tail) platform::ticks().wait_for_input_until(next_due());
    }
    return static_cast<int8_t>(key);
}

void od_clear_keybuffer() {
    session.b_head = 0;
    session.b_tail = 0;
    pending = {};
    if (!session.inited) od_init();
    if (od_control.baud != 0) platform::line().purge_input(od_control.port);
    od_kernal();
}
