// Drop files: the directory, the search for the board's text file, the rules
// every text drop file shares (one reader and one writer over the line tables
// of drop_format.h) and DORINFOn.DEF. The other text formats are in
// other_drop_files.cpp and door32_drop_file.cpp, EXITINFO.BBS in exitinfo.cpp.
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <iterator>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "drop_format.h"
#include "platform/dos_file.h"
#include "platform/log.h"
#include "platform/platform.h"

using namespace runtime;

namespace runtime::drop {

int64_t number_ref::get() const {
    switch (width) {
    case 1: return is_signed ? int64_t{*static_cast<int8_t*>(where)} : int64_t{*static_cast<uint8_t*>(where)};
    case 2: return is_signed ? int64_t{*static_cast<int16_t*>(where)} : int64_t{*static_cast<uint16_t*>(where)};
    default: return is_signed ? int64_t{*static_cast<int32_t*>(where)} : int64_t{*static_cast<uint32_t*>(where)};
    }
}

void number_ref::set(int32_t value) const {
    switch (width) {
    case 1: {
        auto low = static_cast<uint8_t>(value);
        std::memcpy(where, &low, 1);
        break;
    }
    case 2: {
        auto low = static_cast<uint16_t>(value);
        std::memcpy(where, &low, 2);
        break;
    }
    default: std::memcpy(where, &value, 4); break;
    }
}

namespace {

constexpr size_t ordinary_limit = 254;
constexpr size_t held_limit = 79;

constexpr char missing_message[] = "Critical Error [RANKSCOPE]: Door caller information file missing";
constexpr char invalid_message[] = "Critical Error [RANKSCOPE]: Invalid door caller information file";

char upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

template <size_t N>
void upper_case(char (&field)[N]) {
    for (size_t i = 0; i < N && field[i] != '\0'; ++i) field[i] = upper(field[i]);
}

// DORINFOn.DEF goes back to the board in upper case.
void upper_case_names() {
    upper_case(od_control.system_name);
    upper_case(od_control.sysop_name);
    upper_case(od_control.user_name);
    upper_case(od_control.user_location);
}

constexpr char dorinfo_any_node[] = "DORINFO1.DEF";

constexpr line_rule dorinfo_lines[] = {
    name(od_control.system_name, 39),
    first_name(od_control.sysop_name, 19),
    last_name(od_control.sysop_name, 19),
    com_port(),
    number(od_control.baud, "", " BAUD,N,8,1"),
    held(1),
    first_name(od_control.user_name, 17),
    last_name(od_control.user_name, 17),
    name(od_control.user_location, 25),
    letter_flag(od_control.caller_ansi, "0", 0, "1", "0"),
    number_or_0(od_control.user_security),
    number_or_0(od_control.caller_timelimit),
};

constexpr text_format dorinfo_def{
    .file_name = dorinfo_any_node,  // or the node's own name: present_files
    .info_type = INFO_DORINFO,
    .lines = dorinfo_lines,
    .before_write = upper_case_names,
};

// Looked for in this order. Of those present the one written last is read
// (boards such as Synchronet leave the files of earlier sessions beside
// it); among files written together, the first in this order.
constexpr const text_format* search_order[] = {&dorinfo_def,   &chain_txt,    &sfdoors_dat,
                                               &door_sys_long, &callinfo_bbs, &door32_sys};

// The lines of the file read (at the write-back a line whose value still
// writes the same goes back as its bytes, so what the session did not
// change comes back as it came), those after the last line its format knows
// (written back after the format's lines), and the format they came with.
using read_line_record = runtime::drop_line_record;
constexpr auto& read_back = session.drop_lines_read;
constexpr auto& carried_lines = session.drop_lines_carried;
constexpr auto& carried_from = session.drop_carried_from;

// The lines of a DOS text file, each cut at a limit: a line longer than the
// limit gives its first characters and the rest of it is skipped, so every
// later line keeps its number. CR bytes are dropped, LF ends a line.
class line_source {
public:
    explicit line_source(std::string_view bytes) : rest_(bytes) {}

    // The line's text, at most `limit` characters, into `line`, and the bytes
    // the line came as into `bytes`. False at the end of the file.
    bool next(size_t limit, char (&line)[256], std::string_view* bytes = nullptr) {
        if (rest_.empty()) return false;
        limit = std::min(limit, sizeof line - 1);
        size_t end = rest_.find('\n');
        size_t n = end == std::string_view::npos ? rest_.size() : end + 1;
        std::string_view whole = rest_.substr(0, n);
        rest_.remove_prefix(n);
        size_t k = 0;
        for (char c : whole) {
            if (c == '\r' || c == '\n') continue;
            if (k == limit) break;
            line[k++] = c;
        }
        line[k] = '\0';
        if (bytes != nullptr) *bytes = whole;
        return true;
    }

    std::string_view rest() const { return rest_; }

private:
    std::string_view rest_;
};

// The DORINFO file that names a node: DORINFO1.DEF to DORINFO9.DEF, then
// DORINFOA.DEF to DORINFOF.DEF for nodes 10 to 15 (the node in hex, as
// Synchronet names them). Nodes above 15 have none; empty then.
std::string own_dorinfo(unsigned node) {
    if (node < 1 || node > 15) return {};
    return std::string("DORINFO") + "0123456789ABCDEF"[node] + ".DEF";
}

// A drop file's name as sysops write it, in capitals.
std::string shown_name(std::string name) {
    for (char& c : name) c = upper(c);
    return name;
}

const char* path_of(const std::string& name) { return makepath(session.ipath, name.c_str()); }

bool same_name(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (upper(a[i]) != upper(b[i])) return false;
    return true;
}

void drop_line_end(char* line) {
    size_t n = std::strlen(line);
    if (n > 0 && line[n - 1] == '\n') line[n - 1] = '\0';
}

// Into the field, or after what it holds, within its capacity.
void copy_to(const text_ref& field, const char* text, bool append) {
    size_t start = append ? bounded_length(field.where, field.capacity - 1u) : 0;
    size_t n = std::min(std::strlen(text), field.capacity - 1 - start);
    std::memmove(field.where + start, text, n);
    field.where[start + n] = '\0';
}

// The first `cut` characters, name-cased.
void name_cased(char* line, size_t cut) {
    if (std::strlen(line) > cut) line[cut] = '\0';
    toname(line);
}

// A decimal integer after blanks and an optional sign, as far as the digits
// go; nothing when there is none. Wraps as a 32-bit number would.
std::optional<int32_t> read_number(const char* text) {
    while (*text == ' ' || *text == '\t') ++text;
    bool negative = *text == '-';
    if (*text == '-' || *text == '+') ++text;
    if (*text < '0' || *text > '9') return std::nullopt;
    uint32_t value = 0;
    for (; *text >= '0' && *text <= '9'; ++text) value = value * 10 + static_cast<uint32_t>(*text - '0');
    return static_cast<int32_t>(negative ? 0u - value : value);
}

void set_number(const number_ref& field, const char* text) {
    if (auto value = read_number(text)) field.set(*value);
}

// COM1 is port 0, a digit 0 is -1: a local session.
int8_t port_from(char digit) { return static_cast<int8_t>(digit - '1'); }

size_t read_limit(const line_rule& rule) {
    switch (rule.kind) {
    case line_kind::held: return held_limit;
    case line_kind::straight: return rule.size;
    default: return ordinary_limit;
    }
}

void read_line(const line_rule& rule, char* line) {
    switch (rule.kind) {
    case line_kind::skipped:
    case line_kind::online: break;
    case line_kind::held:
        drop_line_end(line);
        copy_field(session.storestr[rule.size], line);
        break;
    case line_kind::name:
    case line_kind::first_name:
    case line_kind::last_name:
        name_cased(line, rule.size);
        copy_to(rule.text, line, rule.kind == line_kind::last_name);
        if (rule.kind == line_kind::first_name) copy_to(rule.text, " ", true);
        break;
    case line_kind::straight:
        toname(line);
        copy_to(rule.text, line, false);
        break;
    case line_kind::text:
        drop_line_end(line);
        if (std::strlen(line) > rule.size) line[rule.size] = '\0';
        copy_to(rule.text, line, false);
        break;
    case line_kind::number: set_number(rule.number, line); break;
    case line_kind::number_or_0: rule.number.set(read_number(line).value_or(0)); break;
    case line_kind::flag: {
        bool matched;
        if (rule.first_char) {
            matched = line[0] == rule.match[0];
        } else {
            drop_line_end(line);
            matched = std::strcmp(line, rule.match) == 0;
        }
        rule.number.set(matched ? rule.if_match : !rule.if_match);
        break;
    }
    case line_kind::letter:
        // An empty line gives no letter (not the line end), so it is written back empty.
        drop_line_end(line);
        rule.number.set(static_cast<uint8_t>(line[0]));
        break;
    case line_kind::com_port: od_control.port = port_from(std::strlen(line) > 3 ? line[3] : '\0'); break;
    case line_kind::port_digit: od_control.port = port_from(line[0]); break;
    case line_kind::port_number:
        // The low bits of n - 1, worked out unsigned: -2147483648 has no n - 1.
        if (auto n = read_number(line)) od_control.port = static_cast<int8_t>(static_cast<uint32_t>(*n) - 1u);
        break;
    case line_kind::speed_or_local:
        if (od_control.port == -1)
            od_control.baud = 0;
        else
            set_number(od_control.baud, line);
        break;
    case line_kind::speed_keyword:
        drop_line_end(line);
        if (std::strcmp(line, rule.match) == 0)
            od_control.baud = 0;
        else
            set_number(od_control.baud, line);
        break;
    case line_kind::seconds:
        // Seconds in 32 bits: long sessions are more than 32767 seconds.
        if (auto s = read_number(line))
            od_control.caller_timelimit = static_cast<int16_t>(std::clamp<int32_t>(*s / 60, INT16_MIN, INT16_MAX));
        break;
    }
}

void write_line(const line_rule& rule, std::string& out);

}  // namespace

void read_carried_line(size_t number, const line_rule& rule) {
    size_t known = read_back.size();
    if (number <= known) return;
    line_source source(carried_lines);
    char line[256];
    for (size_t n = known + 1; n <= number; ++n)
        if (!source.next(read_limit(rule), line)) return;
    read_line(rule, line);
}

namespace {

// How each line read would be written now. Taken once the file is read, on
// the control block as the write-back would see it (DORINFOn.DEF upper-cases
// names in place first), which is put back as it was.
void note_written_values(const text_format& format) {
    _od_control kept = od_control;
    if (format.before_write != nullptr) format.before_write();
    for (size_t i = 0; i < read_back.size(); ++i) write_line(format.lines[i], read_back[i].written);
    od_control = kept;
}

// The file ends before its format's last line: which file, and where.
[[noreturn]] void too_short(const text_format& format, size_t lines) {
    std::string name = &format == &dorinfo_def ? "DORINFOn.DEF" : shown_name(format.file_name);
    std::string message = std::string(invalid_message) + ": " + session.drop_file +
                          (lines == 0 ? std::string(" is empty") : " ends after line " + std::to_string(lines)) +
                          "; a " + name + " needs " + std::to_string(format.lines.size()) + " lines\n";
    startup_failure(message.c_str());
}

// The text of the line that names the node, kept before the line is used.
void keep_node_line(const text_format& format, size_t index, const char* line) {
    if (format.node_line == index + 1) session.drop_file_node = std::string(line);
}

// Read the format's lines, then keep whatever follows them for the write-back.
void read_lines(const text_format& format, std::string_view bytes) {
    line_source source(bytes);
    char line[256];
    read_back.clear();
    for (const line_rule& rule : format.lines) {
        std::string_view as_read;
        if (!source.next(read_limit(rule), line, &as_read)) too_short(format, read_back.size());
        read_back.push_back({std::string(as_read), {}});
        keep_node_line(format, read_back.size() - 1, line);
        read_line(rule, line);
    }
    carried_lines = source.rest();
    carried_from = &format;
    if (format.after_read != nullptr) format.after_read();
    if (format.written) note_written_values(format);
}

void read_text_file(const text_format& found, std::string_view bytes) {
    const text_format* format = &found;
    od_control.od_info_type = format->info_type;
    if (format->choose != nullptr) {
        line_source peek(bytes);
        char first[256];
        if (peek.next(ordinary_limit, first)) format = format->choose(first);
        od_control.od_info_type = format->info_type;
    }
    read_lines(*format, bytes);
}

// A text on its line. A line end or Ctrl-Z inside it (EXITINFO.BBS strings
// and the application's fields may hold any byte) would split the line or
// end the file for whoever reads it next, so those go out as blanks.
void put_text(std::string& out, std::string_view text) {
    for (char c : text) out += (c == '\r' || c == '\n' || c == '\x1A') ? ' ' : c;
}

// A field's text, never beyond its capacity, even if it lost its terminator.
std::string text_of(const text_ref& field) {
    return std::string(field.where, bounded_length(field.where, field.capacity));
}

void write_line(const line_rule& rule, std::string& out) {
    int64_t value = 0;
    switch (rule.kind) {
    case line_kind::skipped: return;
    case line_kind::held: put_text(out, text_of(session.storestr[rule.size])); return;
    case line_kind::name:
    case line_kind::straight:
    case line_kind::text: put_text(out, text_of(rule.text)); return;
    case line_kind::first_name: {
        std::string name = text_of(rule.text);
        std::string first(name.size() + 1, '\0');
        put_text(out, first_word(name.c_str(), first.data()));
        return;
    }
    case line_kind::last_name: put_text(out, other_words(text_of(rule.text).c_str())); return;
    case line_kind::flag: {
        const char* word = rule.number.get() != 0 ? rule.on : rule.off;
        if (word != nullptr) out += word;
        return;
    }
    case line_kind::letter:
        if (rule.number.get() != 0) put_text(out, std::string(1, static_cast<char>(rule.number.get())));
        return;
    case line_kind::online: out += od_control.baud != 0 ? "1" : "0"; return;
    case line_kind::number:
    case line_kind::number_or_0: value = rule.number.get(); break;
    case line_kind::com_port:
    case line_kind::port_digit:
    case line_kind::port_number: value = od_control.port + 1; break;
    case line_kind::speed_or_local:
    case line_kind::speed_keyword: value = od_control.baud; break;
    case line_kind::seconds: value = int64_t{od_control.caller_timelimit} * 60; break;
    }
    if (rule.local != nullptr && od_control.baud == 0) {
        out += rule.local;
        return;
    }
    out += rule.prefix;
    out += std::to_string(value);
    out += rule.suffix;
}

// The text file that the write-back of this session goes to, if any: the
// one read, in its own format, also when EXITINFO.BBS came with it (a
// DORINFOn.DEF the board never wrote would be left in the node's directory
// for a later session to take).
const text_format* written_format(int8_t info_type) {
    if (info_type == INFO_NONE || session.drop_file_name.empty()) return nullptr;
    return carried_from;
}

// The line end a line came with; for a last line that had none, the file's
// (that of its first line that had one), and CR LF for a file with none.
std::string_view line_end_of(std::string_view bytes) {
    if (bytes.ends_with("\r\n")) return "\r\n";
    if (bytes.ends_with('\n')) return "\n";
    for (const read_line_record& line : read_back) {
        if (line.bytes.ends_with("\r\n")) return "\r\n";
        if (line.bytes.ends_with('\n')) return "\n";
    }
    return "\r\n";
}

void choose_directory() {
    if (od_control.info_path[0] != '\0')
        copy_field(session.ipath, od_control.info_path);
    else if (session.default_path[0] != '\0')
        copy_field(session.ipath, session.default_path);
    else
        copy_field(session.ipath, ".\\");
    if (session.default_path[0] == '\0') copy_field(session.default_path, session.ipath);
}

// A drop file that is there: its format, the name it was looked for under,
// its bytes and when it was written.
struct present_file {
    const text_format* format;
    std::string name;
    std::string bytes;
    std::optional<int64_t> written;
    bool cut = false;  // larger than a drop file may be: only its start was read
    std::string unreadable;  // why a plain file that is there does not open (Permission denied)
};

// Every spelling of the name is looked at: a board set to write lower-case
// names leaves door.sys beside the DOOR.SYS written since, and the newer of
// the two is the session's. A name given outright is the file of that name
// (as the board spells it when only one spelling is there).
bool look_for(std::vector<present_file>& found, const text_format& format, const std::string& name,
              bool every_spelling = true) {
    bool any = false;
    std::vector<std::string> names = platform::dos::spellings(path_of(name));
    if (!every_spelling && names.size() > 1) names.resize(1);
    for (const std::string& spelt : names) {
        bool cut = false;
        auto bytes = platform::dos::read_bytes(path_of(spelt), platform::dos::text_read_limit, &cut);
        auto written = platform::dos::modified_seconds(path_of(spelt));
        if (!bytes) {
            // A file the board wrote that this user may not read still says
            // when the session began: an older file beside it is not taken
            // in its place. A FIFO or a device is no drop file at all.
            std::string why = platform::dos::read_problem(path_of(spelt));
            if (why.empty() || why == std::strerror(ENOENT) || why == "is a directory" ||
                why == "is not a regular file")
                continue;
            found.push_back({&format, spelt, {}, written, false, why});
            any = true;
            continue;
        }
        found.push_back({&format, spelt, std::move(*bytes), written, cut, {}});
        any = true;
    }
    return any;
}

// Every drop file this node may read that is there. A node reads its own
// DORINFO file, else DORINFO1.DEF, which boards write for any node in the
// node's own directory; never the DORINFO file of another node.
std::vector<present_file> present_files() {
    std::vector<present_file> found;
    std::string own = own_dorinfo(od_control.od_rbbs_node);
    if ((own.empty() || !look_for(found, dorinfo_def, own)) && own != dorinfo_any_node)
        look_for(found, dorinfo_def, dorinfo_any_node);
    for (const text_format* format : search_order)
        if (format != &dorinfo_def) look_for(found, *format, format->file_name);
    return found;
}

// The format of a drop file named outright, if it is one this node reads.
const text_format* format_named(const std::string& name) {
    if (same_name(name, dorinfo_any_node) || same_name(name, own_dorinfo(od_control.od_rbbs_node)))
        return &dorinfo_def;
    for (const text_format* format : search_order)
        if (format != &dorinfo_def && same_name(name, format->file_name)) return format;
    return nullptr;
}

// "3 min 20 s", "2 h 5 min", "1 day", "4 days": how much older one file is than another.
std::string age(int64_t seconds) {
    if (seconds < 60) return std::to_string(seconds) + " s";
    if (seconds < 3600) return std::to_string(seconds / 60) + " min " + std::to_string(seconds % 60) + " s";
    if (seconds < 86400) return std::to_string(seconds / 3600) + " h " + std::to_string(seconds / 60 % 60) + " min";
    int64_t days = seconds / 86400;
    return std::to_string(days) + (days == 1 ? " day" : " days");
}

// Files written this close to the newest were written together (WWIV
// writes all six of its drop files at once, and a second may turn between
// them): among those the search order holds.
constexpr int64_t together_seconds = 2;

// The file written last; among files written together, the first found.
// The log names the others and how much older each is.
const present_file& newest(const std::vector<present_file>& found) {
    int64_t last = INT64_MIN;
    for (const present_file& file : found) last = std::max(last, file.written.value_or(INT64_MIN));
    // Among the files written together, the first that can be read.
    const present_file* chosen = nullptr;
    for (int pass = 0; pass < 2 && chosen == nullptr; ++pass) {
        for (const present_file& file : found) {
            bool together = last == INT64_MIN || file.written.value_or(INT64_MIN) >= last - together_seconds;
            if (together && (pass == 1 || file.unreadable.empty())) {
                chosen = &file;
                break;
            }
        }
    }
    if (chosen == nullptr) chosen = &found.front();
    if (found.size() > 1) {
        std::string text = "drop file " + platform::dos::resolve(path_of(chosen->name)) +
                           " taken, the newest; passed over:";
        for (const present_file& file : found) {
            if (&file == chosen) continue;
            text += (text.back() == ':' ? " " : ", ") + platform::dos::resolve(path_of(file.name));
            if (!file.written || !chosen->written)
                text += " (time unknown)";
            else if (*file.written >= *chosen->written - together_seconds)
                text += " (written with it, after it in the search order)";
            else
                text += " (" + age(*chosen->written - *file.written) + " older)";
        }
        platform::log::line(text);
    }
    return *chosen;
}

// The node named on the command line (od_rbbs_node, 0 when none was given)
// against the one DOOR.SYS or DOOR32.SYS names: the command line's wins, as
// it chose the files; without one the file's is taken. The log says which.
void settle_node(bool node_given) {
    if (!session.drop_file_node) {
        if (!node_given) od_control.od_rbbs_node = 1;
        return;
    }
    const std::string& text = *session.drop_file_node;
    std::optional<int32_t> named = read_number(text.c_str());
    bool valid = named && *named >= 1 && *named <= 65535;
    std::string file = platform::dos::resolve(path_of(session.drop_file_name));
    if (!valid) {
        if (!node_given) od_control.od_rbbs_node = 1;
        platform::log::line(file + " names node \"" + text + "\", not a node number: node " +
                            std::to_string(od_control.od_rbbs_node) + " taken");
        return;
    }
    if (!node_given) {
        od_control.od_rbbs_node = static_cast<uint16_t>(*named);
        platform::log::line("node " + std::to_string(*named) + " taken from " + file +
                            " (no node on the command line)");
    } else if (*named != od_control.od_rbbs_node) {
        platform::log::line(file + " names node " + std::to_string(*named) + ", the command line node " +
                            std::to_string(od_control.od_rbbs_node) + ": node " +
                            std::to_string(od_control.od_rbbs_node) + " taken");
    }
}

// Where the search looked, as the sysop names it: the directory's Linux path.
std::string searched_directory() {
    if (std::strcmp(session.ipath, ".\\") == 0) return "the current directory (" + platform::sys().current_dir() + ")";
    std::string dir = platform::dos::resolve(session.ipath);
    return dir.empty() ? "." : dir;
}

// No drop file was read: the directory, the names looked for in their
// order, and what the sysop most likely got wrong (a file's path given for
// its directory, a directory not there or not readable, a drop file there
// that cannot be read), then the hint of od_set_missing_hint.
[[noreturn]] void none_found() {
    // The names looked for, in their order: this node's DORINFO file and
    // DORINFO1.DEF, then the others; or the one the dropfile setting names.
    std::vector<std::string> looked_for;
    if (!session.drop_file_named.empty()) {
        looked_for.push_back(session.drop_file_named);
    } else {
        std::string own = own_dorinfo(od_control.od_rbbs_node);
        if (!own.empty()) looked_for.push_back(own);
        if (own != dorinfo_any_node) looked_for.push_back(dorinfo_any_node);
        for (const text_format* format : search_order)
            if (format != &dorinfo_def) looked_for.push_back(format->file_name);
    }
    std::string names;
    for (size_t i = 0; i < looked_for.size(); ++i) {
        if (i > 0) names += i + 1 == looked_for.size() ? " or " : ", ";
        names += shown_name(looked_for[i]);
    }
    std::string dir = searched_directory();
    std::string message = std::string(missing_message) + ": no " + names + " in " + dir;
    std::string problem = platform::dos::read_problem(session.ipath, true);
    if (problem == "is a file, not a directory") {
        std::string parent = dir.substr(0, dir.find_last_of('/') == std::string::npos ? 0 : dir.find_last_of('/'));
        message += " (that is a file: give its directory, " + (parent.empty() ? std::string(".") : parent) +
                   ", as the first argument)";
    } else if (!problem.empty()) {
        message += " (" + problem + ")";
    } else {
        for (const std::string& name : looked_for) {
            std::string why = platform::dos::read_problem(path_of(name));
            if (!why.empty() && why != std::strerror(ENOENT))
                message += "; " + shown_name(name) + " is there but cannot be read (" + why + ")";
        }
    }
    message += "\n";
    if (!session.missing_hint.empty()) message += session.missing_hint + "\n";
    startup_failure(message.c_str());
}

}  // namespace
}  // namespace runtime::drop

int od_set_drop_file(const char* name) {
    using namespace runtime::drop;
    std::string given = name != nullptr ? name : "";
    if (!given.empty() && format_named(given) == nullptr) return 0;
    session.drop_file_named = given;
    return 1;
}

void runtime::read_drop_files() {
    using namespace drop;
    choose_directory();
    bool node_given = od_control.od_rbbs_node != 0;
    if (!node_given) od_control.od_rbbs_node = 1;
    std::vector<present_file> found;
    if (session.drop_file_named.empty()) {
        found = present_files();
    } else if (const text_format* format = format_named(session.drop_file_named)) {
        look_for(found, *format, session.drop_file_named, false);
    }
    // None that can be read: the message names the ones that cannot.
    bool none_there = found.empty();
    if (std::all_of(found.begin(), found.end(), [](const present_file& f) { return !f.unreadable.empty(); }))
        found.clear();
    if (found.empty()) {
        if (!session.drop_file_named.empty() && none_there)
            platform::log::line("the drop file named, " + platform::dos::resolve(path_of(session.drop_file_named)) +
                                ", is not there");
        none_found();
    }
    const present_file& chosen = newest(found);
    if (!chosen.unreadable.empty()) {
        std::string message = std::string(missing_message) + ": " + platform::dos::resolve(path_of(chosen.name)) +
                              ", the newest, is there but cannot be read (" + chosen.unreadable + ")\n";
        startup_failure(message.c_str());
    }
    session.drop_file = platform::dos::resolve(path_of(chosen.name));
    session.drop_file_name = chosen.name;
    session.drop_file_time = chosen.written;
    session.drop_file_node.reset();
    // What a killed earlier write-back left beside the file goes first.
    if ((od_control.od_disable & DIS_BOARD_WRITES) == 0) platform::dos::remove_stale_temporaries(path_of(chosen.name));
    read_text_file(*chosen.format, chosen.bytes);
    if (chosen.cut) {
        // Damage past the lines the format reads: what follows them is not
        // whole, so none of it goes back.
        carried_lines = {};
        platform::log::line("drop file " + session.drop_file + " is larger than " +
                            std::to_string(platform::dos::text_read_limit / 1024) +
                            " KB: read as far as that, the lines past its format not written back");
    }
    settle_node(node_given);
    read_exitinfo();
}

void runtime::write_drop_files() {
    using namespace drop;
    if (od_control.od_disable & DIS_BOARD_WRITES) return;
    write_exitinfo();
    const text_format* format = written_format(od_control.od_info_type);
    if (format == nullptr || !format->written) return;
    if (format->before_write != nullptr) format->before_write();
    // The file read keeps its lines as read wherever the value still writes
    // the same, and its line ends; a file of another kind is new: CR LF.
    bool same_file = format == carried_from;
    std::string out;
    for (size_t i = 0; i < format->lines.size(); ++i) {
        std::string value;
        write_line(format->lines[i], value);
        if (!same_file || i >= read_back.size()) {
            out += value + "\r\n";
            continue;
        }
        const read_line_record& was = read_back[i];
        bool unchanged = value == was.written;
        out += unchanged ? was.bytes : value;
        if (!unchanged || !was.bytes.ends_with('\n')) out += line_end_of(was.bytes);
    }
    if (same_file && !carried_lines.empty()) {
        out += carried_lines;
        if (!carried_lines.ends_with('\n')) out += line_end_of(carried_lines);
    }
    const char* path = path_of(session.drop_file_name);
    bool written = platform::dos::write_bytes(path, out);
    int error = errno;
    note_write_back(platform::dos::resolve(path), written, error);
}
