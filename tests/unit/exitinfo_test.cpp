// EXITINFO.BBS: every field of the base record and the extended part read
// from and written to its offset, uncovered bytes and the speed written back
// as read, short files, bad length bytes, the terminal bits, the file written
// in place, and the DORINFOn.DEF that a session with EXITINFO.BBS writes.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/drop_fixture.h"

namespace {

using bytes = std::vector<uint8_t>;

// How an entry is encoded in the file: u16, s16 and s32 are little-endian, a string is a length
// byte followed by its characters, and raw is a plain run of bytes. The signed and unsigned kinds
// share an encoding and differ only in the pointer type used to reach the control block.
enum class type { byte, u16, s16, s32, string, raw };

// A field as the file layout gives it: `count` entries at `offset`; `size`
// is the capacity of a string, the byte count of a raw field.
struct field_case {
    const char* name;
    uint16_t offset;
    // Selects the cast applied to `where`, so it must match the member's real type; the void
    // pointer hides a mismatch from the compiler.
    type kind;
    uint8_t size;
    // First entry of the member in the control block. Further entries follow directly, and for
    // strings they lie `size` + 1 bytes apart, the extra byte being the terminator.
    void* where;
    // Stays 1 for raw fields, because set_fields and expect_fields do not move `where` on by the
    // entry number for that kind.
    uint8_t count = 1;
};

// The tables below keep addresses into this object, not values, so one table serves both for
// filling the control block and for checking it after a read.
auto& oc = od_control;

// Offsets within the base record.
const field_case base_fields[] = {
    {"system_calls", 2, type::s32, 0, &oc.system_calls},
    {"system_last_caller", 6, type::string, 35, oc.system_last_caller},
    {"timelog_start_date", 170, type::string, 8, oc.timelog_start_date},
    {"timelog_busyperhour", 179, type::s16, 0, oc.timelog_busyperhour, 24},
    {"timelog_busyperday", 227, type::s16, 0, oc.timelog_busyperday, 7},
    {"user_name", 241, type::string, 35, oc.user_name},
    {"user_location", 277, type::string, 25, oc.user_location},
    {"user_password", 303, type::string, 15, oc.user_password},
    {"user_dataphone", 319, type::string, 12, oc.user_dataphone},
    {"user_homephone", 332, type::string, 12, oc.user_homephone},
    {"user_lasttime", 345, type::string, 5, oc.user_lasttime},
    {"user_lastdate", 351, type::string, 8, oc.user_lastdate},
    {"user_attribute", 360, type::byte, 0, &oc.user_attribute},
    {"user_flags", 361, type::raw, 4, oc.user_flags},
    {"user_credit", 365, type::u16, 0, &oc.user_credit},
    {"user_pending", 367, type::u16, 0, &oc.user_pending},
    {"user_messages", 369, type::u16, 0, &oc.user_messages},
    {"user_lastread", 371, type::u16, 0, &oc.user_lastread},
    {"user_security", 373, type::u16, 0, &oc.user_security},
    {"user_numcalls", 375, type::u16, 0, &oc.user_numcalls},
    {"user_uploads", 377, type::u16, 0, &oc.user_uploads},
    {"user_downloads", 379, type::u16, 0, &oc.user_downloads},
    {"user_upk", 381, type::u16, 0, &oc.user_upk},
    {"user_downk", 383, type::u16, 0, &oc.user_downk},
    {"user_todayk", 385, type::u16, 0, &oc.user_todayk},
    {"user_time_used", 387, type::u16, 0, &oc.user_time_used},
    {"user_screen_length", 389, type::u16, 0, &oc.user_screen_length},
    {"user_last_pwdchange", 391, type::byte, 0, &oc.user_last_pwdchange},
    {"user_attrib2", 392, type::byte, 0, &oc.user_attrib2},
    {"event_status", 399, type::byte, 0, &oc.event_status},
    {"event_starttime", 400, type::string, 5, oc.event_starttime},
    {"event_errorlevel", 406, type::byte, 0, &oc.event_errorlevel},
    {"event_days", 407, type::byte, 0, &oc.event_days},
    {"event_force", 408, type::byte, 0, &oc.event_force},
    {"event_last_run", 409, type::string, 8, oc.event_last_run},
    {"caller_netmailentered", 418, type::byte, 0, &oc.caller_netmailentered},
    {"caller_echomailentered", 419, type::byte, 0, &oc.caller_echomailentered},
    {"caller_logintime", 420, type::string, 5, oc.caller_logintime},
    {"caller_logindate", 426, type::string, 8, oc.caller_logindate},
    {"caller_timelimit", 435, type::s16, 0, &oc.caller_timelimit},
    {"caller_loginsec", 437, type::s32, 0, &oc.caller_loginsec},
    {"caller_credit", 441, type::s32, 0, &oc.caller_credit},
    {"caller_userrecord", 445, type::s16, 0, &oc.caller_userrecord},
    {"caller_readthru", 447, type::s16, 0, &oc.caller_readthru},
    {"caller_numpages", 449, type::s16, 0, &oc.caller_numpages},
    {"caller_downlimit", 451, type::s16, 0, &oc.caller_downlimit},
    {"caller_timeofcreation", 453, type::string, 5, oc.caller_timeofcreation},
    {"caller_logonpassword", 459, type::string, 15, oc.caller_logonpassword},
    {"caller_wantchat", 475, type::byte, 0, &oc.caller_wantchat},
};

// Offsets within the extended part (476 bytes into the file).
const field_case extended_fields[] = {
    {"ra_deducted_time", 0, type::s16, 0, &oc.ra_deducted_time},
    {"ra_menustack", 2, type::string, 8, oc.ra_menustack, 50},
    {"ra_menustackpointer", 452, type::byte, 0, &oc.ra_menustackpointer},
    {"ra_userhandle", 453, type::string, 35, oc.ra_userhandle},
    {"ra_comment", 489, type::string, 80, oc.ra_comment},
    {"ra_firstcall", 570, type::string, 8, oc.ra_firstcall},
    {"ra_combinedrecord", 579, type::raw, 25, oc.ra_combinedrecord},
    {"ra_birthday", 604, type::string, 8, oc.ra_birthday},
    {"ra_subdate", 613, type::string, 8, oc.ra_subdate},
    {"ra_screenwidth", 622, type::byte, 0, &oc.ra_screenwidth},
    {"ra_error_free", 706, type::byte, 0, &oc.ra_error_free},
    {"ra_sysop_next", 707, type::byte, 0, &oc.ra_sysop_next},
    {"ra_emsi_session", 708, type::byte, 0, &oc.ra_emsi_session},
    {"ra_emsi_crtdef", 709, type::string, 40, oc.ra_emsi_crtdef},
    {"ra_emsi_protocols", 750, type::string, 40, oc.ra_emsi_protocols},
    {"ra_emsi_capabilities", 791, type::string, 40, oc.ra_emsi_capabilities},
    {"ra_emsi_requests", 832, type::string, 40, oc.ra_emsi_requests},
    {"ra_emsi_software", 873, type::string, 40, oc.ra_emsi_software},
    {"ra_hold_attr1", 914, type::byte, 0, &oc.ra_hold_attr1},
    {"ra_hold_attr2", 915, type::byte, 0, &oc.ra_hold_attr2},
    {"ra_hold_len", 916, type::byte, 0, &oc.ra_hold_len},
};

// Bytes one entry takes in the file, a string's length byte included. Neighbouring offsets can be
// checked with it: ra_menustack starts at 2 and has 50 entries of 8 + 1 bytes, which ends at 452,
// where ra_menustackpointer begins.
size_t entry_size(const field_case& f) {
    switch (f.kind) {
    case type::byte: return 1;
    case type::u16:
    case type::s16: return 2;
    case type::s32: return 4;
    case type::string: return f.size + 1u;
    case type::raw: return f.size;
    }
    // Reached only by a value outside the enum, since each enumerator returns above.
    return 0;
}

// The value of entry `entry` of field number `index` in value set `set`:
// distinct for every field, entry and set.
int64_t value(int set, size_t index, size_t entry) {
    // The factors leave room for the tables as they are: the largest `count` is 50, below 60, and
    // the last base index is 48, so 48 * 60 stays below 5000. Set 2 peaks at 12880, which still
    // fits an int16_t. Numbering restarts in the extended table, so values are distinct within one
    // table, not across both.
    return static_cast<int64_t>(set * 5000 + index * 60 + entry);
}

// Field 5 of set 1 gives "R300 AND SOME MORE" when the capacity allows it, and "W300" in set 2.
// The longer first text makes a later write leave old characters behind, which the write test
// depends on.
std::string text_value(int set, size_t index, size_t entry, uint8_t capacity) {
    std::string text = (set == 1 ? "R" : "W") + std::to_string(index * 60 + entry);
    // The suffix has 14 characters and the part before it at most 5, so 20 is enough to hold the
    // whole text.
    if (set == 1 && capacity >= 20) text += " AND SOME MORE";  // longer than the value it replaces
    return text.substr(0, capacity);
}

// Write value set `set` into a record image at the layout's offsets.
void put_fields(bytes& image, size_t base, const field_case* fields, size_t n, int set) {
    // Touches just the bytes that the table covers. Whatever the image held elsewhere stays,
    // including the characters behind a string that is now shorter.
    for (size_t i = 0; i < n; ++i) {
        const auto& f = fields[i];
        for (size_t e = 0; e < f.count; ++e) {
            // `base` is 0 for the base record and 476 for the extended part, whose offsets count
            // from its own start.
            uint8_t* at = image.data() + base + f.offset + e * entry_size(f);
            auto v = static_cast<uint32_t>(value(set, i, e));
            switch (f.kind) {
            case type::byte: at[0] = static_cast<uint8_t>(v); break;
            case type::s16:
            case type::u16:
                at[0] = static_cast<uint8_t>(v);
                at[1] = static_cast<uint8_t>(v >> 8);
                break;
            case type::s32:
                // Unsigned, so the product wraps in a defined way: 5000 * 1000003 becomes
                // 705047704. set_fields and expect_fields use the same factor, and the three must
                // change together.
                v = v * 1000003u;  // use all four bytes
                for (int b = 0; b < 4; ++b) at[b] = static_cast<uint8_t>(v >> (8 * b));
                break;
            case type::string: {
                std::string text = text_value(set, i, e, f.size);
                // The length goes in front and no terminator is written, unlike the control
                // block's copy of the same text.
                at[0] = static_cast<uint8_t>(text.size());
                std::memcpy(at + 1, text.data(), text.size());
                break;
            }
            case type::raw:
                // Consecutive values that wrap at 256: ra_combinedrecord in set 1 starts at 240
                // and its 25 bytes end at 8.
                for (size_t b = 0; b < f.size; ++b) at[b] = static_cast<uint8_t>(v + b);
                break;
            }
        }
    }
}

// Put value set `set` into the control block fields.
void set_fields(const field_case* fields, size_t n, int set) {
    // Mirrors put_fields with the control block as the target. Indexing by the same table position
    // gives both sides the same values, so an image built by one can be compared with a file
    // written from the other.
    for (size_t i = 0; i < n; ++i) {
        const auto& f = fields[i];
        for (size_t e = 0; e < f.count; ++e) {
            auto v = value(set, i, e);
            switch (f.kind) {
            case type::byte: static_cast<uint8_t*>(f.where)[e] = static_cast<uint8_t>(v); break;
            case type::u16: static_cast<uint16_t*>(f.where)[e] = static_cast<uint16_t>(v); break;
            case type::s16: static_cast<int16_t*>(f.where)[e] = static_cast<int16_t>(v); break;
            case type::s32:
                static_cast<int32_t*>(f.where)[e] = static_cast<int32_t>(static_cast<uint32_t>(v) * 1000003u);
                break;
            case type::string: {
                std::string text = text_value(set, i, e, f.size);
                // Copies the terminator too. text_value cuts to the capacity, so text and
                // terminator fit the entry's `size` + 1 bytes and never reach the next entry.
                std::memcpy(static_cast<char*>(f.where) + e * (f.size + 1u), text.c_str(), text.size() + 1);
                break;
            }
            case type::raw:
                for (size_t b = 0; b < f.size; ++b) static_cast<uint8_t*>(f.where)[b] = static_cast<uint8_t>(v + b);
                break;
            }
        }
    }
}

// Check the control block holds value set `set`.
void expect_fields(const field_case* fields, size_t n, int set) {
    for (size_t i = 0; i < n; ++i) {
        const auto& f = fields[i];
        // Names the field in a failure message; without it a mismatch in this loop would show just
        // two numbers.
        SCOPED_TRACE(f.name);
        for (size_t e = 0; e < f.count; ++e) {
            auto v = value(set, i, e);
            switch (f.kind) {
            case type::byte: EXPECT_EQ(static_cast<uint8_t*>(f.where)[e], static_cast<uint8_t>(v)); break;
            case type::u16: EXPECT_EQ(static_cast<uint16_t*>(f.where)[e], static_cast<uint16_t>(v)); break;
            case type::s16: EXPECT_EQ(static_cast<int16_t*>(f.where)[e], static_cast<int16_t>(v)); break;
            case type::s32:
                EXPECT_EQ(static_cast<int32_t*>(f.where)[e],
                          static_cast<int32_t>(static_cast<uint32_t>(v) * 1000003u));
                break;
            case type::string:
                // Building the string from a char pointer stops at the terminator, so leftover
                // characters behind it are not compared.
                EXPECT_EQ(std::string(static_cast<char*>(f.where) + e * (f.size + 1u)), text_value(set, i, e, f.size));
                break;
            case type::raw:
                for (size_t b = 0; b < f.size; ++b)
                    EXPECT_EQ(static_cast<uint8_t*>(f.where)[b], static_cast<uint8_t>(v + b));
                break;
            }
        }
    }
}

// The last base field, caller_wantchat at 475, takes the final byte, so the extended part starts
// right behind it.
constexpr size_t base_size = 476;
// The last extended field ends at 917 of the 1017 bytes. The remaining 100, like the gap from 623
// to 705, are in no table and must survive a write as read.
constexpr size_t full_size = 476 + 1017;
constexpr size_t n_base = std::size(base_fields);
constexpr size_t n_extended = std::size(extended_fields);

// A record of `size` bytes: every byte distinct-ish filler, the fields of
// value set 1 at their offsets, the speed at offset 0.
bytes record(size_t size, uint16_t speed = 9600) {
    bytes image(size);
    // 31 is odd, so 256 neighbouring bytes all differ, and a write that strays or shifts uncovered
    // bytes shows up in a comparison. The filler goes in first because the fields and the speed
    // are laid over it.
    for (size_t i = 0; i < size; ++i) image[i] = static_cast<uint8_t>(0xA5 ^ (i * 31));
    put_fields(image, 0, base_fields, n_base, 1);
    // A size below the full one gets filler alone behind the base record.
    if (size >= full_size) put_fields(image, base_size, extended_fields, n_extended, 1);
    // The speed is in neither table because reading and writing treat it differently from the
    // other fields. 9600 is 0x2580 and is stored as 0x80, 0x25.
    image[0] = static_cast<uint8_t>(speed);
    image[1] = static_cast<uint8_t>(speed >> 8);
    return image;
}

// Uses the iterator range, since the image contains zero bytes at which a C string would end.
std::string as_string(const bytes& image) { return std::string(image.begin(), image.end()); }

class exitinfo : public drop_fixture {
protected:
    // Each test starts with a text drop file in place. Tests that need a different one overwrite
    // or remove it before calling read().
    void SetUp() override {
        drop_fixture::SetUp();
        write_file("DORINFO1.DEF", dorinfo);
    }

    void write_exitinfo(const bytes& image) { write_file("EXITINFO.BBS", as_string(image)); }
    // A missing file comes back as an empty vector, so a comparison or size check fails instead of
    // an empty optional being dereferenced.
    bytes exitinfo_file() const {
        auto text = read_file("EXITINFO.BBS");
        return text ? bytes(text->begin(), text->end()) : bytes{};
    }

    // The most minutes a text file gives, so that the record's stand (the
    // session takes the fewer of the two).
    const std::string dorinfo = lines({"BBS", "JOHN", "SMITH", "COM2", "2400 BAUD,N,8,1", " 0", "MARY", "JONES",
                                       "CITY", "1", "100", "32767"});
};

// The two files disagree on purpose: DORINFO1.DEF says 2400 baud and the record 9600, so the speed
// check shows which one won. The port has no place in the record; COM2 is number 1, counted from
// 0.
TEST_F(exitinfo, every_field_read_from_its_offset) {
    write_exitinfo(record(full_size));
    ASSERT_EQ(read(), std::nullopt);
    EXPECT_EQ(od_control.od_extended_info, 1);
    EXPECT_EQ(od_control.od_ra_info, 1);
    EXPECT_EQ(od_control.od_info_type, INFO_RA_EXITINFO);
    EXPECT_EQ(od_control.baud, 9600u);
    EXPECT_EQ(od_control.port, 1);  // from the text file
    expect_fields(base_fields, n_base, 1);
    expect_fields(extended_fields, n_extended, 1);
}

// The read has to come first, as it fills the control block and would overwrite set 2.
TEST_F(exitinfo, every_field_written_to_its_offset) {
    bytes image = record(full_size);
    write_exitinfo(image);
    ASSERT_EQ(read(), std::nullopt);

    set_fields(base_fields, n_base, 2);
    set_fields(extended_fields, n_extended, 2);
    // Neither table covers bytes 0 and 1, so `expected` still holds 9600 there and a written 2400
    // would fail the comparison.
    od_control.baud = 2400;  // the speed is not written back
    runtime::write_drop_files();

    // Fields at their offsets; strings shorter than before leave the old
    // characters behind them; every other byte as read.
    bytes expected = image;
    // Laid over the image that was read: user_name becomes length 4 and "W300", still followed by
    // " AND SOME MORE" from the old text.
    put_fields(expected, 0, base_fields, n_base, 2);
    put_fields(expected, base_size, extended_fields, n_extended, 2);
    EXPECT_EQ(exitinfo_file(), expected);
}

// Compares the whole file, so a field that does not survive the trip through the control block
// unchanged is caught even where no other test looks at it.
TEST_F(exitinfo, unchanged_fields_write_the_file_back_as_it_was) {
    bytes image = record(full_size);
    write_exitinfo(image);
    ASSERT_EQ(read(), std::nullopt);
    runtime::write_drop_files();
    EXPECT_EQ(exitinfo_file(), image);
}

TEST_F(exitinfo, a_base_record_alone_is_read_without_the_ra_part_and_written_back_at_its_size) {
    bytes image = record(base_size);
    // Replaces the table's value for this byte, which is 200. A 1 is expected to read as 0 and to
    // be written back as 0, whereas the full-record tests expect the 200 to be kept.
    image[475] = 1;  // waiting for chat
    write_exitinfo(image);
    ASSERT_EQ(read(), std::nullopt);
    EXPECT_EQ(od_control.od_info_type, INFO_EXITINFO);
    EXPECT_EQ(od_control.od_extended_info, 1);
    EXPECT_EQ(od_control.od_ra_info, 0);
    EXPECT_EQ(od_control.caller_wantchat, 0);
    EXPECT_STREQ(od_control.ra_userhandle, "");

    od_control.caller_timelimit = 7;
    runtime::write_drop_files();
    bytes written = exitinfo_file();
    // An assertion that stops the test, because the lines below index into the vector.
    ASSERT_EQ(written.size(), base_size);
    EXPECT_EQ(written[435], 7);
    EXPECT_EQ(written[475], 0);
}

// One byte short, 1492 in place of 1493, so the file counts as a base record alone. The 1016 bytes
// behind that record must still come back untouched.
TEST_F(exitinfo, a_partial_extended_part_is_not_read) {
    bytes image = record(full_size);
    image.resize(full_size - 1);
    write_exitinfo(image);
    ASSERT_EQ(read(), std::nullopt);
    EXPECT_EQ(od_control.od_info_type, INFO_EXITINFO);
    EXPECT_EQ(od_control.od_ra_info, 0);
    EXPECT_STREQ(od_control.ra_userhandle, "");
    runtime::write_drop_files();
    bytes written = exitinfo_file();
    ASSERT_EQ(written.size(), full_size - 1);
    EXPECT_TRUE(std::equal(written.begin() + base_size, written.end(), image.begin() + base_size));
}

// With 475 bytes the record is unusable, and the session takes its values from DORINFO1.DEF:
// "MARY" and "JONES" become "Mary Jones" and the speed is 2400. The short file must not be written
// to either.
TEST_F(exitinfo, shorter_than_the_base_record_is_ignored) {
    bytes image = record(base_size);
    image.resize(base_size - 1);
    write_exitinfo(image);
    ASSERT_EQ(read(), std::nullopt);
    EXPECT_EQ(od_control.od_info_type, INFO_DORINFO);
    EXPECT_EQ(od_control.od_extended_info, 0);
    EXPECT_STREQ(od_control.user_name, "Mary Jones");
    EXPECT_EQ(od_control.baud, 2400u);
    runtime::write_drop_files();
    EXPECT_EQ(exitinfo_file(), image);
}

TEST_F(exitinfo, length_byte_above_capacity_reads_empty) {
    bytes image = record(full_size);
    // One above the capacity, the smallest length that must be refused.
    image[241] = 36;  // user_name holds 35
    write_exitinfo(image);
    ASSERT_EQ(read(), std::nullopt);
    EXPECT_STREQ(od_control.user_name, "");

    // Written back with length 0 and the old characters behind it.
    runtime::write_drop_files();
    bytes expected = image;
    // The length is the single byte that changes; the characters from 242 on stay as they were.
    expected[241] = 0;
    EXPECT_EQ(exitinfo_file(), expected);

    // A second write without a new read: the name has 10 characters, which land at 242 to 251
    // behind their length byte.
    runtime::copy_field(od_control.user_name, "MARY JONES");
    runtime::write_drop_files();
    bytes written = exitinfo_file();
    EXPECT_EQ(written[241], 10);
    EXPECT_EQ(std::string(written.begin() + 242, written.begin() + 252), "MARY JONES");
}

TEST_F(exitinfo, attribute_bits_set_the_terminal) {
    struct test_case {
        uint8_t attribute;
        uint8_t attrib2;
        uint8_t ansi;
        uint8_t avatar;
    };
    // The text file says ANSI; EXITINFO.BBS decides.
    const test_case cases[] = {{0x00, 0x00, 0, 0}, {0x08, 0x00, 1, 0}, {0xF7, 0xFD, 0, 0}, {0x0E, 0x02, 1, 1}};
    for (const auto& c : cases) {
        // Widened to int so that the trace shows a number and not a character.
        SCOPED_TRACE(int{c.attribute});
        // Each case needs a fresh session, or flags set by the previous one could pass for the
        // result of this read. The directory is given again after the reset.
        od_reset_runtime();
        runtime::copy_field(od_control.info_path, dir().c_str());
        bytes image = record(full_size);
        image[360] = c.attribute;
        image[392] = c.attrib2;
        write_exitinfo(image);
        ASSERT_EQ(read(), std::nullopt);
        EXPECT_EQ(od_control.caller_ansi, c.ansi);
        EXPECT_EQ(od_control.od_avatar, c.avatar);
        EXPECT_EQ(od_control.user_attribute, c.attribute);
    }
}

TEST_F(exitinfo, written_in_place_never_created_or_cut) {
    bytes image = record(full_size + 100);  // a board's longer file keeps its tail
    write_exitinfo(image);
    ASSERT_EQ(read(), std::nullopt);
    // The record holds 6080 here, whose low byte is 192, so the 0 found at 373 afterwards proves
    // that the write took place.
    od_control.user_security = 0;
    runtime::write_drop_files();
    bytes written = exitinfo_file();
    ASSERT_EQ(written.size(), image.size());
    EXPECT_EQ(written[373], 0);
    EXPECT_TRUE(std::equal(written.begin() + full_size, written.end(), image.begin() + full_size));

    // The session has already read the file, yet writing after its removal must not bring it back.
    std::filesystem::remove(path("EXITINFO.BBS"));
    runtime::write_drop_files();
    EXPECT_FALSE(read_file("EXITINFO.BBS"));
}

TEST_F(exitinfo, found_under_a_lower_case_name) {
    // On a case-sensitive file system the upper-case file from SetUp would otherwise stand beside
    // the lower-case one.
    std::filesystem::remove(path("DORINFO1.DEF"));
    write_file("dorinfo1.def", dorinfo);
    write_file("exitinfo.bbs", as_string(record(full_size)));
    ASSERT_EQ(read(), std::nullopt);
    EXPECT_EQ(od_control.od_info_type, INFO_RA_EXITINFO);
    od_control.user_security = 0;
    runtime::write_drop_files();
    // Compares the full set of names, so a second copy created under the upper-case name fails the
    // test.
    EXPECT_EQ(names(), (std::set<std::string>{"dorinfo1.def", "exitinfo.bbs"}));
    EXPECT_EQ(static_cast<uint8_t>((*read_file("exitinfo.bbs"))[373]), 0);
}

// With EXITINFO.BBS the text file read goes back as itself, in its own
// format: no DORINFO1.DEF is made that the board never wrote.
TEST_F(exitinfo, another_text_file_is_written_back_as_itself) {
    std::filesystem::remove(path("DORINFO1.DEF"));
    std::vector<std::string> door_sys = {"COM2:", "19200", "HELD SLOT 1", "1", "19200", "Y", "Y", "Y", "Y",
                                         "JOE CALLER", "TOWN", "555", "555", "PW", "10", "5", "01/01/95", "0", "30",
                                         "GR", "23", "Y", "", "", "01/01/99", "7", "0", "0", "0",
                                         "LINE 30 OF A LONGER FILE"};
    write_file("DOOR.SYS", lines(door_sys));
    write_exitinfo(record(full_size, 19200));
    ASSERT_EQ(read(), std::nullopt);
    EXPECT_EQ(od_control.od_info_type, INFO_RA_EXITINFO);
    EXPECT_EQ(od_control.caller_timelimit, 30) << "the fewer minutes of the two files";
    // The record supplied its own name, town, security and so on. Setting these to what DOOR.SYS
    // says, apart from letter case, lets its lines count as unchanged, so "JOE CALLER" is expected
    // back in capitals.
    runtime::copy_field(od_control.user_name, "Joe Caller");
    runtime::copy_field(od_control.user_location, "Town");
    od_control.caller_ansi = 1;
    od_control.user_security = 10;
    // One minute less than was read. DOOR.SYS carries the time twice, in seconds and in minutes,
    // so 29 must appear as 1740 and 29; the record gets it at offset 435.
    od_control.caller_timelimit = 29;
    runtime::write_drop_files();

    // DOOR.SYS with the session's values (the record's where it gave them):
    // what the session left as read goes back as read, the time as it ended.
    std::string written = *read_file("DOOR.SYS");
    EXPECT_EQ(written.substr(0, lines({"COM2:", "19200", "HELD SLOT 1", "1"}).size()),
              lines({"COM2:", "19200", "HELD SLOT 1", "1"}));
    EXPECT_NE(written.find(lines({"JOE CALLER", "TOWN"})), std::string::npos) << written;
    EXPECT_NE(written.find(lines({"1740", "29", "GR"})), std::string::npos) << written;
    EXPECT_TRUE(written.ends_with(lines({"LINE 30 OF A LONGER FILE"}))) << written;
    EXPECT_EQ(names(), (std::set<std::string>{"DOOR.SYS", "EXITINFO.BBS"}));
    EXPECT_EQ(static_cast<uint8_t>((*read_file("EXITINFO.BBS"))[435]), 29);
}

TEST_F(exitinfo, speed_wider_than_the_record_is_kept) {
    struct test_case {
        const char* text_speed;
        uint16_t record_speed;
        uint32_t baud;
    };
    // The record's 16 bits cannot hold 115200; when they hold just its low
    // bits, the text file's speed stands. Any other speed is the record's.
    const test_case cases[] = {{"115200", 115200 & 0xFFFF, 115200}, {"115200", 2400, 2400}, {"57600", 57600, 57600}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.record_speed);
        od_reset_runtime();
        runtime::copy_field(od_control.info_path, dir().c_str());
        write_file("DORINFO1.DEF", lines({"BBS", "JOHN", "SMITH", "COM1", std::string(c.text_speed) + " BAUD,N,8,1",
                                          "0", "MARY", "JONES", "CITY", "1", "100", "32767"}));
        bytes image = record(full_size, c.record_speed);
        write_exitinfo(image);
        ASSERT_EQ(read(), std::nullopt);
        EXPECT_EQ(od_control.baud, c.baud);
        runtime::write_drop_files();
        // The speed bytes are included, so the record keeps its 16-bit value even when the session
        // runs at the wider speed.
        EXPECT_EQ(exitinfo_file(), image);
    }
}

TEST_F(exitinfo, dorinfo_extra_lines_kept_with_exitinfo) {
    write_file("DORINFO1.DEF", dorinfo + "EXTRA\r\n");
    write_exitinfo(record(full_size));
    ASSERT_EQ(read(), std::nullopt);
    // The record overrode the text file's values, for example 9600 baud and 7340 minutes. Putting
    // the text file's own values back means a correct write reproduces DORINFO1.DEF byte for byte,
    // with the thirteenth line still at its end.
    runtime::copy_field(od_control.user_name, "MARY JONES");
    runtime::copy_field(od_control.user_location, "CITY");
    od_control.caller_ansi = 1;
    od_control.user_security = 100;
    od_control.caller_timelimit = 32767;
    od_control.baud = 2400;
    runtime::write_drop_files();
    EXPECT_EQ(read_file("DORINFO1.DEF"), dorinfo + "EXTRA\r\n");
}

}  // namespace
