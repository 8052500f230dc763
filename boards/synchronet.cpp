// Synchronet's user.tab and user.dat (see synchronet.h): finding the data
// directory from what the sysop names, reading the records in blocks under
// a shared lock, and taking the alias, real name and four figures from each.
#include "synchronet.h"

#include <strings.h>

#include <algorithm>
#include <array>
#include <bit>
#include <chrono>
#include <cstring>
#include <cstdlib>
#include <limits>
#include <optional>
#include <thread>

#include "base_files.h"
#include "platform/bytes.h"
#include "platform/dos_file.h"

namespace boards {

namespace {

constexpr size_t tab_record = 1000;  // a line of user.tab, LF at byte 999
constexpr size_t dat_record = 834;   // a record of user.dat
constexpr uint32_t deleted = 0x01;
constexpr uint32_t inactive = 0x40;

// Records read (and locked) at once: one lock, one read, one unlock each.
constexpr size_t block_records = 128;
// How long a refused lock is retried: Synchronet's writers hold a record's
// lock only while they write it.
constexpr auto lock_patience = std::chrono::seconds(1);
constexpr auto lock_retry = std::chrono::milliseconds(10);

constexpr uint64_t most = std::numeric_limits<uint64_t>::max();

using files::find;
using files::join;

// The user file of a data directory: user.tab, else user.dat.
std::optional<std::string> user_file(const std::string& data) {
    std::string user_dir = platform::dos::resolve(join(data, "user"));
    if (auto tab = find(user_dir, "user.tab")) return tab;
    return find(user_dir, "user.dat");
}

// main.ini's [dir] data, relative to the control directory; "../data/"
// when the key is missing.
std::string data_dir_from(const std::string& ctrl, const std::string& main_ini) {
    return files::from_base(ctrl, files::ini_value(main_ini, "dir", "data", "../data/"));
}

// A data directory: it holds user/ (with no user file in it before the
// board's first sign-up), or it is the one Synchronet passes its programs
// as SBBSDATA.
bool is_data_dir(const std::string& path) {
    if (user_file(path) || files::is_directory(platform::dos::resolve(join(path, "user")))) return true;
    const char* passed = std::getenv("SBBSDATA");
    return passed != nullptr && *passed != '\0' && path == passed && files::is_directory(path);
}

// The data directory PATH names, or nothing.
std::optional<std::string> data_dir_of(const std::string& path) {
    if (user_file(path)) return path;
    for (const std::string& ctrl : {path, platform::dos::resolve(join(path, "ctrl"))})
        if (auto ini = find(ctrl, "main.ini")) return data_dir_from(ctrl, *ini);
    std::string data = platform::dos::resolve(join(path, "data"));
    if (user_file(data)) return data;
    if (is_data_dir(path)) return path;
    if (is_data_dir(data)) return data;
    return std::nullopt;
}

bool is_tab(const std::string& file) {
    return file.size() >= 4 && strcasecmp(file.c_str() + file.size() - 4, ".tab") == 0;
}

std::string_view skip_blanks(std::string_view text) {
    while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
    return text;
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// The decimal number at the start of a field (after blanks); saturates.
uint64_t parse_decimal(std::string_view text) {
    uint64_t value = 0;
    for (char c : skip_blanks(text)) {
        if (!is_digit(c)) break;
        unsigned digit = static_cast<unsigned>(c - '0');
        value = value > (most - digit) / 10 ? most : value * 10 + digit;
    }
    return value;
}

// The hexadecimal number at the start of a field ("0x" allowed), low 32 bits.
uint32_t parse_hex(std::string_view text) {
    text = skip_blanks(text);
    if (text.size() >= 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) text.remove_prefix(2);
    uint32_t value = 0;
    for (char c : text) {
        int digit = is_digit(c) ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
        if (digit < 0) break;
        value = value << 4 | static_cast<uint32_t>(digit);
    }
    return value;
}

// The fields of a record the ranking takes, as they stand in the record.
struct fields {
    std::string_view alias, name, misc, logons, posts, ulb, dlb;
};

// A user.tab line: fields by column, split on TAB in bytes 0 to 998. The
// tabs are found eight bytes at a time (most fields are a few bytes long,
// too short for a call a field to pay), up to the last column taken.
fields split_tab(const uint8_t* record) {
    enum column { alias = 1, name = 2, misc = 16, logons = 32, posts = 37, ulb = 42, dlb = 44, last = dlb };
    constexpr size_t line_end = tab_record - 1;  // the LF
    constexpr uint64_t ones = 0x0101010101010101u, low7 = 0x7F7F7F7F7F7F7F7Fu;
    // Where each column up to `last` ends: its TAB, or the line's end.
    std::array<size_t, last + 1> ends;
    size_t found = 0;
    for (size_t at = 0; at < tab_record && found <= last; at += 8) {
        uint64_t x = platform::bytes::get_u64(record, at) ^ (ones * '\t');
        // The high bit of each byte that was a TAB, exactly (no carry from one byte to the next).
        uint64_t tabs = ~(((x & low7) + low7) | x | low7);
        if (at + 8 == tab_record) tabs &= ~(uint64_t{0x80} << 56);  // byte 999 is the line's end
        for (; tabs != 0 && found <= last; tabs &= tabs - 1)
            ends[found++] = at + static_cast<size_t>(std::countr_zero(tabs) >> 3);
    }
    for (; found <= last; ++found) ends[found] = line_end;
    const char* text = reinterpret_cast<const char*>(record);
    auto field = [&](size_t c) {
        size_t start = c == 0 ? 0 : std::min(ends[c - 1] + 1, line_end);
        return std::string_view(text + start, ends[c] - start);
    };
    return {field(alias), field(name), field(misc), field(logons), field(posts), field(ulb), field(dlb)};
}

// A user.dat field: its bytes up to the first ETX, CR, LF (or NUL).
std::string_view dat_field(const uint8_t* record, size_t offset, size_t length) {
    const char* text = reinterpret_cast<const char*>(record) + offset;
    size_t end = 0;
    while (end < length && text[end] != '\x03' && text[end] != '\r' && text[end] != '\n' && text[end] != '\0') ++end;
    return std::string_view(text, end);
}

fields split_dat(const uint8_t* record) {
    return {dat_field(record, 0, 25),   dat_field(record, 25, 25),  dat_field(record, 538, 8), dat_field(record, 388, 5),
            dat_field(record, 418, 5),  dat_field(record, 445, 10), dat_field(record, 460, 10)};
}

// The user of a record into `sink` (through `user`), unless the board
// would not list it (false); its names read only when the sink needs them.
bool take_user(const fields& f, uint64_t record, board_user& user, user_sink& sink) {
    if (parse_hex(f.misc) & (deleted | inactive)) return false;
    user.calls = parse_decimal(f.logons);
    user.messages = parse_decimal(f.posts);
    user.uploads_kb = synchronet::parse_byte_count(f.ulb) / 1024;
    user.downloads_kb = synchronet::parse_byte_count(f.dlb) / 1024;
    if (!sink.needs_names(user)) return true;
    user.name.assign(f.alias);
    user.real_name.assign(f.name);
    sink.take(user, record);
    return true;
}

// Takes the shared lock on a block, retrying while a writer holds part of
// it. False when it is still refused after the patience runs out; a file
// system without such locks is read unlocked.
bool lock_block(platform::dos::binary_file& file, uint64_t offset, uint64_t count, bool& locked) {
    using result = platform::dos::binary_file::lock_result;
    auto give_up = std::chrono::steady_clock::now() + lock_patience;
    for (;;) {
        result r = file.try_lock_shared(offset, count);
        locked = r == result::taken;
        if (r != result::refused) return true;
        if (std::chrono::steady_clock::now() >= give_up) return false;
        std::this_thread::sleep_for(lock_retry);
    }
}

// Every whole record of the file, in blocks, each block read under one
// shared lock over its records.
bool read_records(const std::string& path, size_t record_size, fields (*split)(const uint8_t*), user_sink& sink,
                  size_t& left_out, std::string& error) {
    left_out = 0;
    platform::dos::binary_file file;
    if (!file.open(path, platform::dos::access::read_only)) {
        error = "cannot open " + path;
        return false;
    }
    int64_t length = file.length();
    uint64_t records = length > 0 ? static_cast<uint64_t>(length) / record_size : 0;
    std::vector<uint8_t> block(block_records * record_size);
    board_user user;  // each user parsed over the one before: no allocation a user
    sink.start();
    for (uint64_t first = 0; first < records; first += block_records) {
        uint64_t count = std::min<uint64_t>(block_records, records - first);
        uint64_t offset = first * record_size, bytes = count * record_size;
        bool locked = false;
        if (!lock_block(file, offset, bytes, locked)) {
            error = path + " is locked by another program (user " + std::to_string(first + 1) + " on)";
            return false;
        }
        size_t got = file.read_at(offset, block.data(), bytes);
        if (locked) file.unlock(offset, bytes);
        for (size_t i = 0; i < got / record_size; ++i)
            if (!take_user(split(block.data() + i * record_size), first + i, user, sink)) ++left_out;
        if (got < bytes) break;  // the file shrank meanwhile
    }
    return true;
}

}  // namespace

namespace synchronet {

uint64_t parse_byte_count(std::string_view text) {
    // Plain decimal (the common case): no point, no suffix.
    text = skip_blanks(text);
    size_t whole = 0;
    while (whole < text.size() && is_digit(text[whole])) ++whole;
    if (whole == text.size() || (text[whole] != '.' && (text[whole] & ~0x20) < 'A')) return parse_decimal(text);
    // Digits of the mantissa, at most 19 significant (exact in 64 bits),
    // and how many of them follow the point.
    unsigned __int128 mantissa = 0;
    unsigned digits = 0, decimals = 0;
    bool point = false, overflow = false;
    size_t i = 0;
    for (; i < text.size(); ++i) {
        char c = text[i];
        if (c == '.' && !point) {
            point = true;
            continue;
        }
        if (!is_digit(c)) break;
        if (digits == 0 && c == '0' && !point) continue;
        if (digits < 19) {
            mantissa = mantissa * 10 + static_cast<unsigned>(c - '0');
            ++digits;
            if (point) ++decimals;
        } else if (!point) {
            overflow = true;  // more than 19 digits before the point
        }
    }
    if (overflow) return most;
    unsigned scale = 0;
    if (i < text.size()) {
        constexpr std::string_view suffixes = "KMGTP";
        char c = static_cast<char>(text[i] & ~0x20);
        size_t at = suffixes.find(c);
        if (at != std::string_view::npos && c != '\0') scale = static_cast<unsigned>(at) + 1;
    }
    unsigned __int128 bytes = mantissa << (10 * scale);  // below 2^64 * 2^50
    for (unsigned d = 0; d < decimals; ++d) bytes /= 10;
    return bytes > most ? most : static_cast<uint64_t>(bytes);
}

}  // namespace synchronet

bool locate_synchronet(const std::string& path, base_location& where, std::string& error) {
    std::string named = path;
    if (named.empty()) {
        const char* data = std::getenv("SBBSDATA");
        const char* ctrl = std::getenv("SBBSCTRL");
        named = data != nullptr && *data != '\0' ? data : ctrl != nullptr && *ctrl != '\0' ? ctrl : "/sbbs/ctrl";
    }
    auto data = data_dir_of(named);
    if (!data || !files::is_directory(*data)) {
        error = "no Synchronet data directory (user/user.tab or user/user.dat) at " + (data ? *data : named);
        return false;
    }
    where.files.clear();
    where.notice.clear();
    if (auto file = user_file(*data)) {
        where.files = {*file};
        return true;
    }
    // A new board: Synchronet writes its users file at the first sign-up.
    where.notice = "the Synchronet board has no users file yet (" + join(*data, "user") +
                   "/user.tab appears at the first sign-up): the charts are empty until then";
    return true;
}

namespace {

// user.tab or user.dat, read whole at every screen under the board's locks.
class synchronet_source : public user_source {
public:
    using user_source::user_source;

    bool stream(user_sink& sink, std::string& error) override {
        base_location now = where_;
        // No users file when located: there may be one by now.
        if (now.files.empty() && !locate_synchronet(where_.path, now, error)) return false;
        if (now.files.empty()) {
            sink.start();  // still no users
            return true;
        }
        const std::string& file = now.files.front();
        return is_tab(file) ? read_records(file, tab_record, split_tab, sink, left_out_, error)
                            : read_records(file, dat_record, split_dat, sink, left_out_, error);
    }
};

}  // namespace

std::unique_ptr<user_source> open_synchronet(const base_location& where, const std::optional<std::string>&) {
    return std::make_unique<synchronet_source>(where);
}

}  // namespace boards
