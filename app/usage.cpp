// The door's usage summary and version, for sysops at a shell.
#include "usage.h"

#include <algorithm>
#include <string>

#include "boards/user_source.h"

#ifndef RANKSCOPE_VERSION
// A build may define its own version. It must be a string literal, since print_version joins it to
// its neighbours at compile time.
#define RANKSCOPE_VERSION "2.0.0"
#endif

namespace {

// Every line fits an 80-column terminal.
constexpr size_t columns = 79;
// Stops just before the userbase entry, which print_usage puts between this text and usage_tail.
// These lines are broken by hand; only the userbase entry is wrapped by code, so check the width
// of a line changed here.
constexpr const char* usage_head =
    "Usage: rankscope DROPDIR [-] [NODE]   run the door for the caller of a drop\n"
    "                                      file\n"
    "       rankscope --bulletins [OUTDIR] [--base-dir DIR] [--name BOARDNAME]\n"
    "                         write the four charts into OUTDIR (.ANS .AVT .ASC .PNG\n"
    "                         and TOPTEN.JSON)\n"
    "       rankscope --monitor [[BOARD] NODE]\n"
    "                                      list the live nodes, or watch and steer\n"
    "                                      one (Ctrl-] detaches)\n"
    "       rankscope --check [DROPDIR [NODE]]\n"
    "                                      check the set-up without a session: the\n"
    "                                      settings, drop file, user base and log\n"
    "       rankscope --help | --version\n"
    "\n"
    "DROPDIR holds the drop file (DORINFOn.DEF, CHAIN.TXT, SFDOORS.DAT, DOOR.SYS,\n"
    "CALLINFO.BBS or DOOR32.SYS; the one written last); the second argument is not\n"
    "used; NODE is the node number, 1 to 65535.\n"
    "\n"
    "Settings: a key in rankscope.ini (see rankscope.ini(5) for where it is looked\n"
    "for) or its environment variable, which wins:\n"
    "  line       DOOR_LINE       stdio | fd:N | telnet:N | listen:[HOST:]PORT |\n"
    "                             tty:DEVICE | none\n"
    "  local      DOOR_LOCAL      tty | none: the sysop's local screen\n";
// Then the userbase line, its kinds from the registry (userbase_entry).
constexpr const char* usage_tail =
    "  exclude    DOOR_EXCLUDE    names never shown, separated by commas\n"
    "  sysop      DOOR_SYSOP      the sysop's name when the drop file names none\n"
    "  monitor    DOOR_MONITOR    the monitor directory, or none\n"
    "  charset    DOOR_CHARSET    cp437 | utf8 | auto: the caller's character set\n"
    "  log        DOOR_LOG        a log file shared by every node (default: syslog)\n"
    "  inactivity DOOR_INACTIVITY seconds without a key before the caller is put\n"
    "                             off, 10 to 1820 (default 200)\n"
    "  bulletins  DOOR_BULLETINS  the OUTDIR of --bulletins when none is given\n"
    "  boardname  DOOR_BOARDNAME  the board's name on the bulletins (--name wins)\n"
    "  dropfile   DOOR_DROPFILE   the drop file to read (DOOR32.SYS, ...), not the\n"
    "                             newest one in DROPDIR\n"
    "  bulletin_mode DOOR_BULLETIN_MODE  a new bulletin file's mode, in octal\n"
    "                             (default 0644; a file there keeps its own)\n"
    "Also: DOOR_DRIVE_X (where drive X: of a DOS path is), COMSPEC (the shell for\n"
    "Alt-J), SBBSDATA (set by Synchronet: its users are ranked when no userbase is\n"
    "given).\n"
    "\n"
    "Errorlevels: 0 quit, 1 carrier lost, 2 hung up or locked out by the sysop,\n"
    "3 time used up, 4 inactivity, 5 dropped back to the board.\n"
    "See rankscope(1), rankscope.ini(5) and the board guides in\n";

// The userbase setting with every kind the door reads, its words filled
// into the description column.
std::string userbase_entry() {
    // 29 blanks reach the column where the descriptions start in the fixed text, so wrapped lines
    // stay aligned with the other settings.
    const std::string indent(29, ' ');
    std::string words = "KIND:PATH, KIND one of " + boards::kind_list(" ") +
                        " (default: synchronet:$SBBSDATA, else RA)";
    // This opening is 28 characters long, one short of the description column, because the loop
    // puts a blank before each word it adds.
    std::string text, line = "  userbase   DOOR_USERBASE  ";
    for (size_t at = 0; at < words.size();) {
        // After the last word find gives npos, which min cuts to the text's length; at then lands
        // one past the end and the loop stops.
        size_t end = std::min(words.find(' ', at), words.size());
        std::string word = words.substr(at, end - at);
        // The 1 counts the blank before the word. With 70 characters on the line, a word of 8
        // makes 79 and stays, while one of 9 makes 80 and starts a new line. Words are never
        // split.
        if (line.size() + 1 + word.size() > columns) {
            text += line + "\n";
            // One blank fewer than the indent, since the blank added with the word makes up the
            // 29th.
            line = indent.substr(1);
        }
        line += " " + word;
        at = end + 1;
    }
    // The loop writes a line out only when the next word does not fit, so the last one is still
    // pending here.
    return text + line + "\n";
}

}  // namespace

// The order of the writes matters: the settings list runs unbroken from the head through the
// userbase entry into the tail, whose last sentence is left open for the directory.
void print_usage(std::FILE* out, const std::string& guides) {
    std::fputs(usage_head, out);
    std::fputs(userbase_entry().c_str(), out);
    std::fputs(usage_tail, out);
    // Completes the tail's closing "board guides in" with the directory and a full stop. The path
    // is an argument, not the format, so a percent sign in it prints as it is.
    std::fprintf(out, "%s.\n", guides.c_str());
}

// Has no newline at the end, so it can be set inside a longer message; print_usage_line adds one.
std::string usage_line() {
    return "Usage: rankscope DROPDIR [-] [NODE] | --check [DROPDIR [NODE]] |\n"
           "       --bulletins OUTDIR | --monitor [[BOARD] NODE] | --help | --version";
}

void print_usage_line(std::FILE* out) { std::fprintf(out, "%s\n", usage_line().c_str()); }

void print_version(std::FILE* out) { std::fputs("rankscope " RANKSCOPE_VERSION "\n", out); }
