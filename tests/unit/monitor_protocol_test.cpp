// The node monitor's messages: every kind encoded and read back, read from
// any split of the stream, malformed frames failing the reader, unknown
// ones skipped, and a monitor's mirror of the screen kept equal to the door's.
#include <gtest/gtest.h>

#include <string>

#include "platform/monitor_protocol.h"
#include "platform/screen.h"

namespace {

using namespace platform;
using monitor::kind;

// Drains the reader after each feed, since one chunk may finish several frames or none. Feeding
// goes on after a failure, so a reader that recovered would show up as extra messages. The chunk
// must not be zero, or the loop would never advance.
std::vector<monitor::message> read_all(monitor::side side, const std::string& bytes, size_t chunk, bool* failed = nullptr) {
    monitor::reader in(side);
    std::vector<monitor::message> got;
    for (size_t at = 0; at < bytes.size(); at += chunk) {
        in.feed(reinterpret_cast<const uint8_t*>(bytes.data()) + at, std::min(chunk, bytes.size() - at));
        while (auto m = in.next()) got.push_back(*m);
    }
    if (failed != nullptr) *failed = in.failed();
    return got;
}

// The values strain the encoding: 300 does not fit in one byte, -5 needs its sign kept, and chat
// stays at its default so that one flag is read back clear.
session_facts sample_facts() {
    session_facts f;
    f.node = 300;
    // The literal is split because "c" is a hex digit and would otherwise become part of the \x8E
    // escape. snprintf cuts the long name to the field and ends it with a NUL.
    std::snprintf(f.caller, sizeof f.caller, "%s", "J\x94rg \x8E" "ckerlein of a very long name!");
    std::snprintf(f.location, sizeof f.location, "%s", "Z\x81rich, Switzerland 1234");
    f.time_left = -5;
    f.paged = true;
    f.keyboard_off = true;
    return f;
}

// What a door sends, read back from every split of the stream, frame for frame.
TEST(monitor_protocol, door_frames_read_back_whole_from_any_split) {
    screen model;
    model.textattr(0x4F);
    model.gotoxy(79, 25);
    model.cputs("\xDB");
    model.gotoxy(3, 2);
    // Three cells from column 78 end exactly at column 80, the last one allowed. The zero
    // character and the 0xFF attribute check that binary values survive the trip through
    // std::string.
    const cell run[3] = {{'a', 0x07}, {0xDC, 0x8E}, {0, 0xFF}};
    std::string bytes;
    monitor::put_hello(bytes);
    monitor::put_screen(bytes, model);
    monitor::put_cells(bytes, 78, 25, run, 3);
    monitor::put_cursor(bytes, 80, 25);
    monitor::put_facts(bytes, sample_facts());
    monitor::put_bell(bytes);
    monitor::put_ended(bytes, -2);

    for (size_t chunk : {size_t(1), size_t(7), size_t(4096), bytes.size()}) {
        // Starts as the opposite of what is expected, so the check passes only if read_all stores
        // a result.
        bool failed = true;
        auto got = read_all(monitor::side::monitor, bytes, chunk, &failed);
        EXPECT_FALSE(failed) << chunk;
        ASSERT_EQ(got.size(), 7u) << chunk;
        EXPECT_EQ(got[0].type, kind::hello);
        EXPECT_EQ(got[0].version, monitor::version);
        EXPECT_EQ(got[1].type, kind::screen);
        EXPECT_EQ(got[1].col, 3);
        EXPECT_EQ(got[1].row, 2);
        ASSERT_EQ(got[1].cells.size(), 2000u);
        // Cells are stored by row from zero, so column 79 of row 25 is at 24 * 80 + 78 = 1998.
        EXPECT_EQ(got[1].cells[24 * 80 + 78].ch, 0xDB);
        EXPECT_EQ(got[1].cells[24 * 80 + 78].attr, 0x4F);
        EXPECT_EQ(got[2].type, kind::cells);
        EXPECT_EQ(got[2].col, 78);
        ASSERT_EQ(got[2].cells.size(), 3u);
        EXPECT_EQ(got[2].cells[1].ch, 0xDC);
        EXPECT_EQ(got[2].cells[2].attr, 0xFF);
        EXPECT_EQ(got[3].type, kind::cursor);
        EXPECT_EQ(got[3].col, 80);
        EXPECT_EQ(got[4].type, kind::facts);
        EXPECT_EQ(got[4].facts.node, 300);
        EXPECT_EQ(got[4].facts.time_left, -5);
        // Compared with a fresh sample rather than a literal, because the name may have been cut
        // to fit its field.
        EXPECT_STREQ(got[4].facts.caller, sample_facts().caller);
        EXPECT_STREQ(got[4].facts.location, sample_facts().location);
        EXPECT_FALSE(got[4].facts.chat);
        EXPECT_TRUE(got[4].facts.paged);
        EXPECT_TRUE(got[4].facts.keyboard_off);
        EXPECT_EQ(got[5].type, kind::bell);
        EXPECT_EQ(got[6].type, kind::ended);
        EXPECT_EQ(got[6].errorlevel, -2);
    }
}

TEST(monitor_protocol, keys_read_back_on_the_door_side_only) {
    const uint16_t keys[] = {0x2E00, 0x4800, 0x1C0D, 0x011B};
    std::string bytes;
    monitor::put_keys(bytes, keys, 4);
    auto got = read_all(monitor::side::door, bytes, 3);
    // Four keys go out as one frame and come back as one message, in order, even though chunks of
    // 3 split the key codes.
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].keys, std::vector<uint16_t>(keys, keys + 4));

    bool failed = false;
    EXPECT_TRUE(read_all(monitor::side::monitor, bytes, 64, &failed).empty());
    EXPECT_TRUE(failed) << "keys sent to a monitor";
    std::string screen_from_monitor;
    monitor::put_cursor(screen_from_monitor, 1, 1);
    EXPECT_TRUE(read_all(monitor::side::door, screen_from_monitor, 64, &failed).empty());
    EXPECT_TRUE(failed) << "a monitor drawing on the door";
}

// Malformed frames fail the reader for good: nothing after them is taken.
TEST(monitor_protocol, malformed_frames_fail_the_stream) {
    // A frame is a type byte, a two-byte length with the low byte first, then the payload. In the
    // column case the length is 6: column 0x50 = 80, row 1 and two cells, so the second cell would
    // land on column 81. The strings carry explicit lengths because the zero bytes inside would
    // otherwise end them early.
    struct bad_case {
        const char* what;
        std::string frame;
    } cases[] = {
        {"payload longer than a screen", std::string("\x10\xFF\xFF", 3)},
        {"keys of odd length", std::string("\x10\x03\x00\x00\x3B\x00", 6)},
        {"no keys at all", std::string("\x10\x00\x00", 3)},
        {"cells past column 80", std::string("\x03\x06\x00\x50\x01" "a\x07" "b\x07", 9)},
        {"cells on row 26", std::string("\x03\x04\x00\x01\x1A" "a\x07", 7)},
        {"cursor at column 0", std::string("\x04\x02\x00\x00\x01", 5)},
        {"short screen", std::string("\x02\x02\x00\x01\x01", 5)},
        {"facts with a caller past the field", std::string("\x05\x07\x00\x01\x00\x00\x00\x00\x24\x00", 10)},
        {"facts with a text past the frame", std::string("\x05\x07\x00\x01\x00\x00\x00\x00\x05\x41", 10)},
        {"hello for another screen size", std::string("\x01\x03\x00\x01\x84\x19", 6)},
        {"bell with a payload", std::string("\x06\x01\x00\x00", 4)},
    };
    // On the monitor side this cursor frame is valid, so a reader that resumed after the bad frame
    // would return it and break the empty check. The two frames add only 10 bytes, so the case
    // announcing 65535 must fail on its header, without waiting for the payload.
    std::string after;
    monitor::put_cursor(after, 5, 5);
    const uint16_t key = 0x2368;
    monitor::put_keys(after, &key, 1);
    for (const auto& c : cases) {
        // Keys (0x10) belong to the door side and the other types here to the monitor side. Read
        // on the wrong side, a frame would be refused for its direction and its malformed content
        // would go untested.
        auto side = static_cast<uint8_t>(c.frame[0]) == 0x10 ? monitor::side::door : monitor::side::monitor;
        bool failed = false;
        auto got = read_all(side, c.frame + after, 1, &failed);
        EXPECT_TRUE(failed) << c.what;
        EXPECT_TRUE(got.empty()) << c.what;
    }
}

TEST(monitor_protocol, unknown_frames_are_skipped) {
    // The length of 4 is all the reader has to step over "wxyz"; the bell must then be found
    // exactly at the next byte.
    std::string bytes("\x7F\x04\x00wxyz", 7);  // a later version's frame
    monitor::put_bell(bytes);
    bool failed = true;
    auto got = read_all(monitor::side::monitor, bytes, 2, &failed);
    EXPECT_FALSE(failed);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].type, kind::bell);
}

// A mirror fed the door's frames holds the door's screen and cursor.
TEST(monitor_protocol, mirror_follows_the_door_screen) {
    screen door, mirror;
    door.textattr(0x1E);
    door.cputs("first");
    std::string bytes;
    // Captures the door with "first" on it. Later changes reach the mirror only through the frames
    // added by hand below, so each frame must match what is done to the door.
    monitor::put_screen(bytes, door);
    door.gotoxy(80, 25);
    door.textattr(0x70);
    // No frame is sent for this cell. The two-cell run below starts at column 79 and also covers
    // column 80, so it replaces this value on the door and the two screens still agree.
    door.puttext(80, 25, 80, 25, "\xB3\x70");
    const cell run[2] = {{'Z', 0x0F}, {0xDB, 0x02}};
    monitor::put_cells(bytes, 79, 25, run, 2);
    door.puttext(79, 25, 80, 25, run);
    monitor::put_cursor(bytes, 12, 7);
    door.gotoxy(12, 7);
    monitor::put_bell(bytes);
    // Order matters: the full screen comes first, and the run and the cursor move then change what
    // it set.
    for (auto& m : read_all(monitor::side::monitor, bytes, 100)) monitor::apply(m, mirror);
    for (int row = 1; row <= 25; ++row) {
        EXPECT_EQ(mirror.row_text(row), door.row_text(row)) << row;
        EXPECT_EQ(mirror.row_attrs(row), door.row_attrs(row)) << row;
    }
    // The door's earlier move to column 80 was not sent either; the cursor frame alone brings the
    // mirror to column 12, row 7.
    EXPECT_EQ(mirror.cursor_col(), 12);
    EXPECT_EQ(mirror.cursor_row(), 7);
    EXPECT_EQ(mirror.bell_count(), 1);
}

}  // namespace
