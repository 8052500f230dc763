// The user base: USERS.BBS and USERSXI.BBS written byte by byte at the
// record offsets, read back field for field and written back unchanged;
// record counting, the read sequence, the open rules, a missing or short
// extension file, and appending.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "support/door_fixture.h"

namespace {

// Raw records built by hand, independent of the code under test.
struct raw_record {
    std::string bytes;
    // The fill stands in every byte the setters leave alone, so a record can be made with zeros or
    // with visible junk behind its strings.
    explicit raw_record(size_t size, char fill = '\0') : bytes(size, fill) {}
    // Each setter returns the record, so calls can be chained. The offset is not checked: it must
    // lie inside the size given to the constructor.
    raw_record& u8(size_t at, uint8_t v) {
        bytes[at] = static_cast<char>(v);
        return *this;
    }
    raw_record& u16(size_t at, uint16_t v) {
        // Numbers go low byte first whatever the host's own byte order: 1001 is 0x03E9 and is
        // stored as E9 03.
        bytes[at] = static_cast<char>(v & 0xFF);
        bytes[at + 1] = static_cast<char>(v >> 8);
        return *this;
    }
    // A length byte and the text; the rest of the field keeps the fill.
    raw_record& str(size_t at, const std::string& text, int length = -1) {
        // A negative length means the text's own. An explicit one may disagree with the text,
        // which is how a damaged length byte is made: str(36, "Town", 200) stores 200 before four
        // letters.
        bytes[at] = static_cast<char>(length < 0 ? text.size() : length);
        text.copy(&bytes[at + 1], text.size());
        return *this;
    }
};

// With the defaults a user points at extension record 0, so users made without a number of their
// own share it.
raw_record users_bbs(const std::string& name, uint16_t calls = 0, uint16_t xi_record = 0) {
    raw_record r(158);
    r.str(0, name).u16(134, calls).u16(153, xi_record);
    return r;
}

// Everything but the handle is zero, so its other strings read as empty and its numbers as 0.
raw_record usersxi_bbs(const std::string& handle) {
    raw_record r(253);
    r.str(0, handle);
    return r;
}

// A user with every field set, and junk behind every string's text.
raw_record full_users_record() {
    // The fill is a printable letter, so a reader that ran past a length byte would show it in the
    // text and fail the comparison.
    raw_record r(158, '\x5A');
    r.str(0, "John Smith").str(36, "Springfield, USA").str(62, "SECRET").str(78, "555-123-4567");
    r.str(91, "555-765-4321").str(104, "23:59").str(110, "12-31-93").u8(119, 0x81);
    r.u8(120, 1).u8(121, 2).u8(122, 3).u8(123, 0xFE);
    r.u16(124, 1001).u16(126, 1002).u16(128, 1003).u16(130, 1004).u16(132, 1005).u16(134, 65535);
    // 65535 fits only an unsigned count of calls, while 0xFFFB at 146 has to come back as the
    // signed value -5. The other figures all differ, so two fields read in each other's place show
    // up.
    r.u16(136, 1007).u16(138, 1008).u16(140, 1009).u16(142, 1010).u16(144, 1011).u16(146, 0xFFFB);
    // The 2 at offset 153 is the number of the user's extension record, so a test using this
    // record puts its extension data third in USERSXI.BBS.
    r.u16(148, 24).u8(150, 7).u8(151, 0x22).u8(152, 9).u16(153, 2);
    r.u8(155, 0xA1).u8(156, 0xA2).u8(157, 0xA3);
    return r;
}

raw_record full_usersxi_record() {
    raw_record r(253, '\x3C');
    // The 80 letters fill the comment completely: its length byte is at 36, its text runs from 37
    // to 116, and the next field starts at 117 with no junk between.
    r.str(0, "Johnny").str(36, std::string(80, 'c')).str(117, "01-02-90");
    // Bytes 126 to 150 get the values 1 to 25, so a read shifted by even one byte gives wrong
    // numbers at both ends.
    for (int i = 0; i < 25; ++i) r.u8(126 + i, static_cast<uint8_t>(i + 1));
    r.str(151, "07-04-70").str(160, "12-31-99").u8(169, 132);
    // These 83 bytes run from 170 to 252, the last byte of the record. The values repeat every
    // seven, so the last is 0xC0 + 5.
    for (int i = 0; i < 83; ++i) r.u8(170 + i, static_cast<uint8_t>(0xC0 + i % 7));
    return r;
}

// Writes base files into the fixture's directory, then drives them through the od_ calls. Those
// calls share one user_record: a read fills it, a test changes it in place, and a write or an
// append sends it to the files.
class user_base : public door_fixture {
protected:
    // Records are joined in the order given, so a record's place in the list is its number in the
    // file. The name may hold a subdirectory, which must exist already.
    void write_users(const std::string& name, std::initializer_list<raw_record> records) const {
        std::string bytes;
        for (const auto& r : records) bytes += r.bytes;
        write_file(name, bytes);
    }
    // Five users, each with its own USERSXI.BBS record.
    void five_users() const {
        // Each user's extension number equals its own record number, and the calls rise by ten, so
        // a record paired with the wrong extension shows at once.
        write_users("USERS.BBS", {users_bbs("Ann", 10, 0), users_bbs("Bob", 20, 1), users_bbs("Cy", 30, 2),
                                  users_bbs("Di", 40, 3), users_bbs("Ed", 50, 4)});
        write_users("USERSXI.BBS", {usersxi_bbs("a"), usersxi_bbs("b"), usersxi_bbs("c"), usersxi_bbs("d"),
                                    usersxi_bbs("e")});
    }
    // Returns a string, so that EXPECT_EQ compares the text and not the addresses of two character
    // arrays.
    std::string name() const { return user_record->name; }
};

TEST_F(user_base, reads_every_field_at_its_offset) {
    raw_record other = usersxi_bbs("not this one");
    write_users("USERS.BBS", {users_bbs("First"), full_users_record()});
    // The user is record 1 but its extension is record 2. A reader that used the user's own number
    // would find "not this one" here.
    write_users("USERSXI.BBS", {other, other, full_usersxi_record()});
    ASSERT_EQ(od_open_users(dir().c_str()), 1);
    ASSERT_EQ(od_read_user(1), 1);
    const user_rec& u = *user_record;
    EXPECT_STREQ(u.name, "John Smith");
    EXPECT_STREQ(u.location, "Springfield, USA");
    EXPECT_STREQ(u.password, "SECRET");
    EXPECT_STREQ(u.data_phone, "555-123-4567");
    EXPECT_STREQ(u.voice_phone, "555-765-4321");
    EXPECT_STREQ(u.last_time, "23:59");
    EXPECT_STREQ(u.last_date, "12-31-93");
    EXPECT_EQ(u.attrib1, 0x81);
    EXPECT_EQ(u.flag[0], 1);
    EXPECT_EQ(u.flag[3], 0xFE);
    EXPECT_EQ(u.netmail_credit, 1001);
    EXPECT_EQ(u.credit_pending, 1002);
    EXPECT_EQ(u.msgs_posted, 1003);
    EXPECT_EQ(u.last_read, 1004);
    EXPECT_EQ(u.security, 1005);
    EXPECT_EQ(u.num_calls, 65535);
    EXPECT_EQ(u.uploads, 1007);
    EXPECT_EQ(u.downloads, 1008);
    EXPECT_EQ(u.upload_k, 1009);
    EXPECT_EQ(u.download_k, 1010);
    EXPECT_EQ(u.today_k, 1011);
    EXPECT_EQ(u.elapsed_time, -5);
    EXPECT_EQ(u.screen_length, 24);
    EXPECT_EQ(u.last_pwd_change, 7);
    EXPECT_EQ(u.attrib2, 0x22);
    EXPECT_EQ(u.group, 9);
    EXPECT_EQ(u.xi_record, 2);
    EXPECT_EQ(u.space[0], 0xA1);
    EXPECT_EQ(u.space[2], 0xA3);
    EXPECT_STREQ(u.handle, "Johnny");
    EXPECT_EQ(std::string(u.comment), std::string(80, 'c')) << "a length equal to the capacity";
    EXPECT_STREQ(u.first_date, "01-02-90");
    EXPECT_EQ(u.combined_areas[0], 1);
    EXPECT_EQ(u.combined_areas[24], 25);
    EXPECT_STREQ(u.birth_date, "07-04-70");
    EXPECT_STREQ(u.expiry_date, "12-31-99");
    EXPECT_EQ(u.screen_width, 132);
    EXPECT_EQ(u.extra_space[0], 0xC0);
    EXPECT_EQ(u.extra_space[82], 0xC0 + 82 % 7);
}

TEST_F(user_base, writing_back_a_record_just_read_changes_no_byte) {
    raw_record over_long = full_users_record();
    over_long.str(0, "", 36).str(36, "Town", 200);  // length bytes above the capacities
    // Both users carry extension number 2, so the two writes below go to the same USERSXI.BBS
    // record and must leave it as it was.
    write_users("USERS.BBS", {full_users_record(), over_long});
    write_users("USERSXI.BBS", {usersxi_bbs("x"), usersxi_bbs("y"), full_usersxi_record()});
    std::string users_before = *read_file("USERS.BBS");
    std::string usersxi_before = *read_file("USERSXI.BBS");

    ASSERT_EQ(od_open_users(dir().c_str()), 1);
    ASSERT_EQ(od_read_user(0), 1);
    // Most strings have junk behind their text. The files can match only if the read keeps those
    // bytes in the record and the write puts them back, rather than clearing the rest of a field.
    ASSERT_EQ(od_write_user(), 1);
    EXPECT_EQ(*read_file("USERS.BBS"), users_before);
    EXPECT_EQ(*read_file("USERSXI.BBS"), usersxi_before);

    ASSERT_EQ(od_read_user(1), 1);
    // A length byte above the field's capacity makes the string empty; it is not cut to the
    // capacity. Here 36 exceeds the 35 bytes a name can hold.
    EXPECT_STREQ(user_record->name, "");
    EXPECT_STREQ(user_record->location, "");
    ASSERT_EQ(od_write_user(), 1);
    // The bytes behind the two lengths stay, so "Town" is still in the file after a length that
    // now says 0.
    std::string expected = users_before;
    expected[158 + 0] = 0;   // only the over-long length bytes change
    expected[158 + 36] = 0;
    EXPECT_EQ(*read_file("USERS.BBS"), expected);
    EXPECT_EQ(*read_file("USERSXI.BBS"), usersxi_before);
}

TEST_F(user_base, writes_strings_cut_to_their_capacity) {
    write_users("USERS.BBS", {full_users_record()});
    write_users("USERSXI.BBS", {usersxi_bbs(""), usersxi_bbs(""), full_usersxi_record()});
    ASSERT_EQ(od_open_users(dir().c_str()), 1);
    ASSERT_EQ(od_read_user(0), 1);
    // The new terminator lands on the "h" of "John Smith". The write leaves that terminator out
    // and goes on with what follows it, so the file gets length 2, "Jo", "n Smith", the old
    // terminator and then the junk.
    runtime::copy_field(user_record->name, "Jo");
    std::memset(user_record->last_time, '9', sizeof user_record->last_time);  // no terminator at all
    user_record->num_calls = 0x0102;
    ASSERT_EQ(od_write_user(), 1);
    std::string file = *read_file("USERS.BBS");
    // The bytes behind the text go out as the record holds them: what the
    // shorter name left of the old one, then the file's own junk.
    EXPECT_EQ(file.substr(0, 12), std::string("\x02Jon Smith\0\x5A", 12));
    // Five is the capacity of the time field, so the write has to stop there without finding a
    // terminator. The literal is split because the digits would otherwise be taken into the hex
    // escape.
    EXPECT_EQ(file.substr(104, 6), "\x05" "99999");
    EXPECT_EQ(file.substr(134, 2), "\x02\x01");
    EXPECT_EQ(file.size(), 158u);
}

TEST_F(user_base, counts_whole_records_only) {
    // That is 890 bytes: five whole records, numbers 0 to 4, and 100 bytes of a sixth that do not
    // count.
    write_file("USERS.BBS", std::string(158 * 5 + 100, '\0'));
    ASSERT_EQ(od_open_users(dir().c_str()), 1);
    EXPECT_EQ(od_write_user(), 0) << "no current record after the open";
    EXPECT_EQ(od_read_user(4), 1);
    EXPECT_EQ(od_read_user(5), 0);
    EXPECT_EQ(od_write_user(), 0) << "a failed read leaves no current record";
    // Of the negative numbers tried here, -1 asks for the next record in sequence, while -2 is
    // refused.
    EXPECT_EQ(od_read_user(-2), 0);
    // The close is needed before the file is replaced, as an open on a base already open keeps the
    // earlier files.
    ASSERT_EQ(od_close_users(), 1);

    // An empty USERS.BBS opens and simply has no records, whereas a missing one makes the open
    // fail.
    write_file("USERS.BBS", "");
    ASSERT_EQ(od_open_users(dir().c_str()), 1);
    EXPECT_EQ(od_read_user(0), 0);
    EXPECT_EQ(od_read_user(-1), 0);
}

TEST_F(user_base, reads_in_sequence_and_wraps) {
    five_users();
    ASSERT_EQ(od_open_users(dir().c_str()), 1);
    const char* names[] = {"Ann", "Bob", "Cy", "Di", "Ed"};
    const char* handles[] = {"a", "b", "c", "d", "e"};
    for (int i = 0; i < 5; ++i) {
        ASSERT_EQ(od_read_user(-1), 1) << i;
        EXPECT_STREQ(user_record->name, names[i]);
        EXPECT_STREQ(user_record->handle, handles[i]);
    }
    // The end is reported once as a failure, and that failed read also sets the sequence back, so
    // the next -1 gives record 0 again.
    EXPECT_EQ(od_read_user(-1), 0);
    EXPECT_EQ(od_write_user(), 0) << "no current record after the end";
    EXPECT_STREQ(user_record->name, "Ed") << "a failed read leaves the record alone";
    ASSERT_EQ(od_read_user(-1), 1);
    EXPECT_EQ(name(), "Ann");
}

// Reading in sequence goes through blocks of many records: every record and
// its USERSXI.BBS record still arrive whole across the blocks' edges, also
// when a record number jumps back or past the end of USERSXI.BBS.
TEST_F(user_base, reads_a_large_base_in_sequence_across_blocks) {
    constexpr int count = 1000;
    std::string users, usersxi;
    // Three cases: 97 and its multiples go back to record 0, other multiples of 89 go to 60000,
    // past the 1000 extension records, and the rest use their own number. So 97 gives 0, 89 gives
    // 60000 and 90 gives 90.
    auto xi_of = [](int i) { return i % 97 == 0 ? 0 : (i % 89 == 0 ? 60000 : i); };
    for (int i = 0; i < count; ++i) {
        users += users_bbs("User " + std::to_string(i), static_cast<uint16_t>(i), static_cast<uint16_t>(xi_of(i))).bytes;
        usersxi += usersxi_bbs("h" + std::to_string(i)).bytes;
    }
    write_file("USERS.BBS", users);
    write_file("USERSXI.BBS", usersxi);
    ASSERT_EQ(od_open_users(dir().c_str()), 1);
    // The second pass starts from the failed read that ended the first, so it also checks that
    // wrapping round works once blocks have been read.
    for (int pass = 0; pass < 2; ++pass) {
        for (int i = 0; i < count; ++i) {
            ASSERT_EQ(od_read_user(-1), 1) << i;
            ASSERT_EQ(name(), "User " + std::to_string(i));
            ASSERT_EQ(user_record->num_calls, i);
            int xi = xi_of(i);
            // A number past the end must give an empty handle, not the one left in the record by
            // the user before.
            ASSERT_STREQ(user_record->handle, xi < count ? ("h" + std::to_string(xi)).c_str() : "") << i;
        }
        ASSERT_EQ(od_read_user(-1), 0);
    }
}

// What is read ahead never hides the file from a read by number or from
// the door's own write: both see the file as it is now.
TEST_F(user_base, reads_by_number_and_writes_see_the_file_as_it_is_now) {
    five_users();
    ASSERT_EQ(od_open_users(dir().c_str()), 1);
    ASSERT_EQ(od_read_user(-1), 1);  // reads ahead past Cy
    std::string changed = read_file("USERS.BBS").value();
    changed.replace(2 * 158, 158, users_bbs("Zed", 99, 2).bytes);  // another node rewrites Cy
    write_file("USERS.BBS", changed);
    ASSERT_EQ(od_read_user(2), 1);
    EXPECT_EQ(name(), "Zed");
    EXPECT_EQ(user_record->num_calls, 99);
    // The read of record 2 by number has moved the sequence to 3, so Di follows.
    ASSERT_EQ(od_read_user(-1), 1);
    EXPECT_EQ(name(), "Di");

    // Two users sharing one USERSXI.BBS record: a change written for the
    // first shows in the second, read next in sequence.
    write_users("USERS.BBS", {users_bbs("Ann", 10, 0), users_bbs("Bob", 20, 0)});
    write_users("USERSXI.BBS", {usersxi_bbs("shared")});
    // The number of records is taken when the base is opened, so it has to be closed and opened
    // again after the file went from five users to two.
    ASSERT_EQ(od_close_users(), 1);
    ASSERT_EQ(od_open_users(dir().c_str()), 1);
    ASSERT_EQ(od_read_user(-1), 1);
    std::snprintf(user_record->handle, sizeof user_record->handle, "renamed");
    // Writes both halves of the user. Bob's extension data may have been read ahead along with
    // Ann's, so the next read must not use the handle "shared" from before this write.
    ASSERT_EQ(od_write_user(), 1);
    ASSERT_EQ(od_read_user(-1), 1);
    EXPECT_EQ(name(), "Bob");
    EXPECT_STREQ(user_record->handle, "renamed");
}

TEST_F(user_base, read_by_number_moves_the_sequence) {
    five_users();
    ASSERT_EQ(od_open_users(dir().c_str()), 1);
    // Reading by number leaves the sequence just behind that record: after 3 comes 4, and after 4
    // the end.
    ASSERT_EQ(od_read_user(3), 1);
    EXPECT_EQ(name(), "Di");
    ASSERT_EQ(od_read_user(-1), 1);
    EXPECT_EQ(name(), "Ed");
    EXPECT_EQ(od_read_user(-1), 0) << "Ed was the last";
}

// Reads in sequence come from a block read ahead; what another node or the
// door itself writes meanwhile is still seen where it must be: a read by
// number reads the file as it is, a write or a new open drops the block.
TEST_F(user_base, the_read_ahead_never_hides_a_write) {
    five_users();
    // Plays another node: it changes one record in the file directly, without the od_ calls, and
    // keeps the extension number equal to the record number so that the handles still match.
    auto rewrite = [this](size_t record, const std::string& name) {
        std::string bytes = *read_file("USERS.BBS");
        bytes.replace(record * 158, 158, users_bbs(name, 99, static_cast<uint16_t>(record)).bytes);
        write_file("USERS.BBS", bytes);
    };
    ASSERT_EQ(od_open_users(dir().c_str()), 1);
    ASSERT_EQ(od_read_user(-1), 1);  // record 0, and the block behind it
    rewrite(3, "Another Node");
    ASSERT_EQ(od_read_user(3), 1);
    EXPECT_EQ(name(), "Another Node") << "a read by number reads the file";

    // The door's own write, then the same record in sequence.
    ASSERT_EQ(od_read_user(-1), 1);
    ASSERT_EQ(name(), "Ed");
    ASSERT_EQ(od_read_user(1), 1);
    std::snprintf(user_record->name, sizeof user_record->name, "Written Here");
    ASSERT_EQ(od_write_user(), 1);
    // Reading record 0 puts the sequence at 1, so the next read in sequence is the record just
    // written.
    ASSERT_EQ(od_read_user(0), 1);
    ASSERT_EQ(od_read_user(-1), 1);
    EXPECT_EQ(name(), "Written Here");
    EXPECT_STREQ(user_record->handle, "b");

    // A change between two passes is seen by the second.
    od_close_users();
    rewrite(2, "Between Passes");
    ASSERT_EQ(od_open_users(dir().c_str()), 1);
    // Gathers every change made so far: record 1 by the door's own write, record 3 by the first
    // rewrite and record 2 by the one made while the base was closed.
    const char* names[] = {"Ann", "Written Here", "Between Passes", "Another Node", "Ed"};
    for (const char* expected : names) {
        ASSERT_EQ(od_read_user(-1), 1);
        EXPECT_EQ(name(), expected);
    }
}

TEST_F(user_base, second_open_keeps_the_first_files) {
    five_users();
    std::filesystem::create_directory(path("other"));
    write_users("other/USERS.BBS", {users_bbs("Zed")});
    ASSERT_EQ(od_open_users(dir().c_str()), 1);
    // Reports success although the other directory is not used. Its base has a single user, so
    // reading record 4 below shows that the count, too, is still the first base's.
    EXPECT_EQ(od_open_users(path("other").c_str()), 1);
    ASSERT_EQ(od_read_user(0), 1);
    EXPECT_EQ(name(), "Ann");
    ASSERT_EQ(od_read_user(4), 1);
    EXPECT_EQ(name(), "Ed");
}

TEST_F(user_base, finds_a_base_written_in_lower_case) {
    write_users("users.bbs", {users_bbs("Ann", 1, 0)});
    write_users("usersxi.bbs", {usersxi_bbs("annie")});
    // The path ends in a backslash, as a DOS program might give it, and the files have lower-case
    // names; the open has to cope with both.
    std::string dos_dir = dir();
    dos_dir += "\\";
    ASSERT_EQ(od_open_users(dos_dir.c_str()), 1);
    ASSERT_EQ(od_read_user(0), 1);
    EXPECT_STREQ(user_record->handle, "annie");
}

TEST_F(user_base, without_usersxi_reads_and_writes_users_bbs_alone) {
    five_users();
    ASSERT_EQ(od_open_users(dir().c_str()), 1);
    ASSERT_EQ(od_read_user(2), 1);
    // This read leaves "c" in the shared record, which is what a later read without an extension
    // file has to clear.
    EXPECT_STREQ(user_record->handle, "c");
    od_close_users();

    std::filesystem::create_directory(path("solo"));
    // This user names extension record 2, but the directory has no USERSXI.BBS, so every extension
    // field must come back zero or empty.
    write_users("solo/USERS.BBS", {full_users_record()});
    ASSERT_EQ(od_open_users(path("solo").c_str()), 1);
    ASSERT_EQ(od_read_user(0), 1);
    EXPECT_STREQ(user_record->name, "John Smith");
    EXPECT_STREQ(user_record->handle, "") << "no stale extension fields from the earlier base";
    EXPECT_EQ(user_record->screen_width, 0);
    EXPECT_EQ(user_record->combined_areas[0], 0);
    EXPECT_EQ(user_record->extra_space[0], 0);
    std::string before = *read_file("solo/USERS.BBS");
    ASSERT_EQ(od_write_user(), 1);
    EXPECT_EQ(*read_file("solo/USERS.BBS"), before);
    EXPECT_FALSE(read_file("solo/USERSXI.BBS")) << "the extension file is not created";
}

TEST_F(user_base, short_reads_give_zeros_not_stale_fields) {
    raw_record far = users_bbs("Far", 5, 9);  // USERSXI.BBS holds records 0 and 1 only
    raw_record half = full_users_record();
    write_users("USERS.BBS", {users_bbs("Near", 5, 2), far, half});
    // Three extension records, numbers 0 to 2: the first user's 2 is the last of them, and Far's 9
    // lies past the end.
    write_users("USERSXI.BBS", {usersxi_bbs("zero"), usersxi_bbs("one"), full_usersxi_record()});
    ASSERT_EQ(od_open_users(dir().c_str()), 1);
    ASSERT_EQ(od_read_user(0), 1);
    EXPECT_STREQ(user_record->handle, "Johnny");
    ASSERT_EQ(od_read_user(1), 1);
    EXPECT_STREQ(user_record->name, "Far");
    EXPECT_STREQ(user_record->handle, "");
    EXPECT_STREQ(user_record->comment, "");
    EXPECT_EQ(user_record->screen_width, 0);

    // The file shrinks after the open: the missing part of a record reads as zeros.
    std::filesystem::resize_file(path("USERS.BBS"), 2 * 158 + 130);
    // The third record now has 130 of its 158 bytes. The messages posted, at 128, survive; the
    // calls at 134 and the extension number at 153 read as 0, and that 0 then leads to the handle
    // "zero".
    ASSERT_EQ(od_read_user(2), 1);
    EXPECT_STREQ(user_record->name, "John Smith");
    EXPECT_EQ(user_record->msgs_posted, 1003);
    EXPECT_EQ(user_record->num_calls, 0);
    EXPECT_EQ(user_record->xi_record, 0);
    EXPECT_STREQ(user_record->handle, "zero");
}

TEST_F(user_base, open_and_close_rules) {
    EXPECT_EQ(od_close_users(), 0);
    EXPECT_EQ(od_open_users(dir().c_str()), 0) << "no USERS.BBS";
    EXPECT_EQ(od_close_users(), 0) << "nothing was opened";
    five_users();
    EXPECT_EQ(od_open_users(std::string(61, 'x').c_str()), 0);
    ASSERT_EQ(od_open_users(dir().c_str()), 1);
    EXPECT_EQ(od_write_user(), 0) << "no current record after an open";
    ASSERT_EQ(od_read_user(0), 1);
    EXPECT_EQ(od_close_users(), 1);
    EXPECT_EQ(od_write_user(), 0) << "no current record after the close";
    // Appending does not open a base by itself, unlike a read, which opens the default directory
    // when none is open.
    EXPECT_EQ(od_add_user(), 0) << "no base after the close";
    EXPECT_EQ(read_file("USERS.BBS")->size(), 5u * 158);
    EXPECT_NE(user_record, nullptr) << "kept across close";
    EXPECT_EQ(od_close_users(), 0);
}

TEST_F(user_base, read_on_a_closed_base_opens_the_default_directory) {
    five_users();
    ASSERT_EQ(od_set_data_path(dir().c_str()), 1);
    ASSERT_EQ(od_read_user(-1), 1);
    EXPECT_EQ(name(), "Ann");
    EXPECT_EQ(od_close_users(), 1) << "the base was opened";
}

TEST_F(user_base, appends_a_user_at_the_end) {
    five_users();
    ASSERT_EQ(od_open_users(dir().c_str()), 1);
    EXPECT_EQ(od_read_user(0), 1);
    // The append takes the whole of user_record, so fields not set here keep Ann's values from the
    // read above.
    runtime::copy_field(user_record->name, "New User");
    runtime::copy_field(user_record->handle, "newbie");
    // The caller chooses the extension number, and the append writes the extension data at that
    // place. Records 0 to 4 are taken, so 5 puts it right at the end of USERSXI.BBS.
    user_record->xi_record = 5;
    ASSERT_EQ(od_add_user(), 1);
    std::string users = *read_file("USERS.BBS");
    ASSERT_EQ(users.size(), 6u * 158);
    EXPECT_EQ(users.substr(5 * 158, 9), "\x08New User");
    EXPECT_EQ(users.substr(5 * 158 + 153, 2), std::string("\x05\x00", 2));
    EXPECT_EQ(read_file("USERSXI.BBS")->substr(5 * 253, 7), "\x06newbie");
    // The literal is split because "A" is a hex digit and would become part of the escape.
    EXPECT_EQ(users.substr(0, 4), "\x03" "Ann") << "record 0 untouched";
    // The new user is the current record, and the last.
    user_record->num_calls = 77;
    // The append made record 5 current, so this write changes the new user in place and does not
    // touch Ann, who was read last.
    ASSERT_EQ(od_write_user(), 1);
    EXPECT_EQ(read_file("USERS.BBS")->substr(5 * 158 + 134, 2), std::string("\x4D\x00", 2));
    user_record->num_calls = 0;
    users = *read_file("USERS.BBS");

    // Another node appended meanwhile: the next user goes after its record.
    {
        std::string grown = users + users_bbs("Other node").bytes;
        write_file("USERS.BBS", grown);
    }
    user_record->xi_record = 7;
    // The file has seven records by now, though the door has seen six. The append must go by the
    // file's present end, or it would overwrite the other node's record 6.
    ASSERT_EQ(od_add_user(), 1);
    users = *read_file("USERS.BBS");
    EXPECT_EQ(users.substr(6 * 158, 11), "\x0AOther node");
    EXPECT_EQ(users.substr(7 * 158, 9), "\x08New User");
    od_close_users();
    EXPECT_EQ(od_add_user(), 0) << "closed base";
}

TEST_F(user_base, record_numbers_stop_at_32767) {
    five_users();
    // The file grows to 40000 records, the added ones all zeros, which is more than a signed
    // 16-bit record number can reach.
    std::filesystem::resize_file(path("USERS.BBS"), 158ull * 40000);
    ASSERT_EQ(od_open_users(dir().c_str()), 1);
    ASSERT_EQ(od_read_user(32766), 1);
    // Record 32767 is there in the file but outside the count, so 32766 is the last one and the
    // sequence ends here.
    EXPECT_EQ(od_read_user(-1), 0) << "no wrap into negative record numbers";
    EXPECT_EQ(od_write_user(), 0) << "no current record";
    EXPECT_EQ(od_add_user(), 0);
    EXPECT_EQ(std::filesystem::file_size(path("USERS.BBS")), 158ull * 40000) << "nothing appended";
    // The refused append must not have changed the count or closed the base: the last record and
    // the first can both still be read.
    ASSERT_EQ(od_read_user(32766), 1) << "the count is unchanged";
    EXPECT_EQ(od_read_user(0), 1);
}

}  // namespace
