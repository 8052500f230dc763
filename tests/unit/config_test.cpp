// CONFIG.RA: a record written byte by byte at the file's offsets read back
// field for field and written back unchanged; short and long files, the
// longest default_path, strings cut on writing, and the user base following
// msg_base_path only while the latest read succeeded.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "support/door_fixture.h"

namespace {

// One whole record. Its last byte, at offset 3185, is future_expansion[491], so a file of 3185
// bytes is too short to load.
constexpr size_t file_size = 3186;

// Every string field with its offset and capacity as the file lays them out.
struct string_case {
    // The offset is that of the length byte. The text starts one byte later, so a field takes
    // capacity + 1 bytes: init_str at 8 with capacity 70 ends just before busy_str at 79.
    size_t offset;
    uint8_t capacity;
    // The pointer returned points into the config passed in and lives no longer than it.
    const char* (*get)(const config&);
};
// The lambda captures nothing, so it converts to the plain function pointer in get. The member may
// also be an array element such as f_keys[3].
#define FIELD(off, cap, member) {off, cap, [](const config& c) -> const char* { return c.member; }}
// A field's position here goes into its sample text, so sample_config and the checks must both
// pass the same index to text_for.
const string_case string_cases[] = {
    FIELD(8, 70, init_str),          FIELD(79, 70, busy_str),          FIELD(150, 40, init_resp),
    FIELD(191, 40, busy_resp),       FIELD(232, 40, connect_300),      FIELD(273, 40, connect_1200),
    FIELD(314, 40, connect_2400),    FIELD(355, 40, connect_4800),     FIELD(396, 40, connect_9600),
    FIELD(437, 40, connect_19k),     FIELD(478, 40, connect_38k),      FIELD(520, 20, ring_str),
    FIELD(541, 20, answer_str),      FIELD(571, 5, slow_baud_time_start), FIELD(577, 5, slow_baud_time_end),
    FIELD(583, 5, download_time_start), FIELD(589, 5, download_time_end), FIELD(595, 5, paging_time_start),
    FIELD(601, 5, paging_time_end),  FIELD(607, 70, loading_msg),      FIELD(678, 70, list_prompt),
    FIELD(751, 60, menu_path),       FIELD(812, 60, text_path),        FIELD(873, 60, net_path),
    FIELD(934, 60, nodelist_path),   FIELD(995, 60, msg_base_path),    FIELD(1056, 60, sys_path),
    FIELD(1117, 60, external_ed_cmd), FIELD(1258, 30, system_name),    FIELD(1297, 60, origin_line),
    FIELD(1358, 15, quote_string),   FIELD(1374, 35, sysop),           FIELD(1410, 60, log_file_name),
    FIELD(1552, 60, f_keys[0]),      FIELD(1613, 60, f_keys[1]),       FIELD(1674, 60, f_keys[2]),
    FIELD(1735, 60, f_keys[3]),      FIELD(1796, 60, f_keys[4]),       FIELD(1857, 60, f_keys[5]),
    FIELD(1918, 60, f_keys[6]),      FIELD(1979, 60, f_keys[7]),       FIELD(2040, 60, f_keys[8]),
    FIELD(2101, 60, f_keys[9]),      FIELD(2165, 10, missing_string),  FIELD(2177, 40, logon_prompt),
    FIELD(2219, 60, reply_header),   FIELD(2287, 15, error_free_string), FIELD(2337, 60, location_prompt),
    FIELD(2398, 60, page_prompt),    FIELD(2459, 40, user_file_prompt), FIELD(2503, 40, location),
    FIELD(2545, 40, cr_prompt),      FIELD(2588, 40, continue_prompt), FIELD(2630, 60, list_path),
};
#undef FIELD

// The text of string field i: distinct, as long as the field allows, one
// field filled to its capacity.
std::string text_for(size_t i, uint8_t capacity) {
    // This is the field filled to the brim: a length byte of 60 and 60 characters, leaving no
    // spare byte before the next field.
    if (string_cases[i].offset == 2101) return std::string(capacity, 'F');  // f_keys[9]
    // The index comes first so that it survives the cut: slow_baud_time_start, at index 13 with
    // capacity 5, gets "S13-A".
    std::string t = "S" + std::to_string(i) + "-ABCDEFGHIJ";
    return t.substr(0, std::min<size_t>(t.size(), capacity));
}

// A CONFIG.RA with junk in every byte, every string field set, a few numbers.
std::string sample_config() {
    std::string f(file_size, '\0');
    // As 7 is odd, the pattern repeats only after 256 bytes and neighbouring bytes differ, so a
    // junk byte read from one place too far shows up as a wrong value.
    for (size_t i = 0; i < file_size; ++i) f[i] = static_cast<char>((i * 7 + 3) & 0xFF);
    for (size_t i = 0; i < std::size(string_cases); ++i) {
        const auto& c = string_cases[i];
        std::string t = text_for(i, c.capacity);
        // Strings are stored as a length byte and the text, with no terminator. Junk stays between
        // the end of the text and the end of the field, and a reader must stop at the length.
        f[c.offset] = static_cast<char>(t.size());
        t.copy(&f[c.offset + 1], t.size());
    }
    // Numbers are stored low byte first: 4096, or 0x1000, becomes the bytes 00 10.
    auto u16 = [&](size_t at, uint16_t v) {
        f[at] = static_cast<char>(v & 0xFF);
        f[at + 1] = static_cast<char>(v >> 8);
    };
    u16(0, 0x0110);                 // version_id
    f[2] = 2;                       // commport
    // The two halves of a four-byte number, low half first: 0x0001C200 is 115200.
    u16(3, 0xC200), u16(5, 0x0001);  // baud 115200
    u16(563, 0xFFFE);               // modem_delay -2
    u16(749, 30);                   // pwd_expiry
    // Addresses take eight bytes each from 1178 and net is the second word, so this lands at 1204.
    u16(1178 + 3 * 8 + 2, 250);     // address[3].net
    u16(1289, 10);                  // new_security
    u16(1477, 3);                   // credit_factor
    u16(1550, 4096);                // buffer_size
    u16(2328, 500);                 // renum_threshold
    f[2693] = 1;                    // emsi_new_user
    return f;
}

class config_file : public door_fixture {
protected:
    // A failed assertion here returns only from this helper; the calling test carries on.
    void use_board() { ASSERT_EQ(od_set_data_path(dir().c_str()), 1); }
};

TEST_F(config_file, reads_every_field_at_its_offset) {
    std::string f = sample_config();
    write_file("CONFIG.RA", f);
    use_board();
    ASSERT_EQ(od_read_config(), 1);
    ASSERT_NE(cfg, nullptr);
    EXPECT_EQ(cfg->config_type, 0);
    EXPECT_EQ(std::string(cfg->config_path), dir() + "\\CONFIG.RA");
    for (size_t i = 0; i < std::size(string_cases); ++i)
        EXPECT_EQ(std::string(string_cases[i].get(*cfg)), text_for(i, string_cases[i].capacity))
            << "field at " << string_cases[i].offset;
    // Unary plus makes a temporary value, so EXPECT_EQ, which takes its arguments by reference,
    // binds to that and not to the field itself.
    EXPECT_EQ(+cfg->version_id, 0x0110);
    EXPECT_EQ(cfg->commport, 2);
    EXPECT_EQ(+cfg->baud, 115200);
    EXPECT_EQ(+cfg->modem_delay, -2);
    EXPECT_EQ(+cfg->pwd_expiry, 30);
    EXPECT_EQ(+cfg->address[3].net, 250);
    EXPECT_EQ(+cfg->new_security, 10);
    EXPECT_EQ(+cfg->credit_factor, 3);
    EXPECT_EQ(+cfg->buffer_size, 4096);
    EXPECT_EQ(+cfg->renum_threshold, 500);
    EXPECT_EQ(cfg->emsi_new_user, 1);
    EXPECT_EQ(cfg->new_flags[0], static_cast<uint8_t>(f[1293]));
    // The cast matters where char is signed: the junk byte at 2286 is 133, which would otherwise
    // compare as -123.
    EXPECT_EQ(cfg->protocol_attrib[5], static_cast<uint8_t>(f[2286]));
    EXPECT_EQ(cfg->default_combined[24], static_cast<uint8_t>(f[2327]));
    EXPECT_EQ(cfg->future_expansion[491], static_cast<uint8_t>(f[3185]));
    EXPECT_EQ(od_write_config(), 1) << "loaded, so it may be written back";
}

TEST_F(config_file, writing_back_a_record_just_read_changes_no_byte) {
    std::string f = sample_config();
    // A length of 61 in a field of 60 is read as an empty string, not cut to 60.
    f[995] = 61;  // msg_base_path: a length byte above the capacity
    write_file("CONFIG.RA", f + "TAIL");
    use_board();
    ASSERT_EQ(od_read_config(), 1);
    EXPECT_STREQ(cfg->msg_base_path, "");
    ASSERT_EQ(od_write_config(), 1);
    std::string expected = f;
    // The writer stores the new length 0 but leaves the 60 text bytes behind it as they were on
    // disk.
    expected[995] = 0;  // the only byte that changes
    EXPECT_EQ(*read_file("CONFIG.RA"), expected + "TAIL") << "bytes beyond the record are left alone";
}

TEST_F(config_file, writes_strings_cut_to_their_capacity) {
    write_file("CONFIG.RA", sample_config());
    use_board();
    ASSERT_EQ(od_read_config(), 1);
    // This fills the terminator's place too, so the writer has to stop at the capacity and cannot
    // rely on finding a zero.
    std::memset(cfg->system_name, 'N', sizeof cfg->system_name);  // 31 characters, no terminator
    runtime::copy_field(cfg->sysop, "Jo");
    cfg->buffer_size = 0x1234;
    ASSERT_EQ(od_write_config(), 1);
    std::string f = *read_file("CONFIG.RA");
    ASSERT_EQ(f.size(), file_size);
    // The length byte 0x1E is 30. With 30 characters after it the field ends at 1288, right before
    // new_security at 1289.
    EXPECT_EQ(f.substr(1258, 31), "\x1E" + std::string(30, 'N'));
    EXPECT_EQ(f.substr(1374, 3), "\x02Jo");
    EXPECT_EQ(f.substr(1550, 2), "\x34\x12");
    // The explicit length 2 keeps the zero byte, which would otherwise end the literal.
    EXPECT_EQ(f.substr(1289, 2), std::string("\x0A\x00", 2)) << "the field after system_name intact";
}

TEST_F(config_file, reads_only_whole_records) {
    use_board();
    std::string f = sample_config();
    write_file("CONFIG.RA", f.substr(0, file_size - 1));
    EXPECT_EQ(od_read_config(), 0);
    EXPECT_NE(cfg, nullptr) << "the record is allocated all the same";
    EXPECT_EQ(od_write_config(), 0) << "not loaded";

    write_file("CONFIG.RA", f + "Z");
    ASSERT_EQ(od_read_config(), 1);
    EXPECT_EQ(cfg->future_expansion[491], static_cast<uint8_t>(f[3185]));
    // Copied out now, because the reads below work on the same cfg.
    std::string loaded_sysop = cfg->sysop;

    // A failed read keeps the earlier contents apart from config_path.
    std::filesystem::create_directory(path("empty"));
    // The directory exists, so the path is accepted and it is the read that fails, for want of a
    // CONFIG.RA.
    ASSERT_EQ(od_set_data_path(path("empty").c_str()), 1);
    EXPECT_EQ(od_read_config(), 0);
    EXPECT_EQ(od_write_config(), 0) << "no longer loaded";
    EXPECT_EQ(std::string(cfg->sysop), loaded_sysop);
    EXPECT_EQ(std::string(cfg->config_path), path("empty") + "\\CONFIG.RA");
}

TEST_F(config_file, default_path_of_59_characters_is_the_longest) {
    std::string board = dir() + "/";
    // The fixture directory and its slash must fit in 59 characters, since the subtraction is
    // unsigned and cannot go below zero.
    board += std::string(59 - board.size(), 'b');
    ASSERT_EQ(board.size(), 59u);
    std::filesystem::create_directory(board);
    // write_file takes names relative to the fixture directory, so that part and the slash are
    // stripped.
    write_file(board.substr(dir().size() + 1) + "/CONFIG.RA", sample_config());
    ASSERT_EQ(od_set_data_path(board.c_str()), 1);
    ASSERT_EQ(od_read_config(), 1);
    EXPECT_EQ(std::string(cfg->config_path), board + "\\CONFIG.RA");

    // 60 characters leave no room for a terminator: refused, the 59 kept.
    EXPECT_EQ(od_set_data_path((board + "b").c_str()), 0);
    // The refused call left the earlier path in place, so this read finds the same file again.
    ASSERT_EQ(od_read_config(), 1);
    EXPECT_EQ(std::string(cfg->config_path), board + "\\CONFIG.RA");
}

TEST_F(config_file, empty_default_path_reads_the_current_directory) {
    // The lower-case name also shows that the file is found whatever its case, while config_path
    // keeps the upper-case spelling.
    write_file("config.ra", sample_config());
    auto before = std::filesystem::current_path();
    std::filesystem::current_path(dir());
    // The results are kept and checked only after the old directory is restored: the current
    // directory belongs to the whole process, and an early return would leave later tests in this
    // one.
    int read = od_read_config();
    std::string where = cfg->config_path;
    std::filesystem::current_path(before);
    EXPECT_EQ(read, 1);
    EXPECT_EQ(where, "CONFIG.RA");
}

TEST_F(config_file, writer_refuses_what_it_must_not_write) {
    EXPECT_EQ(od_write_config(), 0) << "nothing read yet";
    use_board();
    write_file("CONFIG.RA", sample_config());
    ASSERT_EQ(od_read_config(), 1);
    runtime::copy_field(cfg->sysop, "Changed");
    // A record whose config_type is not 0 is refused even though it is loaded, and the changed
    // sysop must not reach the disk.
    cfg->config_type = 1;
    EXPECT_EQ(od_write_config(), 0);
    EXPECT_EQ(*read_file("CONFIG.RA"), sample_config());
    // Set back to 0 so that the missing file is the only reason left for the next refusal.
    cfg->config_type = 0;
    std::filesystem::remove(path("CONFIG.RA"));
    EXPECT_EQ(od_write_config(), 0);
    EXPECT_FALSE(read_file("CONFIG.RA")) << "a missing CONFIG.RA is not created";
}

// A write after a failed read would put an empty record (or an earlier
// file's) over whatever CONFIG.RA the failed read found.
TEST_F(config_file, nothing_is_written_after_a_failed_read) {
    use_board();
    std::string f = sample_config();
    const std::string short_file = f.substr(0, file_size - 1);
    write_file("CONFIG.RA", short_file);
    ASSERT_EQ(od_read_config(), 0);
    EXPECT_EQ(od_write_config(), 0);
    EXPECT_EQ(*read_file("CONFIG.RA"), short_file);

    // Loaded from one board, then a failed read of another: neither is written.
    std::filesystem::create_directory(path("other"));
    write_file("other/CONFIG.RA", short_file);
    write_file("CONFIG.RA", f);
    ASSERT_EQ(od_read_config(), 1);
    // From here cfg still holds the first board's record while the path names the other board, so
    // a write would carry one board's settings into the other's file.
    ASSERT_EQ(od_set_data_path(path("other").c_str()), 1);
    ASSERT_EQ(od_read_config(), 0);
    EXPECT_EQ(od_write_config(), 0);
    EXPECT_EQ(*read_file("other/CONFIG.RA"), short_file);
    EXPECT_EQ(*read_file("CONFIG.RA"), f);

    use_board();
    ASSERT_EQ(od_read_config(), 1);
    EXPECT_EQ(od_write_config(), 1) << "a successful read makes the record writable again";
}

TEST_F(config_file, user_base_follows_msg_base_path_only_while_loaded) {
    std::filesystem::create_directories(path("msgbase"));
    // One user record of 158 bytes, its name stored as length 3 and text. The two bases differ
    // only in that name, which tells which one was opened.
    std::string users(158, '\0');
    users[0] = 3;
    users.replace(1, 3, "Msg");
    write_file("msgbase/users.bbs", users);
    users.replace(1, 3, "Drp");
    write_file("USERS.BBS", users);

    std::string f = sample_config();
    // Upper case here against the lower-case directory on disk: the lookup of the user base
    // ignores case as well.
    std::string msg_dir = path("MSGBASE");
    f[995] = static_cast<char>(msg_dir.size());
    msg_dir.copy(&f[996], msg_dir.size());
    write_file("CONFIG.RA", f);
    use_board();
    ASSERT_EQ(od_read_config(), 1);
    ASSERT_EQ(od_read_user(0), 1) << "opens the base named by msg_base_path";
    EXPECT_STREQ(user_record->name, "Msg");
    // The base is closed so that the next open has to choose its path afresh.
    od_close_users();

    // 100 bytes are too few for a record. cfg keeps the msg_base_path of the earlier read, but it
    // must no longer be followed.
    write_file("CONFIG.RA", f.substr(0, 100));
    ASSERT_EQ(od_read_config(), 0);
    ASSERT_EQ(od_open_users(nullptr), 1);
    ASSERT_EQ(od_read_user(0), 1) << "falls back to default_path";
    EXPECT_STREQ(user_record->name, "Drp");
}

}  // namespace
