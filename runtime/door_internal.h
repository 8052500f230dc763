// The runtime's private header: the session state that the runtime's files
// share (one struct, defined in globals.cpp), and the internal functions one
// runtime file offers another, all in namespace runtime so that no name of
// theirs can meet an application's. Applications use door.h only.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "door.h"
#include "platform/dos_file.h"
#include "platform/screen.h"

namespace runtime {

// CONFIG.RA's size on disk, for the C++ side of the runtime.
inline constexpr size_t config_file_size = OD_CONFIG_FILE_SIZE;

namespace drop {
struct text_format;
}  // namespace drop

// One line of a text drop file as it was read: its bytes (line end and any
// CR included) and the line the session would have written for it right
// then (drop_files.cpp).
struct drop_line_record {
    std::string bytes;
    std::string written;
};

// Where the caller's bytes stand in a key sequence (keys.cpp): an ESC, or
// ESC ESC (Alt with Esc, or with a key sequence), ESC [ parameters final
// (CSI), ESC O final (SS3), or the Linux console's ESC [ [ letter; and the
// tick of the escape that began it.
enum class key_sequence : uint8_t { none, escape, alt_escape, csi_start, csi, ss3, console_key };
struct caller_sequence {
    key_sequence state = key_sequence::none;
    uint32_t since = 0;
};

// The key ring's slots. A paste of a few KB into chat, or a fast burst
// at the sysop's keyboard, fits; what does not waits where it came from (the
// line, the keyboard) until there is room, so no key is lost.
constexpr int16_t key_ring_slots = 4096;

// Everything the runtime keeps between calls, at its program-start value.
// A reset is `session = {}`: a field added here is reset with the rest.
// The public contract (od_control, user_record, cfg) stays in door.h.
// The fields the node's facts were last made from (kernel.cpp).
struct facts_source {
    uint16_t node = 0;
    int16_t time_left = 0;
    uint8_t chat = 0;
    uint8_t paged = 0;
    uint8_t keyboard_on = 0;
    char name[sizeof od_control.user_name] = {};
    char location[sizeof od_control.user_location] = {};
};

struct session_state {
    uint8_t inited = 0;
    uint8_t kernal_active = 0;  // a kernel turn is running (or held off)
    uint8_t facts_published = 0;  // the node's facts made at least once this session
    // The platform's turn count when the last full turn began, if that turn
    // found no key and no byte waiting (0 otherwise): a turn that finds the
    // count unchanged asks the backends nothing.
    uint64_t quiet_from = 0;
    uint8_t keys_asked_none = 0;  // this turn's keyboard had no key
    uint8_t line_asked_none = 0;  // this turn's line had no byte (or there is no line)
    facts_source facts_from;
    uint8_t in_chat = 0;
    uint8_t warned = 0;         // the inactivity warning has been shown
    uint8_t help_line = 0;      // the status line shows the help view
    uint32_t last_activity = 0;
    uint32_t last_minute = 0;
    uint32_t last_statup = 0;
    uint8_t last_status = 0;
    // The key ring (keys.cpp): key_ring_slots slots, one fewer keys.
    char input_buffer[key_ring_slots] = {};
    int16_t b_head = 0;
    int16_t b_tail = 0;
    caller_sequence caller_keys;  // the caller's bytes on their way to the ring
    uint8_t sysop_key = 0;      // the last key came from the local keyboard
    uint8_t sysop_color = 0;
    uint8_t chatted = 0;
    uint8_t cur_attrib = 0xFF;  // the caller's colour as last sent
    platform::text_info user_text = {};
    uint8_t screen_buffer[4000] = {};
    char ipath[250] = {};        // where the drop file was found
    char default_path[60] = {};  // where CONFIG.RA is
    uint8_t exitinfo[476] = {};
    uint8_t ext_exitinfo[1017] = {};
    char storestr[15][81] = {};  // drop-file lines kept for the write-back
    int16_t is_sysop = 0;
    int16_t is_cosys = 0;
    // Kernel turns run so far (nested turns that return at once are not counted).
    uint32_t kernel_turns = 0;
    // For the sysop's log: when od_init stamped the timers, the drop file
    // read (its Linux path), and the write-back's outcome file by file.
    uint32_t start_tick = 0;
    std::string drop_file;
    // Said below the no-drop-file message (od_set_missing_hint).
    std::string missing_hint;
    std::string settings_file;  // od_set_ini's, for the default platform
    std::string written_back;
    std::string not_written_back;

    // The user base (user_base.cpp): the files behind user_handle (0) and
    // userxi_handle (1), and the storage user_record points into.
    std::array<platform::dos::binary_file, 2> user_files;
    // Bytes read ahead from each of those files while od_read_user(-1) reads
    // in sequence: where they start and what was there. Dropped by a read by
    // number, any write and the close, so those always go to the file.
    struct read_ahead {
        uint64_t start = 0;
        std::vector<uint8_t> bytes;
    };
    std::array<read_ahead, 2> user_blocks;
    std::unique_ptr<user_rec> user_storage;
    int16_t user_handle = -1;
    int16_t userxi_handle = -1;
    uint8_t user_type = 0;  // 0: with USERSXI.BBS, 1: without
    int16_t num_users = 0;
    int16_t user_number = -1;

    // CONFIG.RA (config.cpp): the storage cfg points into, and whether the
    // latest od_read_config loaded it.
    std::unique_ptr<config> config_storage;
    uint8_t config_loaded = 0;

    // Output buffers, each at its size: od_printf's cut at 254 characters is behaviour.
    char printf_buffer[255] = {};
    char cursor_sequence[40] = {};
    char attrib_sequence[40] = {};
    char repeat_sequence[3] = {};
    char repeat_string[257] = {};
    char clear_line_string[161] = {};
    char made_path[80] = {};  // makepath's result

    // The kernel (kernel.cpp): the formatted time warning, and the directory
    // current when the sysop's shell started.
    char warning_text[80] = {};
    std::string shell_saved_dir;
    // A note for the sysop is over the status line's name (status_note),
    // shown at this tick, until the kernel draws the status line again.
    uint8_t note_up = 0;
    uint32_t note_shown = 0;

    // od_page's reason and rings, od_input_str's position in the line, and
    // chat's current word, its length, the column and the text that wipes a
    // word (chat.cpp).
    char page_reason[78] = {};
    int page_rings = 0;
    uint32_t ring_deadline = 0;
    int input_position = 0;
    char chat_word[71] = {};
    int8_t chat_word_length = 0;
    int8_t chat_column = 0;
    char chat_wipe[139] = {};

    // The text drop file read (drop_files.cpp): its lines, those after the
    // last line its format knows, and that format; DOOR32.SYS's connection
    // and emulation lines (door32_drop_file.cpp).
    std::vector<drop_line_record> drop_lines_read;
    std::string drop_lines_carried;
    const drop::text_format* drop_carried_from = nullptr;
    // The drop file named outright (od_set_drop_file), else empty; the
    // name the text file was found under, which the write-back goes to; when
    // it was last written; and the text of its line naming the node, if any.
    std::string drop_file_named;
    std::string drop_file_name;
    std::optional<int64_t> drop_file_time;
    std::optional<std::string> drop_file_node;
    int16_t door32_comm_type = 0;  // local
    int32_t door32_comm_handle = -1;
    int16_t door32_emulation = 0;
};

extern session_state session;

// Constant texts and tables shared by the output files.
extern const uint8_t ibm2ansii[8];
extern const char ansi_clear[3];
extern const char avatar_clear[2];
extern const char clearit[2];
extern const char ansi_clear_screen[7];  // ESC [2J ESC [H, without terminator
extern const char backstr[4];
extern const uint8_t block[2];

}  // namespace runtime

// Put every piece of runtime state back to its program-start value (tests).
void od_reset_runtime();

namespace runtime {

// Ticks: an interval has passed when stamp + interval is below now, compared
// as signed 32-bit values.
inline bool tick_passed(uint32_t now, uint32_t stamp, int32_t interval) {
    return static_cast<int32_t>(now) > static_cast<int32_t>(stamp + static_cast<uint32_t>(interval));
}

// Bounded copy into a fixed-capacity field: at most N - 1 characters and a terminator.
template <size_t N>
inline void copy_field(char (&dest)[N], const char* src) {
    size_t n = 0;
    if (src != nullptr) {
        while (n < N - 1 && src[n] != '\0') ++n;
        std::memmove(dest, src, n);
    }
    dest[n] = '\0';
}

// The length of a text, looking at no more than `max` characters: a field
// that lost its terminator is read to its capacity and no further.
inline size_t bounded_length(const char* text, size_t max) {
    size_t n = 0;
    while (n < max && text[n] != '\0') ++n;
    return n;
}

// Terminal control sequences (sequences.cpp): start an ANSI parameter list
// (ESC "[" value) while `started` is false, and set it; else append ";" value.
void add_to_sequence(char (&buffer)[40], bool& started, char value);

// Key buffer (keys.cpp).
void add_to_buffer(char key);
int get_char();
// How many more keys the ring takes (asked twice a kernel turn).
inline int ring_room() {
    int held = session.b_head - session.b_tail;
    if (held < 0) held += key_ring_slots;
    return key_ring_slots - 1 - held;
}
// The caller's bytes into the buffer, key sequences told from Escape; and
// the turn's check for an Escape that nothing followed in time.
void add_caller_byte(uint8_t byte, uint32_t now);
void settle_caller_bytes(uint32_t now);
// The tick at which a half-read sequence from the caller settles; false when none is.
bool caller_bytes_settle_at(uint32_t& tick);
// The earliest tick at which a kernel turn has something to do without
// input (the status line, the minute, inactivity, a note's end, an Escape
// to settle): a door waiting for a key sleeps until then.
uint32_t next_due();

// Status line (status_line.cpp).
void store_cursor();
void restore_cursor();
void status_create();
void status_refresh();
void status_help();
void status_note(const char* text);

// Chat (chat.cpp), run by the kernel's chat key.
void chat();

// String and path helpers (strings.cpp).
char* makepath(const char* directory, const char* filename);
char* c2pasc(char* dest, uint8_t max_length, const char* source);
char* pasc2c(char* dest, const char* source, uint8_t max_length);
char* first_word(const char* full_name, char* dest);
const char* other_words(const char* full_name);
void toname(char* name);

// Drop files (drop_files.cpp and friends). Read chooses the directory,
// searches, reads the text file and EXITINFO.BBS, and may end the process
// with a start-up message. Write is the write-back of session end.
void read_drop_files();
void write_drop_files();
// The outcome of writing one drop file back, for the log's last line:
// `path` written, or not for the system's reason `error` (an errno value).
void note_write_back(const std::string& path, bool written, int error);

// Start-up failure: the message to the sysop's side, a blank line, exit code 0.
[[noreturn]] void startup_failure(const char* message);

}  // namespace runtime
