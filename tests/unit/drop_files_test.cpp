// Drop files: the directory and the search, the text rules every format
// shares (line ends, Ctrl-Z, length limits, names, numbers, held lines,
// missing lines), DORINFOn.DEF both ways, and the lines a board adds after
// the ones the format knows.
#include <gtest/gtest.h>

#include <string>

#include "support/drop_fixture.h"

namespace {

// Each test puts drop files in a directory of its own, lets read() load one of them into the
// global od_control, and checks the fields. Many then change a field, usually the minutes left,
// and call write_drop_files() to see which file changed and compare it byte for byte. An empty
// result from read() means that the session may go on, and 0 that it ended there with a message.
// Since od_control outlives a read, tests that loop over cases call od_reset_runtime() and then
// set info_path again before the next read.
class drop_files : public drop_fixture {
protected:
    // DORINFO1.DEF as a board writes it, with the caller's graphics and time.
    static std::string dorinfo(const std::string& graphics = "1", const std::string& minutes = "45") {
        // Twelve lines, the full format. Graphics is the tenth and minutes the twelfth, so a
        // changed value shows up in one place only. The sixth line is " 0" with its blank, which a
        // write that trimmed or reformatted held lines would lose.
        return lines({"THE DIGITAL DUNGEON", "JOHN", "SMITH", "COM2", "2400 BAUD,N,8,1", " 0", "MARY", "VAN DER BERG",
                      "SPRINGFIELD, IL", graphics, "100", minutes});
    }
};

TEST_F(drop_files, dorinfo_read_and_written_back) {
    write_file("DORINFO1.DEF", dorinfo());
    ASSERT_EQ(read(), std::nullopt);

    EXPECT_EQ(od_control.od_info_type, INFO_DORINFO);
    EXPECT_STREQ(od_control.system_name, "The Digital Dungeon");
    EXPECT_STREQ(od_control.sysop_name, "John Smith");
    // Ports count from 0 here while the file counts from COM1, so COM2 gives 1.
    EXPECT_EQ(od_control.port, 1);
    EXPECT_EQ(od_control.baud, 2400);
    EXPECT_EQ(held_line(1), " 0");
    EXPECT_STREQ(od_control.user_name, "Mary Van Der Berg");
    EXPECT_STREQ(od_control.user_location, "Springfield, Il");
    EXPECT_EQ(od_control.caller_ansi, 1);
    EXPECT_EQ(od_control.user_security, 100);
    EXPECT_EQ(od_control.caller_timelimit, 45);
    EXPECT_EQ(od_control.od_extended_info, 0);

    // Unchanged, the file goes back byte for byte; the names are upper case again.
    runtime::write_drop_files();
    // Reading turned "JOHN" and "SMITH" into "John Smith", so this match needs the write to undo
    // both the casing and the joining of two lines into one field.
    EXPECT_EQ(read_file("DORINFO1.DEF"), dorinfo());
    EXPECT_STREQ(od_control.sysop_name, "JOHN SMITH");
    EXPECT_STREQ(od_control.user_location, "SPRINGFIELD, IL");

    // A second write with no read in between: the result must still differ from the file in just
    // the graphics and minutes lines, even though the first write has already put the names in
    // upper case.
    od_control.caller_timelimit = 12;
    od_control.caller_ansi = 0;
    runtime::write_drop_files();
    EXPECT_EQ(read_file("DORINFO1.DEF"), dorinfo("0", "12"));
}

// COM0 goes through the same step as other ports, 0 - 1 = -1, and that value stands for no serial
// port. The write has to turn -1 back into "COM0" and speed 0 into "0 BAUD,N,8,1".
TEST_F(drop_files, dorinfo_com0_is_a_local_session) {
    std::string file = lines({"BBS", "JOHN", "SMITH", "COM0", "0 BAUD,N,8,1", "0", "MARY", "JONES", "CITY", "0", "10", "60"});
    write_file("DORINFO1.DEF", file);
    ASSERT_EQ(read(), std::nullopt);
    EXPECT_EQ(od_control.port, -1);
    EXPECT_EQ(od_control.baud, 0);
    EXPECT_EQ(od_control.caller_ansi, 0);
    runtime::write_drop_files();
    EXPECT_EQ(read_file("DORINFO1.DEF"), file);
}

TEST_F(drop_files, missing_lines_end_the_start) {
    struct test_case {
        const char* what;
        std::string file;
        size_t lines;  // read before the file ended
    };
    // All but the twelfth line, the minutes, so one line too few is already enough to refuse the
    // file.
    std::string eleven = lines({"BBS", "JOHN", "SMITH", "COM1", "2400 BAUD,N,8,1", "0", "MARY", "JONES", "CITY", "1", "10"});
    // In the Ctrl-Z case a twelfth line is there, but behind the end mark, so it must not count.
    // Its literal is split after \x1A because a hex escape takes every hex digit that follows, and
    // "60" would otherwise become part of it.
    const test_case cases[] = {
        {"eleven lines", eleven, 11},
        {"empty file", "", 0},
        {"Ctrl-Z before the last line", eleven + "\x1A" "60\r\n", 11},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        od_reset_runtime();
        runtime::copy_field(od_control.info_path, dir().c_str());
        // The message check below compares the whole output, so what earlier cases printed has to
        // go first.
        host.lines.clear();
        write_file("DORINFO1.DEF", c.file);
        EXPECT_EQ(read(), 0);
        // The message gives both the lines found and the twelve needed, which is why each case
        // carries its own count.
        EXPECT_EQ(messages(), invalid("DORINFO1.DEF", c.lines, "DORINFOn.DEF", 12));
    }
}

// A file that stops right after "60" still has its twelfth line. The write ends that line like the
// others, so the file comes back two bytes longer than it was.
TEST_F(drop_files, last_line_needs_no_line_end) {
    write_file("DORINFO1.DEF", lines({"BBS", "JOHN", "SMITH", "COM1", "2400 BAUD,N,8,1", "0", "MARY", "JONES", "CITY",
                                      "1", "10"}) + "60");
    ASSERT_EQ(read(), std::nullopt);
    EXPECT_EQ(od_control.caller_timelimit, 60);
    runtime::write_drop_files();
    EXPECT_TRUE(read_file("DORINFO1.DEF")->ends_with("\r\nCITY\r\n1\r\n10\r\n60\r\n"));
}

// A file of another node must not stand in for the missing one, or the session would start with
// someone else's caller.
TEST_F(drop_files, no_drop_file_is_missing) {
    write_file("DORINFO2.DEF", dorinfo());  // another node's
    EXPECT_EQ(read(), 0);
    EXPECT_EQ(messages(), missing());
}

// Each part is cut to its own limit before it is cased and joined. The same 25 letters keep 19 as
// the sysop's first name and 17 as the caller's; the system name keeps 39 characters and the
// location 25. A capital follows a blank only, so "MCDONALD-SMITH" becomes "Mcdonald-smith" and
// "O'HARA" becomes "O'hara".
TEST_F(drop_files, names_are_cut_then_cased) {
    write_file("DORINFO1.DEF", lines({std::string(45, 'B'), "ABCDEFGHIJKLMNOPQRSTUVWXY", "MCDONALD-SMITH", "COM1",
                                      "2400 BAUD,N,8,1", "0", "ABCDEFGHIJKLMNOPQRSTUVWXY", "O'HARA",
                                      "A VERY LONG TOWN NAME INDEED, SOMEWHERE", "1", "10", "60"}));
    ASSERT_EQ(read(), std::nullopt);
    EXPECT_STREQ(od_control.system_name, ("B" + std::string(38, 'b')).c_str());
    EXPECT_STREQ(od_control.sysop_name, "Abcdefghijklmnopqrs Mcdonald-smith");
    EXPECT_STREQ(od_control.user_name, "Abcdefghijklmnopq O'hara");
    EXPECT_STREQ(od_control.user_location, "A Very Long Town Name Ind");
}

TEST_F(drop_files, long_lines_are_cut_and_go_back_whole) {
    // 78 characters and the line end fit a held line; 79 fill its limit; a
    // longer line is cut there and the rest of it skipped, so every later
    // line keeps its place. Unchanged, each goes back as it was.
    for (size_t length : {78, 79, 83, 300}) {
        SCOPED_TRACE(length);
        od_reset_runtime();
        runtime::copy_field(od_control.info_path, dir().c_str());
        std::string held(length, 'X');
        std::string file = lines({"BBS", "JOHN", "SMITH", "COM1", "2400 BAUD,N,8,1", held, "MARY", "JONES",
                                  "CITY", "1", "10", "60", "EXTRA"});
        write_file("DORINFO1.DEF", file);
        ASSERT_EQ(read(), std::nullopt);
        // For 300 characters the field holds the first 79; for 78 it holds them all, as substr
        // stops at the end of the string.
        EXPECT_EQ(held_line(1), held.substr(0, 79));
        // These two fields come from lines after the long one. If the rest of that line were taken
        // as a line of its own, the name and the minutes would be read from the wrong places.
        EXPECT_STREQ(od_control.user_name, "Mary Jones");
        EXPECT_EQ(od_control.caller_timelimit, 60);
        runtime::write_drop_files();
        // The field has lost everything past 79 characters, so the write cannot rebuild the line
        // from it: an unchanged line has to come from the text that was read.
        EXPECT_EQ(read_file("DORINFO1.DEF"), file);
    }
}

TEST_F(drop_files, numbers_read_from_their_leading_digits) {
    struct test_case {
        const char* speed;
        const char* security;
        const char* minutes;
        uint16_t baud;
        uint16_t user_security;
        int16_t timelimit;
    };
    // Leading blanks and a sign are accepted and reading stops at the first character that is no
    // digit, so " +7" gives 7 and "45 points" gives 45. With no digit at all, as in "fast" or "-",
    // the speed keeps its old value while security and minutes become 0. Security is 16 bits wide
    // and wraps: 70000 - 65536 = 4464.
    const test_case cases[] = {
        {"2400 BAUD,N,8,1", "100", "45", 2400, 100, 45},
        {"  38400 BAUD", " +7", "  -5", 38400, 7, -5},
        {"57600", "45 points", "30 minutes", 57600, 45, 30},
        {"fast", "abc", "", 1234, 0, 0},  // "number" keeps the field, "number, or 0" clears it
        {"2400", "70000", "-", 2400, 70000 & 0xFFFF, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.speed);
        od_reset_runtime();
        runtime::copy_field(od_control.info_path, dir().c_str());
        // Values that no case has in its file: 1234 still there afterwards proves that the speed
        // was left alone, and 0 in place of 99 proves that the minutes were cleared and not just
        // skipped.
        od_control.baud = 1234;
        od_control.caller_timelimit = 99;
        write_file("DORINFO1.DEF", lines({"BBS", "JOHN", "SMITH", "COM1", c.speed, "0", "MARY", "JONES", "CITY", "1",
                                          c.security, c.minutes}));
        ASSERT_EQ(read(), std::nullopt);
        EXPECT_EQ(od_control.baud, c.baud);
        EXPECT_EQ(od_control.user_security, c.user_security);
        EXPECT_EQ(od_control.caller_timelimit, c.timelimit);
    }
}

TEST_F(drop_files, graphics_line_of_0_means_plain_text) {
    // Only a line that starts with 0 turns graphics off. The empty line is the telling case: read
    // as a number it would be 0 and mean plain text, yet it must give 1. "2" shows that the result
    // is a flag and not the number copied.
    const std::pair<const char*, uint8_t> cases[] = {{"0", 0}, {"0 ASCII", 0}, {"1", 1}, {"2", 1}, {"", 1}, {"G", 1}};
    for (const auto& [line, ansi] : cases) {
        SCOPED_TRACE(line);
        od_reset_runtime();
        runtime::copy_field(od_control.info_path, dir().c_str());
        write_file("DORINFO1.DEF", dorinfo(line));
        ASSERT_EQ(read(), std::nullopt);
        EXPECT_EQ(od_control.caller_ansi, ansi);
    }
}

// Where the drop file is read from, and where CONFIG.RA is then looked for
// (the data path, else that same directory): each directory holds a
// DORINFO1.DEF naming a caller of its own.
TEST_F(drop_files, directory_is_info_path_else_default_path_else_current) {
    for (const char* board : {"info", "data", "here"}) {
        std::filesystem::create_directory(path(board));
        // The caller's last name is the directory's name, so user_name alone tells which file was
        // read: "CALLER" and "info" come out as "Caller Info".
        write_file(std::string(board) + "/DORINFO1.DEF",
                   lines({"BBS", "JOHN", "SMITH", "COM0", "0 BAUD,N,8,1", "0", "CALLER", board, "CITY", "1", "10", "60"}));
    }
    struct test_case {
        const char* info_path;
        const char* data_path;
        const char* caller;     // whose file was read
        const char* config_in;  // where CONFIG.RA is looked for
    };
    // The last case sets both paths and shows their separate roles: the drop file comes from the
    // info path, while CONFIG.RA is looked for in the data path.
    const test_case cases[] = {
        {"info", "", "Caller Info", "info"},
        {"", "data", "Caller Data", "data"},
        {"", "", "Caller Here", "."},
        {"info", "data", "Caller Info", "data"},
    };
    auto before = std::filesystem::current_path();
    // The case with neither path set falls back to the current directory, so that has to be one
    // with a DORINFO1.DEF in it. It belongs to the whole process and is put back after the loop
    // for the tests that follow.
    std::filesystem::current_path(path("here"));
    // An empty name stays empty, so that an unset path reaches the code as unset and the fallback
    // is really taken.
    auto full = [this](const std::string& name) { return name.empty() ? name : path(name); };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.info_path) + " " + c.data_path);
        od_reset_runtime();
        runtime::copy_field(od_control.info_path, full(c.info_path).c_str());
        ASSERT_EQ(od_set_data_path(full(c.data_path).c_str()), 1);
        EXPECT_EQ(read(), std::nullopt);
        EXPECT_STREQ(od_control.user_name, c.caller);
        EXPECT_EQ(od_read_config(), 0);  // none there
        // The path looked for is stored even though no file was found, which makes it possible to
        // check the choice of directory without a CONFIG.RA. It is joined with a backslash, as in
        // ".\CONFIG.RA".
        EXPECT_EQ(std::string(cfg->config_path), (c.config_in == std::string(".") ? "." : full(c.config_in)) + "\\CONFIG.RA");
    }
    std::filesystem::current_path(before);
}

// A node reads its own DORINFO file (nodes 10 to 15 by their number in
// hex), else DORINFO1.DEF, which boards write for any node; never the file
// of another node. The file read is the one written back; the others stay.
TEST_F(drop_files, node_number_names_the_file) {
    struct test_case {
        uint16_t node;
        std::set<std::string> present;
        const char* read;  // nullptr: no drop file for this node
    };
    // The other files present are traps for a node number cut to one digit: 20 and 250 would lead
    // to 2, 250 in hex (FA) to F, and 65535 to 6. Node 10 must take A and leave DORINFO10.DEF
    // alone, and node 20 does not even read DORINFO20.DEF, so with no DORINFO1.DEF it has no drop
    // file.
    const test_case cases[] = {
        {0, {"DORINFO1.DEF", "DORINFO2.DEF"}, "DORINFO1.DEF"},  // no node given: 1
        {3, {"DORINFO1.DEF", "DORINFO3.DEF"}, "DORINFO3.DEF"},
        {3, {"DORINFO1.DEF", "DORINFO2.DEF"}, "DORINFO1.DEF"},
        {10, {"DORINFO1.DEF", "DORINFOA.DEF", "DORINFO10.DEF"}, "DORINFOA.DEF"},
        {12, {"DORINFO1.DEF", "DORINFO2.DEF", "dorinfoc.def"}, "dorinfoc.def"},
        {15, {"DORINFOF.DEF", "DORINFO5.DEF"}, "DORINFOF.DEF"},
        {20, {"DORINFO2.DEF", "DORINFO1.DEF"}, "DORINFO1.DEF"},
        {20, {"DORINFO2.DEF", "DORINFO20.DEF"}, nullptr},
        {250, {"DORINFO2.DEF", "DORINFOF.DEF", "DORINFO1.DEF"}, "DORINFO1.DEF"},
        {65535, {"DORINFO6.DEF", "DORINFO1.DEF"}, "DORINFO1.DEF"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("node " + std::to_string(c.node) + " reads " + (c.read ? c.read : "nothing"));
        od_reset_runtime();
        runtime::copy_field(od_control.info_path, dir().c_str());
        // The directory is made anew because a file left from the case before could be picked up
        // by this one, and would also upset the names() check.
        std::filesystem::remove_all(dir());
        std::filesystem::create_directory(dir());
        for (const auto& name : c.present) {
            write_file(name, dorinfo());
            // With equal times the age of the files cannot decide, so the node number alone does.
            set_written(name, some_day);
        }
        od_control.od_rbbs_node = c.node;
        if (c.read == nullptr) {
            EXPECT_EQ(read(), 0);
            EXPECT_EQ(messages(), missing());
            continue;
        }
        ASSERT_EQ(read(), std::nullopt);
        // A node of 0 is replaced by 1 in od_control during the read, not just treated as 1 in the
        // search.
        EXPECT_EQ(od_control.od_rbbs_node, c.node == 0 ? 1 : c.node);
        od_control.caller_timelimit = 5;
        runtime::write_drop_files();
        for (const auto& name : c.present)
            EXPECT_EQ(read_file(name), name == c.read ? dorinfo("1", "5") : dorinfo()) << name;
        // The same set of names as before means that the write used the spelling it found:
        // dorinfoc.def gains no upper-case twin.
        EXPECT_EQ(names(), c.present);
    }
}

// Boards such as Synchronet leave the drop files of earlier sessions in the
// node's directory: the one written last is the session's, whatever its
// kind; among files written together (within 2 s, as WWIV writes all of
// its files at once) the search order holds.
TEST_F(drop_files, the_file_written_last_is_read) {
    const std::string door_sys = lines({"COM1:", "2400", "8", "1", "2400", "Y", "Y", "Y", "Y", "JOE CALLER", "TOWN",
                                        "555-1234", "555-1234", "PW", "10", "5", "01/01/95", "0", "30", "GR", "23",
                                        "Y", "", "", "01/01/99", "7", "0", "0", "0"});
    const std::string door32 = lines({"2", "5", "38400", "BBS", "7", "ANN NEWER", "ANN", "20", "90", "1", "1"}, "\n");
    struct test_case {
        int64_t dorinfo_at, door_sys_at, door32_at;
        int8_t info_type;
        const char* caller;
    };
    // The newest file sets the mark, and files up to 2 s older compete with it by search order. In
    // the third case DORINFO1.DEF is 3 s older and drops out, leaving DOOR.SYS and DOOR32.SYS with
    // equal times. In the last it is exactly 2 s older, still counts, and wins as first in the
    // order.
    const test_case cases[] = {
        {some_day - 600, some_day - 60, some_day, INFO_DOOR32, "Ann Newer"},
        {some_day, some_day - 600, some_day - 60, INFO_DORINFO, "Mary Van Der Berg"},
        {some_day - 3, some_day, some_day, INFO_DOORSYS_LONG, "Joe Caller"},  // together: DOOR.SYS first
        {some_day, some_day, some_day, INFO_DORINFO, "Mary Van Der Berg"},
        {some_day - 2, some_day - 600, some_day, INFO_DORINFO, "Mary Van Der Berg"},  // a second turned between
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.caller);
        od_reset_runtime();
        runtime::copy_field(od_control.info_path, dir().c_str());
        od_control.od_rbbs_node = 1;
        write_file("DORINFO1.DEF", dorinfo());
        write_file("DOOR.SYS", door_sys);
        write_file("DOOR32.SYS", door32);
        // The times are set after all the writing, as each write would set its file's time to now.
        set_written("DORINFO1.DEF", c.dorinfo_at);
        set_written("DOOR.SYS", c.door_sys_at);
        set_written("DOOR32.SYS", c.door32_at);
        ASSERT_EQ(read(), std::nullopt);
        EXPECT_EQ(od_control.od_info_type, c.info_type);
        EXPECT_STREQ(od_control.user_name, c.caller);
        od_control.caller_timelimit = 3;
        runtime::write_drop_files();
        // Both sides are booleans: the file is unchanged exactly when it was not the one read. The
        // 3 minutes set above differ from the 45 and 30 in the files, so a write does show.
        EXPECT_EQ(read_file("DORINFO1.DEF") == dorinfo(), c.info_type != INFO_DORINFO);
        EXPECT_EQ(read_file("DOOR.SYS") == door_sys, c.info_type != INFO_DOORSYS_LONG);
        // DOOR32.SYS stays as it was in every case, also in the first, where it is the file that
        // was read: the new time limit is not written to it.
        EXPECT_EQ(read_file("DOOR32.SYS"), door32);
    }
}

// The drop file named outright is read whatever else is newer; a name this
// node cannot read is refused, and a named file that is not there is missing.
TEST_F(drop_files, a_named_drop_file_is_the_one_read) {
    write_file("DORINFO1.DEF", dorinfo());
    write_file("CHAIN.TXT", lines(std::vector<std::string>(30, "1")));
    // An hour older than CHAIN.TXT, so without a name set the newer file would be the one read.
    set_written("DORINFO1.DEF", some_day - 3600);
    set_written("CHAIN.TXT", some_day);
    od_control.od_rbbs_node = 20;
    // For node 20 only DORINFO1.DEF is open among these names. The number of another node, a file
    // that is not an accepted drop file and a name with a directory in it are each refused with 0.
    // The accepted name may differ in case from the file on disk.
    EXPECT_EQ(od_set_drop_file("dorinfo2.def"), 0) << "node 2's file";
    EXPECT_EQ(od_set_drop_file("EXITINFO.BBS"), 0);
    EXPECT_EQ(od_set_drop_file("../DOOR.SYS"), 0);
    ASSERT_EQ(od_set_drop_file("dorinfo1.def"), 1);
    ASSERT_EQ(read(), std::nullopt);
    EXPECT_EQ(od_control.od_info_type, INFO_DORINFO);
    od_control.caller_timelimit = 5;
    runtime::write_drop_files();
    EXPECT_EQ(read_file("DORINFO1.DEF"), dorinfo("1", "5"));

    // Second half: the named file is absent while two readable drop files are still in the
    // directory. Neither may take its place, and the message gives the name in upper case although
    // it was set in lower case.
    od_reset_runtime();
    runtime::copy_field(od_control.info_path, dir().c_str());
    od_control.od_rbbs_node = 20;
    ASSERT_EQ(od_set_drop_file("door32.sys"), 1);
    EXPECT_EQ(read(), 0);
    EXPECT_EQ(messages(), "Critical Error [RANKSCOPE]: Door caller information file missing: no DOOR32.SYS in " + dir() + "\n")
        << "the one the setting names";
}

TEST_F(drop_files, node_3_reads_and_writes_only_dorinfo3) {
    std::string door_sys = lines({"COM1:", "2400", "8", "1", "2400", "Y", "Y", "Y", "Y", "JOE CALLER", "TOWN",
                                  "555-1234", "555-1234", "PW", "10", "5", "01/01/95", "0", "30", "GR", "23", "Y", "",
                                  "", "01/01/99", "7", "0", "0", "0"});
    write_file("DOOR.SYS", door_sys);
    // Written moments after DOOR.SYS, so the two count as written together and the search order,
    // with DORINFO files first, decides.
    write_file("DORINFO3.DEF", dorinfo());
    od_control.od_rbbs_node = 3;
    ASSERT_EQ(read(), std::nullopt);
    EXPECT_EQ(od_control.od_info_type, INFO_DORINFO);
    EXPECT_STREQ(od_control.user_name, "Mary Van Der Berg");
    od_control.caller_timelimit = 40;
    runtime::write_drop_files();
    EXPECT_EQ(read_file("DORINFO3.DEF"), dorinfo("1", "40"));
    EXPECT_EQ(read_file("DOOR.SYS"), door_sys);
}

TEST_F(drop_files, first_format_in_search_order_is_read) {
    // Enough lines for every format; door.sys in its long form.
    std::string any = lines({"COM1:", "1", "1", "1", "1", "1", "1", "1", "1", "1", "1", "1", "1", "1", "1", "1", "1",
                             "1", "1", "1", "1", "1", "1", "1", "1", "1", "1", "1", "1", "1", "1", "1", "1"});
    struct test_case {
        std::set<std::string> present;
        int8_t info_type;
    };
    // Each case leaves out the winner of the one before, so every format gets its turn and the
    // whole order is checked pair by pair.
    const test_case cases[] = {
        {{"DORINFO1.DEF", "CHAIN.TXT", "SFDOORS.DAT", "DOOR.SYS", "CALLINFO.BBS", "DOOR32.SYS"}, INFO_DORINFO},
        {{"CHAIN.TXT", "SFDOORS.DAT", "DOOR.SYS", "CALLINFO.BBS", "DOOR32.SYS"}, INFO_CHAINTXT},
        {{"SFDOORS.DAT", "DOOR.SYS", "CALLINFO.BBS", "DOOR32.SYS"}, INFO_SFDOORSDAT},
        {{"DOOR.SYS", "CALLINFO.BBS", "DOOR32.SYS"}, INFO_DOORSYS_LONG},
        {{"CALLINFO.BBS", "DOOR32.SYS"}, INFO_CALLINFO},
        {{"DOOR32.SYS"}, INFO_DOOR32},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(*c.present.begin());
        od_reset_runtime();
        runtime::copy_field(od_control.info_path, dir().c_str());
        std::filesystem::remove_all(dir());
        std::filesystem::create_directory(dir());
        for (const auto& name : c.present) {
            write_file(name, any);
            // Equal times again, so that the search order decides and not which file happened to
            // be written last.
            set_written(name, some_day);
        }
        ASSERT_EQ(read(), std::nullopt);
        EXPECT_EQ(od_control.od_info_type, c.info_type);
    }
}

// The first file in the order is chosen before its content is judged. DORINFO1.DEF has 4 of 12
// lines, and the start ends there instead of going on to the complete CHAIN.TXT, which would hide
// the fault from the sysop.
TEST_F(drop_files, a_faulty_file_is_not_passed_over) {
    write_file("DORINFO1.DEF", lines({"BBS", "JOHN", "SMITH", "COM1"}));
    write_file("CHAIN.TXT", lines({"1", "2", "3", "4", "5", "6", "7", "8", "9", "10", "11", "12", "13", "14", "15",
                                   "16", "17", "18", "19", "20", "21", "22", "23", "24", "25", "26", "27", "28", "29",
                                   "30"}));
    set_written("DORINFO1.DEF", some_day);
    set_written("CHAIN.TXT", some_day);
    EXPECT_EQ(read(), 0);
    EXPECT_EQ(messages(), invalid("DORINFO1.DEF", 4, "DORINFOn.DEF", 12));
}

// DORINFO1.DEF as a Linux board writes it: LF alone, a lower-case name, and
// names in any case. Only what the session changed is rewritten (upper case,
// as the format writes names), and LF alone still ends every line.
TEST_F(drop_files, linux_board_file_with_lf_and_lower_case_name) {
    auto file = [](const std::string& caller_last, const std::string& minutes) {
        return lines({"The Digital Dungeon", "John", "Smith", "COM2", "2400 BAUD,N,8,1", " 0", "mary", caller_last,
                      "Springfield, IL", "1", "100", minutes},
                     "\n");
    };
    write_file("dorinfo1.def", file("van der berg", "45"));
    ASSERT_EQ(read(), std::nullopt);
    EXPECT_STREQ(od_control.user_name, "Mary Van Der Berg");
    EXPECT_EQ(od_control.caller_timelimit, 45);
    runtime::write_drop_files();
    EXPECT_EQ(names(), std::set<std::string>{"dorinfo1.def"});
    // The fields were cased on reading, yet "mary" and "John" return as the board spelled them: a
    // difference in case alone does not count as a change.
    EXPECT_EQ(read_file("dorinfo1.def"), file("van der berg", "45"));

    od_control.caller_timelimit = 44;
    // One field feeds two lines of the file. "Mary" still matches "mary" apart from case, so that
    // line stays in lower case, and only the last name is rewritten, as "SMITH".
    runtime::copy_field(od_control.user_name, "Mary Smith");
    runtime::write_drop_files();
    EXPECT_EQ(read_file("dorinfo1.def"), file("SMITH", "44"));
}

// The end mark and what follows it are not carried through: the file written back stops after the
// twelfth line.
TEST_F(drop_files, ctrl_z_ends_the_file) {
    write_file("DORINFO1.DEF", dorinfo() + "\x1A" "garbage after the end\r\n");
    ASSERT_EQ(read(), std::nullopt);
    runtime::write_drop_files();
    EXPECT_EQ(read_file("DORINFO1.DEF"), dorinfo());
}

TEST_F(drop_files, lines_after_the_format_are_carried_through) {
    // The extra lines include an empty one, which must keep its place, and a last one with no line
    // end, which gains one when written.
    write_file("DORINFO1.DEF", dorinfo() + "-1\r\n\r\nLAST LINE");
    ASSERT_EQ(read(), std::nullopt);
    od_control.caller_timelimit = 30;
    runtime::write_drop_files();
    EXPECT_EQ(read_file("DORINFO1.DEF"), dorinfo("1", "30") + "-1\r\n\r\nLAST LINE\r\n");
}

// With no format on record there is nothing to write back to, so the call must return without
// creating a file.
TEST_F(drop_files, nothing_is_written_without_a_drop_file) {
    od_control.od_info_type = INFO_NONE;
    runtime::write_drop_files();
    EXPECT_TRUE(names().empty());
}

TEST_F(drop_files, session_reads_at_start_and_writes_back_at_exit) {
    // COM0 makes this a local session, so the start needs no serial port.
    write_file("DORINFO1.DEF", lines({"BBS", "JOHN", "SMITH", "COM0", "0 BAUD,N,8,1", "0", "MARY", "JONES", "CITY",
                                      "1", "100", "45"}));
    ASSERT_EQ(run(od_init), std::nullopt);
    EXPECT_STREQ(od_control.user_name, "Mary Jones");
    od_control.caller_timelimit = 44;
    // No direct call to write_drop_files() here: od_exit() has to do the writing itself before it
    // ends with code 0, or the 44 minutes would be lost.
    EXPECT_EQ(run([] { od_exit(0, 0); }), 0);
    EXPECT_EQ(read_file("DORINFO1.DEF"), lines({"BBS", "JOHN", "SMITH", "COM0", "0 BAUD,N,8,1", "0", "MARY", "JONES",
                                                "CITY", "1", "100", "44"}));
}

}  // namespace
