// The text drop files besides DORINFOn.DEF, as line tables: CHAIN.TXT,
// SFDOORS.DAT, DOOR.SYS in its long and short forms, and CALLINFO.BBS (read
// only). drop_files.cpp reads and writes them by these tables.
#include <cstring>
#include <iterator>

#include "drop_format.h"

using namespace runtime;

namespace runtime::drop {
namespace {

// Lays out each drop file as an array with one entry per line, so an entry's place in the array is
// its line number in the file. The entries refer to fields of od_control and session in place,
// since a constant table cannot hold values that change at run time. A text_format then ties a
// table to its file name and info type. Two forms share the name door.sys, so the long one also
// carries the function that picks between them by the first line, and a hook for a line beyond its
// table.
constexpr auto& oc = od_control;

constexpr line_rule chain_lines[] = {
    number(oc.caller_usernum),
    straight(oc.ra_userhandle, 34),
    straight(oc.user_name, 34),
    straight(oc.caller_callsign, 11),
    held(0),
    letter(oc.caller_sex),
    held(1),
    text(oc.user_lastdate, 8),
    number(oc.ra_screenwidth),
    number(oc.user_screen_length),
    number(oc.user_security),
    number(session.is_sysop),
    number(session.is_cosys),
    number(oc.caller_ansi),
    online(),
    seconds("    ", ".00"),
    held(3),
    held(4),
    held(5),
    speed_keyword("KB"),
    port_number(),
    held(6),
    straight(oc.user_password, 14),
    held(2),
    held(7),
    held(8),
    held(9),
    held(10),
    held(11),
    held(12),
};

constexpr line_rule sfdoors_lines[] = {
    number(oc.caller_usernum),
    name(oc.user_name, 35),
    name(oc.user_password, 15),
    held(0),
    number(oc.baud),
    port_number(),
    number(oc.caller_timelimit),
    held(13),
    held(14),
    keyword_flag(oc.caller_ansi, "FALSE", 0, "TRUE", "FALSE"),
    number(oc.user_security),
    number(oc.user_uploads),
    number(oc.user_downloads),
    held(1),
    held(2),
    held(3),
    keyword_flag(oc.ra_sysop_next, "FALSE", 0, "TRUE", "FALSE"),
    held(4),
    held(5),
    held(6),
    keyword_flag(oc.ra_error_free, "FALSE", 0, "TRUE", "FALSE"),
    held(7),
    held(8),
    held(9),
    held(10),
    held(11),
    held(12),
    number(oc.user_todayk),
    number(oc.user_upk),
    number(oc.user_downk),
    name(oc.user_homephone, 12),
    name(oc.user_location, 25),
};

// The held numbers jump from 6 to 8 here; the fourth entry, held(2), is the line that node_line
// names below.
constexpr line_rule door_sys_long_lines[] = {
    com_port(":", "COM0:"),
    held(0),
    held(1),
    held(2),
    speed_or_local(),
    held(3),
    held(4),
    held(5),
    held(6),
    name(oc.user_name, 35),
    name(oc.user_location, 25),
    name(oc.user_homephone, 12),
    name(oc.user_dataphone, 12),
    name(oc.user_password, 15),
    number(oc.user_security),
    number(oc.user_numcalls),
    name(oc.user_lastdate, 8),
    seconds("", ""),  // seconds left, written from the minutes left at the end
    number(oc.caller_timelimit),
    letter_flag(oc.caller_ansi, "G", 1, "G", "M"),
    number(oc.user_screen_length),
    held(8),
    held(9),
    held(10),
    name(oc.ra_subdate, 8),
    number(oc.caller_usernum),
    number(oc.user_uploads),
    number(oc.user_downloads),
    number(oc.user_todayk),
};

constexpr line_rule door_sys_short_lines[] = {
    name(oc.user_name, 35),
    port_digit("-1"),
    speed_or_local(),
    number(oc.caller_timelimit),
    letter_flag(oc.caller_ansi, "G", 1, "G", "M"),
};

constexpr line_rule callinfo_lines[] = {
    name(oc.user_name, 35),
    skipped(),
    name(oc.user_location, 25),
    number(oc.user_security),
    number(oc.caller_timelimit),
    letter_flag(oc.caller_ansi, "M", 0),
    name(oc.user_password, 15),
    skipped(), skipped(), skipped(), skipped(), skipped(), skipped(), skipped(), skipped(), skipped(),
    name(oc.user_homephone, 12),
    skipped(), skipped(), skipped(), skipped(), skipped(),
    number(oc.user_screen_length),
    skipped(), skipped(), skipped(), skipped(), skipped(),
    com_port(),
    skipped(),
    number(oc.baud),
};

// Boards that write the long form's 52 lines (Synchronet, RA 2.x, EleBBS)
// name the sysop on line 35. Read when the file has it; a blank line names
// nobody.
void door_sys_sysop() {
    read_carried_line(35, name(oc.sysop_name, 35));
    // Three spaces give a span of 3 and a length of 3, so the name is emptied; a name with any
    // other character is kept.
    if (std::strspn(oc.sysop_name, " ") == std::strlen(oc.sysop_name)) oc.sysop_name[0] = '\0';
}

// The long form's first line names the port as in COM2:; otherwise it is the
// short form, whose first line is the caller's name.
const text_format* door_sys_form(const char* first_line) {
    // The length test comes before index 4 is read, as a bare "COM" ends at index 3.
    bool names_port = std::strncmp(first_line, "COM", 3) == 0 && std::strlen(first_line) > 4 && first_line[4] == ':';
    return names_port ? &door_sys_long : &door_sys_short;
}

}  // namespace

constexpr text_format chain_txt{.file_name = "chain.txt", .info_type = INFO_CHAINTXT, .lines = chain_lines};
constexpr text_format sfdoors_dat{.file_name = "sfdoors.dat", .info_type = INFO_SFDOORSDAT, .lines = sfdoors_lines};
// door_sys_form takes this object's address above its definition, so an earlier declaration has to
// stay in scope.
constexpr text_format door_sys_long{.file_name = "door.sys",
                                    .info_type = INFO_DOORSYS_LONG,
                                    .lines = door_sys_long_lines,
                                    .after_read = door_sys_sysop,
                                    .choose = door_sys_form,
                                    .node_line = 4};
constexpr text_format door_sys_short{
    .file_name = "door.sys", .info_type = INFO_DOORSYS_SHORT, .lines = door_sys_short_lines};
// The table is only read, so its letter_flag gives no letters for writing.
constexpr text_format callinfo_bbs{
    .file_name = "callinfo.bbs", .info_type = INFO_CALLINFO, .lines = callinfo_lines, .written = false};

// A lost or doubled entry would shift every line after it; these counts stop the build then,
// though not when two entries are swapped.
static_assert(std::size(chain_lines) == 30);
static_assert(std::size(sfdoors_lines) == 32);
static_assert(std::size(door_sys_long_lines) == 29);
static_assert(std::size(door_sys_short_lines) == 5);
static_assert(std::size(callinfo_lines) == 31);

}  // namespace runtime::drop
