// rankscope --check (check.h): the door's start-up steps on a platform of
// its own, whose exit ends a step instead of the process, and a report of
// what each step found. The steps are the door's own (rankscope.cpp,
// userbase.cpp, the runtime's drop-file reader), so the check says what the
// door would do.
#include "check.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/caller_charset.h"
#include "platform/cp437.h"
#include "platform/log.h"
#include "platform/null_backends.h"
#include "platform/platform.h"
#include "platform/screen.h"
#include "platform/settings_file.h"
#include "ranking.h"
#include "rankscope.h"
#include "runtime/door.h"
#include "session_log.h"
#include "settings.h"
#include "userbase.h"

namespace check {

namespace {

// A step refused to start the door: the host's exit, thrown.
struct refused {};

// Start-up messages kept for the report; the exit ends the step.
class check_host : public platform::quiet_host {
public:
    std::vector<std::string> lines;

    void put_line(const char* text) override { lines.emplace_back(text); }
    [[noreturn]] void exit(int) override { throw refused{}; }
};

// What the runtime and the readers log during the check, said as notes.
std::vector<std::string> logged;
void keep_logged(std::string_view text) { logged.emplace_back(text); }

// CP437 from a drop file or a base, as the sysop's terminal shows it.
std::string utf8_of(std::string_view cp437) {
    std::string out;
    for (char c : cp437) {
        auto byte = static_cast<uint8_t>(c);
        if (byte < 0x20 || byte == 0x7F) out += '?';
        else if (byte < 0x80) out += c;
        else platform::cp437::append_utf8(out, platform::cp437::to_unicode(byte));
    }
    return out;
}

// A value as it may be shown: control bytes as '?'.
std::string shown(std::string value) {
    for (auto& c : value)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';
    return value;
}

class report {
public:
    void say(const std::string& text) { std::printf("%s\n", text.c_str()); }
    void problem(const std::string& text) {
        ++problems_;
        std::printf("PROBLEM: %s\n", text.c_str());
    }
    // The notes logged since the last call, indented under what they belong to.
    void notes() {
        for (std::string line : logged) {
            // The step's own refusal is said as a problem.
            if (size_t colon = line.find(": "); colon != std::string::npos && line.starts_with("node "))
                line.erase(0, colon + 2);
            if (!line.starts_with("Critical Error")) say("  note: " + line);
        }
        logged.clear();
    }
    // A step that refused to start the door: its message as the problem.
    void refusal(check_host& host) {
        notes();
        for (std::string line : host.lines) {
            constexpr std::string_view prefix = "Critical Error [RANKSCOPE]: ";
            if (line.starts_with(prefix)) line.erase(0, prefix.size());
            line = line.substr(0, line.find('\n'));
            problem(line);
        }
        host.lines.clear();
    }
    int problems() const { return problems_; }

private:
    int problems_ = 0;
};

// Runs one of the door's start-up steps; false when it refused to start.
template <typename Step>
bool attempt(report& out, check_host& host, Step step) {
    try {
        step();
    } catch (const refused&) {
        out.refusal(host);
        return false;
    }
    out.notes();
    return true;
}

void list_settings(report& out, const host_checks& host) {
    if (!host.settings_error.empty()) {
        out.problem("settings file: " + host.settings_error);
    } else if (settings::file_path().empty()) {
        out.say(std::string("settings file: none found (RANKSCOPE_INI, ./rankscope.ini, beside the program, ") +
                settings::system_file + "): environment and defaults");
    } else {
        out.say("settings file: " + settings::file_path());
    }
    bool any = false;
    for (const auto& s : settings::known) {
        std::optional<std::string> value = settings::get(s.key);
        if (!value) continue;
        any = true;
        out.say("  " + std::string(s.key) + " = \"" + shown(*value) + "\"  from " + settings::origin(s.key));
    }
    if (!any) out.say("  no setting given: every one at its default");
    // The values the program entry checks before the session.
    // The values the program entry reads before the session, as it reads them.
    std::string error;
    platform::caller_charset charset;
    if (!platform::read_charset_setting(settings::source(), charset, error)) out.problem(error);
    std::optional<std::string> word;
    if (!platform::read_local_setting(settings::source(), word, error)) out.problem(error);
    if (!platform::read_monitor_setting(settings::source(), word, error)) out.problem(error);
    platform::line_choice line;
    if (!platform::read_line_setting(settings::source(), line, error)) {
        out.say("line: " + settings::get("line").value_or(""));
        out.problem(error);
    } else {
        std::string problem;
        out.say("line: " + host.line(line, problem));
        if (!problem.empty()) out.problem(settings::origin("line") + ": " + problem);
    }
}

void describe_drop_file(report& out, const host_checks& host) {
    std::string path = drop_file_read();
    out.say("drop file: " + path);
    std::string how = od_control.baud == 0
                          ? std::string("a local session")
                          : "remote at " + std::to_string(od_control.baud) + " bps";
    out.say("  caller \"" + utf8_of(od_control.user_name) + "\", node " + std::to_string(od_control.od_rbbs_node) +
            ", " + how + ", " + std::to_string(od_control.caller_timelimit) + " minutes left");
    if (od_control.caller_timelimit <= 0) out.problem("the drop file gives the caller no time left: the session would end at once");
    // What the session's end writes back, which the board reads after the
    // door: the text drop file (never CALLINFO.BBS or DOOR32.SYS) and
    // EXITINFO.BBS when it was read.
    std::string name = std::filesystem::path(path).filename().string();
    for (auto& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    std::vector<std::string> back;
    if (name != "CALLINFO.BBS" && name != "DOOR32.SYS") back.push_back(path);
    if (od_control.od_extended_info || od_control.od_ra_info)
        back.push_back((std::filesystem::path(path).parent_path() / "EXITINFO.BBS").string());
    for (const std::string& file : back) {
        std::string why = host.write_back ? host.write_back(file) : std::string();
        if (why.empty()) continue;
        out.problem("drop file " + file + " cannot be written back by this user: " + why +
                    "; the board would not get the time used or a lock-out (let the board's user write it)");
        break;  // one directory: its other file says the same
    }
}

const char* figure_word(ranking::figure what) {
    switch (what) {
        case ranking::figure::calls: return "calls";
        case ranking::figure::uploads: return "uploads";
        case ranking::figure::downloads: return "downloads";
        case ranking::figure::messages: return "messages";
    }
    return "";
}

void describe_user_base(report& out, const std::vector<boards::board_user>& users, size_t left_out) {
    out.say("user base: " + user_base_in_use() +
            (userbase::is_ra() && ra_config_loaded() ? " (the message base path of the board's CONFIG.RA)" : ""));
    std::string files;
    for (const std::string& file : userbase::files()) files += (files.empty() ? "" : ", ") + file;
    if (!files.empty()) out.say("  files: " + files);
    out.say("  " + std::to_string(users.size()) + " users listed, " + std::to_string(left_out) +
            " left out as the board would not list them (deleted, inactive, locked out or hidden)");
    std::string sysop = sysop_name();
    out.say("  sysop: " + (sysop.empty() ? std::string("nobody named (set sysop, DOOR_SYSOP)") : "\"" + utf8_of(sysop) + "\""));
    ranking::people who = ranking::session_people();
    for (auto what : {ranking::figure::calls, ranking::figure::uploads, ranking::figure::downloads,
                      ranking::figure::messages}) {
        ranking::result r = userbase::rank(what, who);
        std::string line = "  top " + std::string(figure_word(what)) + ":";
        for (size_t i = 0; i < r.places.size() && i < 3; ++i)
            line += (i == 0 ? " " : ", ") + std::to_string(i + 1) + " " + utf8_of(r.places[i].name) + " (" +
                    std::to_string(r.places[i].figure) + ")";
        if (r.places.empty()) line += " nobody above 0";
        out.say(line);
    }
    out.notes();
}

}  // namespace

int run(int argc, char** argv, const host_checks& host) {
    report out;
    platform::screen model;
    // The line is never opened for real: a remote drop file's speed is
    // checked as the door would, and nothing reaches anyone. The clock
    // stands still: no session timer runs out during the check.
    platform::no_line line(true);
    check_host sys;
    platform::install_without_caller(line, sys, model);
    platform::log::install(keep_logged);

    // The door's command line: rankscope DROPDIR - NODE.
    std::string dir = argc > 2 ? argv[2] : "";
    std::string node_arg = argc > 3 ? argv[3] : "";
    std::vector<std::string> words = {argc > 0 ? argv[0] : "rankscope"};
    if (argc > 2) words.push_back(dir);
    if (argc > 3) words.insert(words.end(), {"-", node_arg});
    std::vector<char*> door_argv;
    for (auto& w : words) door_argv.push_back(w.data());
    door_argv.push_back(nullptr);
    int door_argc = static_cast<int>(words.size());

    out.say("rankscope --check: " + (dir.empty() ? std::string("the current directory") : dir) +
            (node_arg.empty() ? "" : ", node " + node_arg));
    list_settings(out, host);

    bool started = attempt(out, sys, [&] { take_command_line(door_argc, door_argv.data()); });
    od_set_missing_hint(nullptr);
    bool settings_ok = started && attempt(out, sys, [&] { take_settings(); });
    od_control.od_disable |= DIS_BOARD_WRITES | DIS_CARRIERDETECT | DIS_TIMEOUT;
    bool drop_read = started && attempt(out, sys, [&] { od_init(); });
    if (drop_read) describe_drop_file(out, host);
    std::string ignored;
    std::optional<platform::line_choice> chosen =
        platform::parse_line_choice(settings::get("line").value_or(""), ignored);
    if (drop_read && od_control.baud != 0 && chosen && chosen->how == platform::line_choice::kind::none)
        out.problem(settings::origin("line") + " is none, and the drop file is a remote caller's: the door would end "
                    "with \"Fossil driver not installed\"");
    std::vector<boards::board_user> users;
    size_t left_out = 0;
    if (drop_read && settings_ok && attempt(out, sys, [&] { take_user_base(&users, &left_out); }))
        describe_user_base(out, users, left_out);

    std::string problem;
    if (auto path = settings::get("log"); path && !path->empty()) {
        out.say("log: " + host.log(*path, problem));
        if (!problem.empty()) out.problem(problem);
    } else {
        out.say("log: syslog (journalctl -t rankscope), as no log is set");
    }
    problem.clear();
    out.say("monitor: " + host.monitor(dir, problem));
    if (!problem.empty()) out.problem(problem);

    if (out.problems() == 0) {
        out.say("rankscope --check: all is well");
        return 0;
    }
    out.say("rankscope --check: " + std::to_string(out.problems()) + (out.problems() == 1 ? " problem" : " problems"));
    return 1;
}

}  // namespace check
