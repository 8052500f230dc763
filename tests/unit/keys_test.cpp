// The key input buffer: the ring that holds one key fewer than its slots,
// signed keys from od_get_key, zero bytes swallowed, od_clear_keybuffer's
// order, and no caller's or sysop's key lost to a full ring.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/door_fixture.h"

namespace {

// Exercises the key ring directly through runtime's add and read calls, then through od_get_key
// and od_clear_keybuffer with a session running or not yet started. The ring tests fill, wrap and
// drain it, comparing ring_room and keys_queued with what get_char returns. The od_ tests also
// count kernel turns, clock waits and driver calls, so they pin down how often each call runs the
// kernel and when it sleeps. Turn counts are differences from a reading taken just before the
// call, which keeps start-up turns out.
constexpr int slots = runtime::key_ring_slots;

class keys_ring : public door_fixture {};

TEST_F(keys_ring, holds_one_key_fewer_than_its_slots_and_drops_the_next_until_one_is_read) {
    for (int i = 0; i < slots - 1; ++i) runtime::add_to_buffer(static_cast<char>('A' + i % 26));
    EXPECT_EQ(runtime::ring_room(), 0);
    runtime::add_to_buffer('!');
    // The letters cycle through the alphabet, so a lost or reordered key shows up as a mismatch at
    // its own index.
    for (int i = 0; i < slots - 1; ++i) ASSERT_EQ(runtime::get_char(), 'A' + i % 26) << "key " << i;
    EXPECT_EQ(runtime::get_char(), 0) << "the key that found the ring full was dropped";

    for (int i = 0; i < slots - 1; ++i) runtime::add_to_buffer('x');
    EXPECT_EQ(runtime::get_char(), 'x');
    EXPECT_EQ(runtime::ring_room(), 1);
    runtime::add_to_buffer('y');
    // The ring held slots - 1 keys and one was read, so slots - 2 of the 'x' keys still stand
    // ahead of 'y'.
    for (int i = 0; i < slots - 2; ++i) ASSERT_EQ(runtime::get_char(), 'x');
    EXPECT_EQ(runtime::get_char(), 'y') << "room again after one read";
    EXPECT_EQ(runtime::get_char(), 0);
    EXPECT_EQ(runtime::ring_room(), slots - 1);
}

// Keys added and read until the ring's next slot is `slot`, leaving it empty.
void move_ring_to(int slot) {
    // Works only from a fresh ring at slot 0 and for slot no larger than slots - 1: beyond that
    // the surplus keys are dropped and the ring stops short.
    for (int i = 0; i < slot; ++i) runtime::add_to_buffer('-');
    for (int i = 0; i < slot; ++i) runtime::get_char();
}

TEST_F(keys_ring, the_last_slot_is_followed_by_slot_0_for_writing_and_reading) {
    // With the next slot being the last one, 'a' lands there, 'b' in slot 0 and 'c' in slot 1.
    move_ring_to(slots - 1);
    ASSERT_EQ(keys_queued(), 0);
    runtime::add_to_buffer('a');
    runtime::add_to_buffer('b');
    runtime::add_to_buffer('c');
    EXPECT_EQ(queued_keys(), "abc");
    EXPECT_EQ(runtime::ring_room(), slots - 4);
    EXPECT_EQ(runtime::get_char(), 'a');
    EXPECT_EQ(runtime::get_char(), 'b');
    EXPECT_EQ(runtime::get_char(), 'c');
    EXPECT_EQ(runtime::get_char(), 0);
    EXPECT_EQ(runtime::ring_room(), slots - 1);
}

TEST_F(keys_ring, full_across_the_wrap_keeps_order) {
    move_ring_to(40);
    // One key too many on purpose: they fill slot 40 to the end, then slots 0 to 38, and the last
    // finds the ring full. Counting from 1 keeps the first key distinct from the 0 of an empty
    // ring.
    for (int i = 1; i <= slots; ++i) runtime::add_to_buffer(static_cast<char>(i));
    EXPECT_EQ(keys_queued(), slots - 1);
    EXPECT_EQ(runtime::ring_room(), 0);
    for (int i = 1; i <= slots - 1; ++i) ASSERT_EQ(runtime::get_char(), static_cast<uint8_t>(i));
    EXPECT_EQ(runtime::get_char(), 0);
}

class keys_get : public door_fixture {
protected:
    void SetUp() override {
        door_fixture::SetUp();
        // Started here because od_get_key would otherwise start the session itself and add to the
        // turns being counted.
        start_session();
    }
};

TEST_F(keys_get, bytes_above_127_come_back_negative) {
    struct c {
        uint8_t byte;
        int from_get_char, from_get_key;
    };
    // get_char gives the byte unsigned, od_get_key as a signed char: 0xE1 is 225 from the first
    // and 225 - 256 = -31 from the second. 0x7F and 0x80 sit on either side of the change.
    const c cases[] = {{0x41, 65, 65}, {0x7F, 127, 127}, {0x80, 128, -128}, {0xE1, 225, -31}, {0xFF, 255, -1}};
    for (const auto& k : cases) {
        runtime::add_to_buffer(static_cast<char>(k.byte));
        EXPECT_EQ(runtime::get_char(), k.from_get_char);
        runtime::add_to_buffer(static_cast<char>(k.byte));
        EXPECT_EQ(od_get_key(FALSE), k.from_get_key);
    }
}

TEST_F(keys_get, no_wait_and_nothing_pending_is_one_turn_and_zero) {
    uint32_t before = kernel_turns();
    EXPECT_EQ(od_get_key(FALSE), 0);
    EXPECT_EQ(kernel_turns() - before, 1u);
    EXPECT_EQ(clock.waits, 0);
}

TEST_F(keys_get, a_zero_byte_reads_as_no_key) {
    runtime::add_to_buffer('\0');
    EXPECT_EQ(od_get_key(FALSE), 0);
    EXPECT_EQ(keys_queued(), 0) << "the zero byte was consumed";

    runtime::add_to_buffer('\0');
    runtime::add_to_buffer('k');
    uint32_t before = kernel_turns();
    // The first turn's look takes the zero byte, the second finds 'k'; the key already in the ring
    // is what spares the wait.
    EXPECT_EQ(od_get_key(TRUE), 'k');
    EXPECT_EQ(kernel_turns() - before, 2u);
    EXPECT_EQ(clock.waits, 0) << "no sleep while keys are still held";
}

TEST_F(keys_get, waiting_sleeps_between_turns_and_swallows_a_zero_byte) {
    runtime::add_to_buffer('\0');
    // The hook runs after waits has been incremented, so 'q' arrives during the third wait. Turn 1
    // swallows the zero byte, turns 2 and 3 find nothing, and turn 4 reads 'q': four turns with
    // three waits between them.
    clock.on_wait = [&] {
        if (clock.waits == 3) runtime::add_to_buffer('q');
    };
    uint32_t before = kernel_turns();
    EXPECT_EQ(od_get_key(TRUE), 'q');
    EXPECT_EQ(clock.waits, 3);
    EXPECT_EQ(kernel_turns() - before, 4u) << "one turn before each look at the ring";
}

TEST_F(keys_get, before_od_init_starts_the_session) {
    // Undoes the session that SetUp started, so that od_get_key meets an uninitialised runtime.
    od_reset_runtime();
    od_control.od_disable = DIS_INFOFILE;
    od_control.caller_timelimit = 60;  // no drop file: the kernel would end a session without time
    EXPECT_EQ(od_get_key(FALSE), 0);
    EXPECT_TRUE(session_started());
}

class keys_clear : public door_fixture {};

TEST_F(keys_clear, remote_discards_the_ring_and_the_drivers_input_then_one_turn) {
    start_session(2400, 0);
    runtime::add_to_buffer('a');
    runtime::add_to_buffer('b');
    line.feed("pending");
    uint32_t before = kernel_turns();
    od_clear_keybuffer();
    // Looked at after the kernel turn, so this also shows that none of the fed bytes reached the
    // ring during it.
    EXPECT_EQ(keys_queued(), 0);
    EXPECT_TRUE(line.input.empty());
    EXPECT_EQ(line.calls().back(), "purge 0");
    EXPECT_EQ(kernel_turns() - before, 1u);
    EXPECT_EQ(od_get_key(FALSE), 0);
}

TEST_F(keys_clear, local_makes_no_driver_call) {
    start_session();
    runtime::add_to_buffer('a');
    od_clear_keybuffer();
    EXPECT_EQ(line.total_calls, 0);
    EXPECT_EQ(runtime::get_char(), 0);
}

TEST_F(keys_clear, before_od_init_resets_the_ring_then_starts_and_purges) {
    // Starting at slot 5 puts the four keys away from the ring's beginning, so the reset is tried
    // on positions that are not already 0.
    move_ring_to(5);
    for (char key : std::string("wxyz")) runtime::add_to_buffer(key);
    ASSERT_EQ(keys_queued(), 4);
    od_control.od_disable = DIS_INFOFILE;
    od_control.baud = 2400;
    od_control.port = 1;
    od_control.caller_timelimit = 60;  // no drop file: the kernel would end a session without time
    od_clear_keybuffer();
    EXPECT_TRUE(session_started());
    EXPECT_EQ(keys_queued(), 0);
    EXPECT_EQ(runtime::get_char(), 0);
    // The whole call list is compared: the port must be opened and its speed set before the purge,
    // and nothing may follow it.
    EXPECT_EQ((std::vector<std::string>{"open 1", "speed 1 A3 2400", "purge 1"}), line.calls());
}

}  // namespace
