// DOOR32.SYS, the drop file of today's boards, as one more line table: tried
// after the classic files, read only, and the one file that can name the
// caller's connection (a descriptor), which the platform is offered here.
// drop_files.cpp reads it by this table.
#include <iterator>

#include "drop_format.h"
#include "platform/platform.h"

using namespace runtime;

namespace runtime::drop {
namespace {

constexpr auto& oc = od_control;

constexpr int16_t comm_local = 0;
// The speed given to a remote session whose file says 0: the caller still gets output.
constexpr uint32_t remote_default_bps = 38400;

// Lines read into these (in the session) and acted on once the whole file is read.
constexpr auto& comm_type = session.door32_comm_type;
constexpr auto& comm_handle = session.door32_comm_handle;
constexpr auto& emulation = session.door32_emulation;

constexpr line_rule door32_lines[] = {
    number_or_0(comm_type),  // 0 local, 1 serial, 2 telnet
    number(comm_handle),     // the caller's descriptor; -1 when there is none
    number(oc.baud),
    name(oc.system_name, 39),  // the board's software
    number(oc.caller_usernum),
    name(oc.user_name, 35),
    name(oc.ra_userhandle, 35),
    number_or_0(oc.user_security),
    number_or_0(oc.caller_timelimit),
    number_or_0(emulation),  // 0 ASCII, 1 ANSI, 2 AVATAR, 3 RIP, 4 Max Graphics
    skipped(),               // the node, held against the command line's (drop_files.cpp)
};

// A remote session keeps a speed, and its connection is offered to the platform.
void after_read() {
    oc.caller_ansi = emulation >= 1 && emulation <= 4;
    oc.od_avatar = emulation == 2;
    if (comm_type == comm_local) {
        oc.baud = 0;
        return;
    }
    if (oc.baud == 0) oc.baud = remote_default_bps;
    platform::take_line(comm_type, comm_handle);
}

}  // namespace

constexpr text_format door32_sys{
    .file_name = "door32.sys",
    .info_type = INFO_DOOR32,
    .lines = door32_lines,
    .written = false,  // boards do not read it back
    .after_read = after_read,
    .node_line = 11,
};

static_assert(std::size(door32_lines) == 11);

}  // namespace runtime::drop
