// EXITINFO.BBS: the 476-byte base record and the 1017-byte extended part,
// kept in exitinfo / ext_exitinfo exactly as read, unpacked into the control
// block at start and packed back at exit, so bytes no field covers go back as
// they came. Field tables below; the text drop files are in drop_files.cpp.
#include <cerrno>
#include <optional>
#include <string>

#include "drop_format.h"
#include "platform/bytes.h"
#include "platform/dos_file.h"
#include "platform/log.h"

using namespace runtime;

namespace runtime::drop {
namespace {

constexpr char exitinfo_name[] = "exitinfo.bbs";
// The record is 1493 bytes; a file far past that (a sparse file of
// gigabytes) is damage, and is neither read nor copied back whole.
constexpr int64_t exitinfo_limit = 64 * 1024;

using platform::bytes::get_u16;
using platform::bytes::get_u32;
using platform::bytes::put_u16;
using platform::bytes::put_u32;

// speed16: the record's 16-bit speed, read into the 32-bit baud; it keeps a
// text file's 57600 or 115200 when it holds just that speed's low 16 bits.
enum class field_type : uint8_t { byte, u16, s16, s32, string, bytes, speed16 };

// One field of the record: `count` entries of its type at `offset`; a string
// of capacity n takes n + 1 bytes.
struct binary_field {
    uint16_t offset;
    field_type type;
    uint16_t count;
    uint8_t capacity;  // strings
    void* where;
    bool read_only = false;

    constexpr size_t entry_size() const {
        switch (type) {
        case field_type::u16:
        case field_type::s16:
        case field_type::speed16: return 2;
        case field_type::s32: return 4;
        case field_type::string: return size_t{capacity} + 1;
        default: return 1;
        }
    }
    constexpr size_t size() const { return entry_size() * count; }
};

constexpr binary_field byte_at(uint16_t offset, uint8_t& field) {
    return {offset, field_type::byte, 1, 0, &field};
}
constexpr binary_field byte_at(uint16_t offset, int8_t& field) {
    return {offset, field_type::byte, 1, 0, &field};
}
constexpr binary_field u16_at(uint16_t offset, uint16_t& field) {
    return {offset, field_type::u16, 1, 0, &field};
}
constexpr binary_field s16_at(uint16_t offset, int16_t& field) {
    return {offset, field_type::s16, 1, 0, &field};
}
template <size_t N>
constexpr binary_field s16_at(uint16_t offset, int16_t (&field)[N]) {
    return {offset, field_type::s16, N, 0, field};
}
constexpr binary_field s32_at(uint16_t offset, int32_t& field) {
    return {offset, field_type::s32, 1, 0, &field};
}
template <size_t N>
constexpr binary_field string_at(uint16_t offset, char (&field)[N]) {
    return {offset, field_type::string, 1, N - 1, field};
}
template <size_t M, size_t N>
constexpr binary_field string_at(uint16_t offset, char (&field)[M][N]) {
    return {offset, field_type::string, M, N - 1, field};
}
template <size_t N>
constexpr binary_field bytes_at(uint16_t offset, uint8_t (&field)[N]) {
    return {offset, field_type::bytes, N, 0, field};
}

constexpr auto& oc = od_control;

constexpr binary_field base_fields[] = {
    {0, field_type::speed16, 1, 0, &oc.baud, true},  // the speed is never written back
    s32_at(2, oc.system_calls),
    string_at(6, oc.system_last_caller),
    string_at(170, oc.timelog_start_date),
    s16_at(179, oc.timelog_busyperhour),
    s16_at(227, oc.timelog_busyperday),
    string_at(241, oc.user_name),
    string_at(277, oc.user_location),
    string_at(303, oc.user_password),
    string_at(319, oc.user_dataphone),
    string_at(332, oc.user_homephone),
    string_at(345, oc.user_lasttime),
    string_at(351, oc.user_lastdate),
    byte_at(360, oc.user_attribute),
    bytes_at(361, oc.user_flags),
    u16_at(365, oc.user_credit),
    u16_at(367, oc.user_pending),
    u16_at(369, oc.user_messages),
    u16_at(371, oc.user_lastread),
    u16_at(373, oc.user_security),
    u16_at(375, oc.user_numcalls),
    u16_at(377, oc.user_uploads),
    u16_at(379, oc.user_downloads),
    u16_at(381, oc.user_upk),
    u16_at(383, oc.user_downk),
    u16_at(385, oc.user_todayk),
    u16_at(387, oc.user_time_used),
    u16_at(389, oc.user_screen_length),
    byte_at(391, oc.user_last_pwdchange),
    byte_at(392, oc.user_attrib2),
    byte_at(399, oc.event_status),
    string_at(400, oc.event_starttime),
    byte_at(406, oc.event_errorlevel),
    byte_at(407, oc.event_days),
    byte_at(408, oc.event_force),
    string_at(409, oc.event_last_run),
    byte_at(418, oc.caller_netmailentered),
    byte_at(419, oc.caller_echomailentered),
    string_at(420, oc.caller_logintime),
    string_at(426, oc.caller_logindate),
    s16_at(435, oc.caller_timelimit),
    s32_at(437, oc.caller_loginsec),
    s32_at(441, oc.caller_credit),
    s16_at(445, oc.caller_userrecord),
    s16_at(447, oc.caller_readthru),
    s16_at(449, oc.caller_numpages),
    s16_at(451, oc.caller_downlimit),
    string_at(453, oc.caller_timeofcreation),
    string_at(459, oc.caller_logonpassword),
    byte_at(475, oc.caller_wantchat),
};

constexpr binary_field extended_fields[] = {
    s16_at(0, oc.ra_deducted_time),
    string_at(2, oc.ra_menustack),
    byte_at(452, oc.ra_menustackpointer),
    string_at(453, oc.ra_userhandle),
    string_at(489, oc.ra_comment),
    string_at(570, oc.ra_firstcall),
    bytes_at(579, oc.ra_combinedrecord),
    string_at(604, oc.ra_birthday),
    string_at(613, oc.ra_subdate),
    byte_at(622, oc.ra_screenwidth),
    byte_at(706, oc.ra_error_free),
    byte_at(707, oc.ra_sysop_next),
    byte_at(708, oc.ra_emsi_session),
    string_at(709, oc.ra_emsi_crtdef),
    string_at(750, oc.ra_emsi_protocols),
    string_at(791, oc.ra_emsi_capabilities),
    string_at(832, oc.ra_emsi_requests),
    string_at(873, oc.ra_emsi_software),
    byte_at(914, oc.ra_hold_attr1),
    byte_at(915, oc.ra_hold_attr2),
    byte_at(916, oc.ra_hold_len),
};

// Fields in order, not overlapping, inside the record; returns the bytes
// they cover, so the uncovered gaps of the layout are pinned too.
template <size_t N>
constexpr size_t covered(const binary_field (&fields)[N], size_t record_size) {
    size_t end = 0, total = 0;
    for (const auto& field : fields) {
        if (field.offset < end || field.offset + field.size() > record_size) return 0;
        end = field.offset + field.size();
        total += field.size();
    }
    return total;
}
static_assert(sizeof session.exitinfo == 476 && sizeof session.ext_exitinfo == 1017);
static_assert(covered(base_fields, 476) == 476 - 128 - 6);       // gaps at 42 and 393
static_assert(covered(extended_fields, 1017) == 1017 - 83 - 100);  // gaps at 623 and 917

template <size_t N>
void unpack(const binary_field (&fields)[N], const uint8_t* record) {
    for (const auto& field : fields) {
        const uint8_t* at = record + field.offset;
        for (size_t i = 0; i < field.count; ++i, at += field.entry_size()) {
            switch (field.type) {
            case field_type::byte: static_cast<uint8_t*>(field.where)[i] = at[0]; break;
            case field_type::u16: static_cast<uint16_t*>(field.where)[i] = get_u16(at, 0); break;
            case field_type::s16: static_cast<int16_t*>(field.where)[i] = static_cast<int16_t>(get_u16(at, 0)); break;
            case field_type::s32: static_cast<int32_t*>(field.where)[i] = static_cast<int32_t>(get_u32(at, 0)); break;
            case field_type::string:
                pasc2c(static_cast<char*>(field.where) + i * field.entry_size(), reinterpret_cast<const char*>(at),
                       field.capacity);
                break;
            case field_type::bytes: static_cast<uint8_t*>(field.where)[i] = at[0]; break;
            case field_type::speed16: {
                auto& speed = static_cast<uint32_t*>(field.where)[i];
                if (get_u16(at, 0) != (speed & 0xFFFF)) speed = get_u16(at, 0);
                break;
            }
            }
        }
    }
}

template <size_t N>
void pack(const binary_field (&fields)[N], uint8_t* record) {
    for (const auto& field : fields) {
        if (field.read_only) continue;
        uint8_t* at = record + field.offset;
        for (size_t i = 0; i < field.count; ++i, at += field.entry_size()) {
            switch (field.type) {
            case field_type::byte: at[0] = static_cast<const uint8_t*>(field.where)[i]; break;
            case field_type::u16: put_u16(at, 0, static_cast<const uint16_t*>(field.where)[i]); break;
            case field_type::s16: put_u16(at, 0, static_cast<uint16_t>(static_cast<const int16_t*>(field.where)[i])); break;
            case field_type::s32: put_u32(at, 0, static_cast<uint32_t>(static_cast<const int32_t*>(field.where)[i])); break;
            case field_type::string:
                c2pasc(reinterpret_cast<char*>(at), field.capacity,
                       static_cast<const char*>(field.where) + i * field.entry_size());
                break;
            case field_type::bytes: at[0] = static_cast<const uint8_t*>(field.where)[i]; break;
            case field_type::speed16: put_u16(at, 0, static_cast<uint16_t>(static_cast<const uint32_t*>(field.where)[i])); break;
            }
        }
    }
}

// Boards write EXITINFO.BBS and the text file together; one written this
// much before the text file was left by an earlier session.
constexpr int64_t exitinfo_slack_seconds = 10;

// Whether EXITINFO.BBS came with the text file read, not from an earlier
// session (the log says when it is passed over).
bool exitinfo_is_current(const std::string& path) {
    std::optional<int64_t> written = platform::dos::modified_seconds(path);
    const std::optional<int64_t>& text_written = session.drop_file_time;
    if (!written || !text_written || *written + exitinfo_slack_seconds >= *text_written) return true;
    platform::log::line(platform::dos::resolve(path) + " passed over: written " +
                        std::to_string(*text_written - *written) + " s before " + session.drop_file +
                        ", by an earlier session");
    return false;
}

// The minutes left are the smaller of the text file's and the record's: the
// door never gives the caller a minute that one of the board's files did not.
void keep_fewer_minutes(int16_t text_minutes) {
    if (od_control.caller_timelimit <= text_minutes) return;
    platform::log::line("EXITINFO.BBS gives " + std::to_string(od_control.caller_timelimit) + " minutes left, " +
                        session.drop_file + " " + std::to_string(text_minutes) + ": " +
                        std::to_string(text_minutes) + " taken");
    od_control.caller_timelimit = text_minutes;
}

}  // namespace

void read_exitinfo() {
    od_control.od_ra_info = 0;
    od_control.od_extended_info = 0;
    const std::string path = makepath(session.ipath, exitinfo_name);
    platform::dos::binary_file file;
    if (!file.open(path, platform::dos::access::read_only)) return;
    if (file.length() > exitinfo_limit) {
        platform::log::line("EXITINFO.BBS " + platform::dos::resolve(path) + " is larger than " +
                            std::to_string(exitinfo_limit / 1024) + " KB: damaged, not read");
        return;
    }
    if (!exitinfo_is_current(path)) return;
    if ((od_control.od_disable & DIS_BOARD_WRITES) == 0) platform::dos::remove_stale_temporaries(path);
    uint8_t base[sizeof session.exitinfo];
    if (file.read_at(0, base, sizeof base) != sizeof base) return;
    std::memcpy(session.exitinfo, base, sizeof session.exitinfo);
    od_control.od_extended_info = 1;
    od_control.od_info_type = INFO_EXITINFO;
    int16_t text_minutes = od_control.caller_timelimit;
    unpack(base_fields, session.exitinfo);
    keep_fewer_minutes(text_minutes);
    // The attribute bits, not the text file, say what the caller's terminal takes.
    od_control.caller_ansi = (od_control.user_attribute & 8) != 0;
    od_control.od_avatar = (od_control.user_attrib2 & 2) != 0;

    uint8_t extended[sizeof session.ext_exitinfo];
    if (file.read_at(sizeof session.exitinfo, extended, sizeof extended) != sizeof extended) {
        od_control.caller_wantchat = 0;
        return;
    }
    std::memcpy(session.ext_exitinfo, extended, sizeof session.ext_exitinfo);
    od_control.od_ra_info = 1;
    od_control.od_info_type = INFO_RA_EXITINFO;
    unpack(extended_fields, session.ext_exitinfo);
}

// Written over the file as read, every byte after the record kept: never
// created, never shortened. The file is replaced whole (a copy beside it,
// renamed over it), so a full disk or a failed write leaves the old record
// rather than half of the new one.
void write_exitinfo() {
    if (!od_control.od_extended_info) return;
    pack(base_fields, session.exitinfo);
    if (od_control.od_ra_info) pack(extended_fields, session.ext_exitinfo);
    const std::string path = makepath(session.ipath, exitinfo_name);
    platform::dos::binary_file file;
    if (!file.open(path, platform::dos::access::read_only) || file.length() < 0) {
        int error = errno;
        note_write_back(platform::dos::resolve(path), false, error);
        return;
    }
    int64_t length = file.length();
    if (length > exitinfo_limit) {  // grown since the start: not the file the session read
        note_write_back(platform::dos::resolve(path), false, EFBIG);
        return;
    }
    std::string bytes(static_cast<size_t>(length), '\0');
    bytes.resize(file.read_at(0, bytes.data(), bytes.size()));
    file.close();
    size_t record = sizeof session.exitinfo + (od_control.od_ra_info ? sizeof session.ext_exitinfo : 0);
    if (bytes.size() < record) bytes.resize(record);  // shrunk since the start: the record goes back whole
    std::memcpy(bytes.data(), session.exitinfo, sizeof session.exitinfo);
    if (od_control.od_ra_info) std::memcpy(bytes.data() + sizeof session.exitinfo, session.ext_exitinfo, sizeof session.ext_exitinfo);
    bool written = platform::dos::replace_existing(path, bytes);
    int error = errno;
    note_write_back(platform::dos::resolve(path), written, error);
}

}  // namespace runtime::drop
