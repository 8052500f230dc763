// The drop-file fuzz targets' common run: the board's files written, a
// session started on them and ended at once, and what the write-back left
// checked. A start-up failure must leave every file as it was; a session that
// started must write back DOS text of whole lines that starts a session again,
// and what the door wrote must come back unchanged once it is written again.
#pragma once

#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "fuzz_support.h"

namespace fuzz {

using board_files = std::vector<std::pair<std::string, std::string>>;

template <size_t N>
bool terminated(const char (&field)[N]) {
    return std::memchr(field, '\0', N) != nullptr;
}

// Every string field of the control block holds its terminator.
inline bool control_terminated() {
    const auto& c = od_control;
    bool ok = terminated(c.info_path) && terminated(c.system_name) && terminated(c.sysop_name) &&
              terminated(c.system_last_caller) && terminated(c.timelog_start_date) && terminated(c.user_name) &&
              terminated(c.user_location) && terminated(c.user_password) && terminated(c.user_dataphone) &&
              terminated(c.user_homephone) && terminated(c.user_lasttime) && terminated(c.user_lastdate) &&
              terminated(c.event_starttime) && terminated(c.event_last_run) && terminated(c.caller_logintime) &&
              terminated(c.caller_logindate) && terminated(c.caller_timeofcreation) &&
              terminated(c.caller_logonpassword) && terminated(c.ra_userhandle) && terminated(c.ra_comment) &&
              terminated(c.ra_firstcall) && terminated(c.ra_birthday) && terminated(c.ra_subdate) &&
              terminated(c.ra_emsi_crtdef) && terminated(c.ra_emsi_protocols) && terminated(c.ra_emsi_capabilities) &&
              terminated(c.ra_emsi_requests) && terminated(c.ra_emsi_software) && terminated(c.caller_callsign);
    for (const auto& entry : c.ra_menustack) ok = ok && terminated(entry);
    return ok && held_lines_terminated();
}

// Text of whole lines: the last one ends too, and no Ctrl-Z cuts it short.
inline bool whole_lines(const std::string& text) {
    return text.find('\x1A') == std::string::npos && (text.empty() || text.back() == '\n');
}

// A file as a session that changed nothing writes it back: the bytes up to
// a Ctrl-Z, a last line that had no end given one (the file's, CR LF in a
// file with none).
inline std::string as_given_back(const std::string& bytes) {
    std::string text = bytes.substr(0, bytes.find('\x1A'));
    if (text.empty() || text.back() == '\n') return text;
    size_t first_end = text.find('\n');
    bool lf_alone = first_end != std::string::npos && (first_end == 0 || text[first_end - 1] != '\r');
    return text + (lf_alone ? "\n" : "\r\n");
}

inline size_t count_lines(const std::string& text) {
    size_t n = 0;
    for (char c : text) n += c == '\n';
    return n;
}

struct drop_run {
    bool started = false;
    int8_t info_type = INFO_NONE;
    int8_t port = 0;
    board_files after;  // every file of the board after the session ended
};

// A session on these files: od_init, then od_exit(0) at once. A file that
// gives the caller no time left ends the session in its first kernel turn,
// still inside od_init, with errorlevel 3 (and the write-back).
inline drop_run run_session(const board_files& files) {
    drop_run result;
    session s;
    clear_board();
    for (const auto& [name, bytes] : files) write_file(name, bytes);
    runtime::copy_field(od_control.info_path, board_dir().c_str());
    od_control.od_rbbs_node = 1;

    auto start = run(od_init);
    if (start && s.host.lines.empty()) {
        FUZZ_CHECK(*start == 3);
        FUZZ_CHECK(od_control.caller_timelimit <= 0);
        result.started = true;
        result.info_type = od_control.od_info_type;
        result.port = od_control.port;
    } else if (start) {
        // A start-up failure: its message, exit code 0, nothing written.
        FUZZ_CHECK(*start == 0);
        FUZZ_CHECK(s.host.lines.size() == 1);
        FUZZ_CHECK(std::strncmp(s.host.lines[0].c_str(), "Critical Error [RANKSCOPE]: ", 28) == 0);
    } else {
        result.started = true;
        result.info_type = od_control.od_info_type;
        result.port = od_control.port;
        FUZZ_CHECK(control_terminated());
        FUZZ_CHECK(run([] { od_exit(0, FALSE); }) == 0);
    }
    for (const auto& [name, bytes] : files) {
        auto now = read_file(name);
        FUZZ_CHECK(now.has_value());
        if (!result.started) FUZZ_CHECK(*now == bytes);
    }
    for (const std::string name :
         {"DORINFO1.DEF", "chain.txt", "sfdoors.dat", "door.sys", "callinfo.bbs", "door32.sys", "exitinfo.bbs"}) {
        if (auto bytes = read_file(name)) result.after.emplace_back(name, *bytes);
    }
    return result;
}

inline const std::string* file_in(const board_files& files, const std::string& name) {
    for (const auto& [n, bytes] : files)
        if (n == name) return &bytes;
    return nullptr;
}

// The text file a session of this kind writes back, or "" for none.
inline std::string written_name(int8_t info_type) {
    switch (info_type) {
        case INFO_DORINFO:
        case INFO_EXITINFO:
        case INFO_RA_EXITINFO:
            return "DORINFO1.DEF";
        case INFO_CHAINTXT:
            return "chain.txt";
        case INFO_SFDOORSDAT:
            return "sfdoors.dat";
        case INFO_DOORSYS_LONG:
        case INFO_DOORSYS_SHORT:
            return "door.sys";
        default:
            return "";
    }
}

// How many lines the format of that kind writes before any it carries.
inline size_t format_lines(int8_t info_type) {
    switch (info_type) {
        case INFO_DORINFO:
        case INFO_EXITINFO:
        case INFO_RA_EXITINFO:
            return 12;
        case INFO_CHAINTXT:
            return 30;
        case INFO_SFDOORSDAT:
            return 32;
        case INFO_DOORSYS_LONG:
            return 29;
        case INFO_DOORSYS_SHORT:
            return 5;
        default:
            return 0;
    }
}

// One input's whole check. `stable_port`: the port as read can be written
// back in the form it was read in (a COM digit 0 to 9 for formats that take
// the port from one character), so a second session must write the same.
inline void check_drop_session(const board_files& files, bool (*stable_port)(int8_t port, int8_t info_type)) {
    drop_run first = run_session(files);
    if (!first.started) return;
    std::string name = written_name(first.info_type);
    if (name.empty()) {
        // Read only: every file exactly as it was.
        for (const auto& [n, bytes] : files) FUZZ_CHECK(*file_in(first.after, n) == bytes);
        return;
    }
    const std::string* text = file_in(first.after, name);
    FUZZ_CHECK(text != nullptr);
    FUZZ_CHECK(whole_lines(*text));
    FUZZ_CHECK(count_lines(*text) >= format_lines(first.info_type));
    // The session changed nothing: its only drop file goes back as it came.
    if (files.size() == 1 && files[0].first == name) FUZZ_CHECK(*text == as_given_back(files[0].second));
    if (first.info_type == INFO_EXITINFO || first.info_type == INFO_RA_EXITINFO) {
        // Written from the control block alone: exactly the format's lines,
        // unless the DORINFO1.DEF read carried more.
        if (!file_in(files, "DORINFO1.DEF")) FUZZ_CHECK(count_lines(*text) == format_lines(first.info_type));
    }
    if (!stable_port(first.port, first.info_type)) return;

    // The first write-back may still change a name's split into words (the
    // second word on takes the last-name line, cut again when read); after
    // that the door's own files must come back unchanged.
    drop_run second = run_session(first.after);
    FUZZ_CHECK(second.started);
    FUZZ_CHECK(second.info_type == first.info_type);
    drop_run third = run_session(second.after);
    FUZZ_CHECK(third.started);
    for (const auto& [n, bytes] : second.after) {
        const std::string* again = file_in(third.after, n);
        if (again != nullptr && *again == bytes) continue;
        show("written second", n, bytes);
        if (again != nullptr) show("written third", n, *again);
        FUZZ_CHECK(again != nullptr && *again == bytes);
    }
}

inline bool any_port(int8_t, int8_t) {
    return true;
}
inline bool digit_port(int8_t port, int8_t) {
    return port >= -1 && port <= 8;
}

}  // namespace fuzz
