// The runtime's private header: the session globals that several runtime
// files share (defined in globals.cpp), and the internal functions one
// runtime file offers another. Applications use door.h only.
#pragma once

#include <cstdint>
#include <cstring>

#include "door.h"
#include "platform/screen.h"

// Session globals, all at their program-start values until od_init.
extern uint8_t inited;
extern uint8_t kernal_active;
extern uint8_t in_chat;
extern uint8_t warned;
extern uint8_t help_line;
extern uint32_t last_activity;
extern uint32_t last_minute;
extern uint32_t last_statup;
extern uint8_t last_status;
extern char input_buffer[64];
extern int16_t b_head;
extern int16_t b_tail;
extern uint8_t sysop_key;
extern uint8_t sysop_color;
extern uint8_t chatted;
extern uint8_t yet;
extern uint8_t cur_attrib;
extern const uint8_t ibm2ansii[8];
extern const char ansi_clear[3];
extern const char avatar_clear[2];
extern const char clearit[2];
extern const char backstr[4];
extern const uint8_t block[2];
extern platform::text_info user_text;
extern uint8_t screen_buffer[4000];
extern char ipath[250];
extern char default_path[60];
extern uint8_t exitinfo[476];
extern uint8_t ext_exitinfo[1017];
extern char storestr[15][81];
extern int16_t is_sysop;
extern int16_t is_cosys;

// Kernel turns run so far (nested turns that return at once are not counted); for tests.
extern uint32_t kernel_turns;

// User base state (user_base.cpp).
extern int16_t user_handle;
extern int16_t userxi_handle;
extern uint8_t user_type;
extern int16_t num_users;
extern int16_t user_number;

// Whether the latest od_read_config loaded CONFIG.RA (config.cpp).
extern uint8_t config_loaded;

// Put every piece of runtime state back to its program-start value (tests).
void od_reset_runtime();
// Per-file parts of that reset, for state kept inside one file.
void reset_user_base();
void reset_config();
void reset_chat();
void reset_output();
void reset_kernel();
void reset_drop_files();
void reset_keys();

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
// (ESC "[" value) while `yet` is clear, else append ";" value.
void add_to_sequence(char (&buffer)[40], char value);

// Key buffer (keys.cpp).
void add_to_buffer(char key);
int get_char();
// The caller's bytes into the buffer, key sequences told from Escape; and
// the turn's check for an Escape that nothing followed in time.
void add_caller_byte(uint8_t byte, uint32_t now);
void settle_caller_bytes(uint32_t now);

// Status line (status_line.cpp).
void store_cursor();
void restore_cursor();
void status_create();
void status_refresh();
void status_help();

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

// Start-up failure: the message to the sysop's side, a blank line, exit code 0.
[[noreturn]] void startup_failure(const char* message);
