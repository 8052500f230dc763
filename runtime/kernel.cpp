// The kernel: one turn of housekeeping per output call and key poll. A turn
// watches the carrier, inactivity and the caller's time, acts on the sysop's
// keys (chat, shell, hang-up, time and flag changes), keeps the status line
// current and moves the caller's characters into the key ring (keys.cpp).
// A turn never waits: the sleeping between turns is od_get_key's.
#include <cstdio>
#include <string>

#include "door_internal.h"
#include "platform/platform.h"

using namespace runtime;

namespace {

constexpr int32_t inactivity_warning_ticks = 90;  // five seconds before the limit
constexpr int32_t minute_ticks = 1092;
constexpr int32_t status_refresh_ticks = 100;
constexpr int16_t most_minutes = 1440;
constexpr int max_hot_keys = 16;
constexpr uint8_t escape = 27;
// The caller's bytes taken in one turn at most: a flood cannot hold off the
// rest of the turn (the sysop's keys, the time limit, a hang-up signal); what
// is left waits in the line for the next turn.
constexpr int caller_bytes_per_turn = 4096;
constexpr int32_t note_ticks = 91;  // a note for the sysop stays five seconds
// What the sysop reads on the status line for a shell key without a shell,
// and at the top of the screen when the shell starts.
constexpr char no_shell_note[] = "No shell: set COMSPEC, e.g. COMSPEC=/bin/sh";
constexpr char shell_note[] = "Type exit to return to the door.\r\n";

enum class after_key { normal, refresh_now };

uint32_t now() { return platform::ticks().ticks(); }

// The inactivity limit in ticks, formed as a signed 16-bit product: 200
// seconds give 3600 ticks; above 1820 seconds it wraps (not supported).
int16_t inactivity_limit() { return static_cast<int16_t>(od_control.od_inactivity * 18); }

uint8_t toggled(uint8_t flag) { return flag == 0 ? 1 : 0; }

// The sysop's shell: texts and callbacks around it, the whole screen and
// the current directory saved and restored, typed-ahead keys discarded.
// Without a shell named the sysop is told so on the status line, and the
// caller is not asked to wait for nothing.
void dos_shell() {
    auto& sys = platform::sys();
    const char* comspec = sys.get_env("COMSPEC");
    if (comspec == nullptr || comspec[0] == '\0') {
        status_note(no_shell_note);
        session.note_up = 1;
        session.note_shown = now();
        return;
    }
    if (od_control.od_cbefore_shell != nullptr) od_control.od_cbefore_shell();
    if (od_control.od_before_shell != nullptr) od_disp_str(od_control.od_before_shell);

    auto& console = platform::console();
    store_cursor();
    console.window(1, 1, 80, 25);
    console.gettext(1, 1, 80, 25, session.screen_buffer);
    console.textattr(0x07);
    console.clrscr();
    console.cputs(shell_note);

    // Linux has no drives: the one current directory is saved.
    auto& shell_saved_dir = session.shell_saved_dir;
    shell_saved_dir = sys.current_dir();
    // No turn runs while the shell does: the caller gets the notice now,
    // not when the sysop comes back.
    platform::flush_all();
    sys.run_shell(comspec);

    console.puttext(1, 1, 80, 25, session.screen_buffer);
    restore_cursor();
    od_clear_keybuffer();
    if (od_control.od_after_shell != nullptr) od_disp_str(od_control.od_after_shell);
    if (!shell_saved_dir.empty()) sys.change_dir(shell_saved_dir);
    if (od_control.od_cafter_shell != nullptr) od_control.od_cafter_shell();
}

// Start chat, or end the chat that is running. Chat runs inside this turn
// with the guard lifted, so the turns of its own key polls run in full.
void chat_key() {
    if (session.in_chat) {
        session.in_chat = 0;
        return;
    }
    session.kernal_active = 0;
    session.in_chat = 1;
    chat();
    session.kernal_active = 1;
}

bool is_hot_key(uint16_t key) {
    int count = od_control.od_num_keys;
    if (count > max_hot_keys) count = max_hot_keys;
    for (int i = 0; i < count; ++i)
        if (static_cast<uint16_t>(od_control.od_hot_key[i]) == key) return true;
    return false;
}

// One key from the local keyboard, tried against the sysop's commands in
// order; a command key whose condition fails goes on like any other key.
after_key dispatch(uint16_t key) {
    auto& c = od_control;
    if (key == c.key_hangup) od_exit(2, TRUE);
    if (key == c.key_drop2bbs) od_exit(5, FALSE);
    if (key == c.key_dosshell) {
        dos_shell();
        return after_key::normal;
    }
    if (key == c.key_chat) {
        chat_key();
        return after_key::normal;
    }
    if (key == c.key_sysopnext) {
        c.ra_sysop_next = toggled(c.ra_sysop_next);
        return after_key::refresh_now;
    }
    if ((key & 0xFF) == escape && session.in_chat) {
        session.in_chat = 0;
        return after_key::normal;
    }
    if (key == c.key_lockout) {
        c.user_security = 0;
        od_exit(2, TRUE);
    }
    if (key == c.key_help && c.od_status_on) {
        c.od_status_on = 0;
        session.help_line = 1;
        status_help();
        return after_key::normal;
    }
    if (key == c.key_nohelp && session.help_line) {
        c.od_status_on = 1;
        session.help_line = 0;
        return after_key::normal;
    }
    if (key == c.key_keyboardoff) {
        c.od_user_keyboard_on = toggled(c.od_user_keyboard_on);
        return after_key::refresh_now;
    }
    if (key == c.key_moretime && c.caller_timelimit < most_minutes) {
        ++c.caller_timelimit;
        return after_key::refresh_now;
    }
    if (key == c.key_lesstime && c.caller_timelimit > 0) {
        --c.caller_timelimit;
        return after_key::refresh_now;
    }
    if (is_hot_key(key)) {
        c.od_last_hot = static_cast<int16_t>(key);
        return after_key::normal;
    }
    add_to_buffer(static_cast<char>(key & 0xFF));
    session.sysop_key = 1;
    return after_key::normal;
}

// A local session has no carrier to lose, but the board may still end the
// door (it hangs up on the sysop's terminal, or stops the node): that ends
// the session as a carrier loss would, drop file written back.
void check_carrier() {
    if (od_control.baud == 0) {
        if (platform::sys().hangup_requested()) od_exit(1, FALSE);
        return;
    }
    if (od_control.od_disable & DIS_CARRIERDETECT) return;
    if (!platform::line().status(od_control.port).carrier) od_exit(1, FALSE);
}

void check_inactivity(uint32_t t) {
    int32_t limit = inactivity_limit();
    if (tick_passed(t, session.last_activity, limit)) {
        od_disp_str("User sleeping at keyboard, inactivity timeout...\n\r\n\r");
        od_exit(4, TRUE);
    }
    if (tick_passed(t, session.last_activity, limit - inactivity_warning_ticks)) {
        if (!session.warned) od_disp_str("Inactivity timeout in 5 seconds...\n\r\n\r");
        session.warned = 1;
    } else {
        session.warned = 0;
    }
}

// At most one minute a turn, however long since the last one.
void charge_minute(uint32_t t) {
    if (!tick_passed(t, session.last_minute, minute_ticks)) return;
    session.last_minute = t;
    --od_control.caller_timelimit;
    if (od_control.caller_timelimit <= 3 && !(od_control.od_disable & DIS_TIMEOUT)) {
        auto& warning_text = session.warning_text;
        std::snprintf(warning_text, sizeof warning_text, "Warning, only %d minute(s) remaining today...\n\r\n\r",
                      od_control.caller_timelimit);
        od_disp_str(warning_text);
    }
}

// A key's work (chat, the shell) may take minutes: `t`, the turn's time,
// is read again after it. While the ring is full the key waits in the
// keyboard, which holds the sysop's burst, until the program reads a key.
after_key local_key(uint32_t& t) {
    auto& keys = platform::keys();
    if (ring_room() == 0) return after_key::normal;
    if (!keys.key_waiting()) {
        session.keys_asked_none = 1;
        return after_key::normal;
    }
    uint16_t key = keys.read_key();
    session.last_activity = t;
    after_key after = dispatch(key);
    t = now();
    return after;
}

void refresh_status() {
    session.last_statup = now();
    if (od_control.od_status_on) status_refresh();
}

// A note's time is up: what it covered is drawn again.
void expire_note(uint32_t t) {
    if (!session.note_up || !tick_passed(t, session.note_shown, note_ticks)) return;
    session.note_up = 0;
    if (od_control.od_status_on)
        status_create();
    else if (session.help_line)
        status_help();
}

void keep_status(after_key after, uint32_t t) {
    expire_note(t);
    if (after == after_key::refresh_now) {
        refresh_status();
        return;
    }
    if (session.last_status != od_control.od_status_on) status_create();
    session.last_status = od_control.od_status_on;
    if (tick_passed(t, session.last_statup, status_refresh_ticks)) refresh_status();
}

// What the driver holds, as far as the ring has room and the turn's share
// allows: a byte adds one key at most, and the turn's settling one more, so
// reading stops with room for two and the rest waits in the driver rather
// than being lost. With the caller's keyboard off it is read and counted as
// activity, but dropped.
void drain_line(uint32_t t) {
    if (od_control.baud == 0) {
        session.line_asked_none = 1;
        return;
    }
    auto& line = platform::line();
    for (int taken = 0; taken < caller_bytes_per_turn && (!od_control.od_user_keyboard_on || ring_room() >= 2);
         ++taken) {
        if (!line.status(od_control.port).data_ready) {
            session.line_asked_none = 1;
            break;
        }
        session.last_activity = t;
        auto byte = line.receive(od_control.port);
        if (od_control.od_user_keyboard_on) add_caller_byte(static_cast<uint8_t>(byte), session.last_activity);
        session.sysop_key = 0;
    }
    settle_caller_bytes(t);
}

// What a watcher of the node (the monitor) is told besides the screen,
// made again only when what it is made from has changed since the last
// turn: the raw fields are compared, which costs a turn next to nothing.
void publish_facts() {
    auto& seen = session.facts_from;
    bool same = session.facts_published && seen.node == od_control.od_rbbs_node &&
                seen.time_left == od_control.caller_timelimit && seen.chat == session.in_chat &&
                seen.paged == od_control.caller_wantchat && seen.keyboard_on == od_control.od_user_keyboard_on &&
                std::memcmp(seen.name, od_control.user_name, sizeof seen.name) == 0 &&
                std::memcmp(seen.location, od_control.user_location, sizeof seen.location) == 0;
    if (same) return;
    session.facts_published = 1;
    seen.node = od_control.od_rbbs_node;
    seen.time_left = od_control.caller_timelimit;
    seen.chat = session.in_chat;
    seen.paged = od_control.caller_wantchat;
    seen.keyboard_on = od_control.od_user_keyboard_on;
    std::memcpy(seen.name, od_control.user_name, sizeof seen.name);
    std::memcpy(seen.location, od_control.user_location, sizeof seen.location);

    platform::session_facts f;
    f.node = od_control.od_rbbs_node;
    copy_field(f.caller, od_control.user_name);
    copy_field(f.location, od_control.user_location);
    f.time_left = od_control.caller_timelimit;
    f.chat = session.in_chat != 0;
    f.paged = od_control.caller_wantchat != 0;
    f.keyboard_off = od_control.od_user_keyboard_on == 0;
    platform::set_facts(f);
}

void check_time_limit() {
    if (od_control.caller_timelimit > 0 || (od_control.od_disable & DIS_TIMEOUT)) return;
    od_disp_str("Sorry, you have used up your time for today...\n\r\n\r");
    od_exit(3, FALSE);
}

// The first tick at which `interval` has passed since `stamp`.
uint32_t due_after(uint32_t stamp, int32_t interval) { return stamp + static_cast<uint32_t>(interval) + 1; }

void earliest(uint32_t& due, uint32_t candidate, uint32_t t) {
    if (static_cast<int32_t>(candidate - t) < static_cast<int32_t>(due - t)) due = candidate;
}

}  // namespace

// What the turns check by the clock, in the order they check it. The time
// limit ends only with a charged minute or a sysop's key, and each wakes a
// turn of its own. Between them a waiting door has nothing to do.
uint32_t runtime::next_due() {
    uint32_t t = now();
    uint32_t due = due_after(session.last_minute, minute_ticks);
    int32_t limit = inactivity_limit();
    earliest(due, due_after(session.last_activity, limit), t);
    if (!session.warned) earliest(due, due_after(session.last_activity, limit - inactivity_warning_ticks), t);
    if (session.note_up) earliest(due, due_after(session.note_shown, note_ticks), t);
    if (od_control.od_status_on) earliest(due, due_after(session.last_statup, status_refresh_ticks), t);
    uint32_t settle = 0;
    if (caller_bytes_settle_at(settle)) earliest(due, settle, t);
    return due;
}

namespace {

// A quiet turn: the platform keeps the turn count, it has not moved since
// the last full turn began, and that turn found no key and no byte
// waiting. The line, the keyboards and the backends' upkeep would answer
// as they did then (the tick has not moved either), so only the session's
// own clocks and facts are looked at; a screen makes hundreds of turns.
void quiet_turn(uint32_t t) {
    check_inactivity(t);
    charge_minute(t);
    keep_status(after_key::normal, t);
    settle_caller_bytes(t);
    check_time_limit();
    publish_facts();
}

}  // namespace

// One turn. Every runtime caller has started the session already; a turn
// asked for before that starts it, so the timers run from a real stamp.
void od_kernal() {
    if (!session.inited) od_init();
    if (session.kernal_active) return;
    session.kernal_active = 1;
    ++session.kernel_turns;
    // The clock read once for the turn (and again after a key's work).
    uint32_t t = now();
    uint64_t count = platform::turn_count();
    if (session.quiet_from == count && session.quiet_from != 0 && platform::installed().quiet_turns) {
        quiet_turn(t);
        session.kernal_active = 0;
        return;
    }
    session.quiet_from = 0;
    session.keys_asked_none = 0;
    session.line_asked_none = 0;
    check_carrier();
    check_inactivity(t);
    charge_minute(t);
    after_key after = local_key(t);
    keep_status(after, t);
    drain_line(t);
    check_time_limit();
    publish_facts();
    platform::turn(t);
    if (after == after_key::normal && session.keys_asked_none && session.line_asked_none) session.quiet_from = count;
    session.kernal_active = 0;
}
