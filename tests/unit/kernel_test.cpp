// The kernel turn on fakes: carrier, inactivity, the minute charge and time
// limit, the order of the session ends, the sysop keys, the status timers,
// and that neither a turn nor a waiting od_get_key spins.
// The sysop's DOS shell is tested in kernel_shell_test.cpp.
#include <cctype>
#include <cstring>
#include <optional>
#include <string>

#include "support/door_fixture.h"

namespace {

const std::string sleeping = "User sleeping at keyboard, inactivity timeout...\n\r\n\r";
const std::string inactivity_warning = "Inactivity timeout in 5 seconds...\n\r\n\r";
const std::string time_up = "Sorry, you have used up your time for today...\n\r\n\r";

std::string minutes_warning(int minutes) {
    return "Warning, only " + std::to_string(minutes) + " minute(s) remaining today...\n\r\n\r";
}

int occurrences(const std::string& haystack, const std::string& needle) {
    int n = 0;
    for (auto at = haystack.find(needle); at != std::string::npos; at = haystack.find(needle, at + 1)) ++n;
    return n;
}

// A parameterised case's name as a test name: its `name` with blanks and
// other punctuation turned into underscores.
struct case_name {
    template <typename T>
    std::string operator()(const ::testing::TestParamInfo<T>& info) const {
        std::string out = info.param.name;
        for (char& ch : out)
            if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
        return out;
    }
};

// A session at the kernel's door: remote at 2400 baud unless asked otherwise,
// with the clock, the bytes sent and the turn count noted at its start.
class kernel_fixture : public door_fixture {
protected:
    void begin(uint16_t baud = 2400) {
        start_session(baud, 0);
        od_control.caller_timelimit = 60;
        start = clock.now;
        sent_before = line.sent.size();
    }
    std::optional<int> turn() {
        return run([] { od_kernal(); });
    }
    std::optional<int> turn_at(uint32_t tick) {
        clock.now = tick;
        return turn();
    }
    // What went to the caller since the session started.
    std::string sent() const { return line.sent.substr(sent_before); }
    // The driver calls of session end: the tail of the log.
    std::vector<std::string> last_calls(size_t n) const {
        auto calls = line.calls();
        return {calls.end() - static_cast<long>(std::min(n, calls.size())), calls.end()};
    }
    // Keys waiting in the ring, as bytes.
    std::string ring() const { return queued_keys(); }
    // The time left as the status line shows it (row 25, column 24).
    std::string minutes_shown() const {
        std::string field = row(25).substr(23, 12);
        return field.substr(0, field.find(" mins"));
    }

    uint32_t start = 0;
    size_t sent_before = 0;
};

using strings = std::vector<std::string>;

// ---- carrier

class kernel_carrier : public kernel_fixture {};

TEST_F(kernel_carrier, loss_ends_with_errorlevel_1_without_message_or_hang_up) {
    begin();
    line.carrier = false;
    EXPECT_EQ(turn(), 1);
    EXPECT_EQ(sent(), "");
    EXPECT_EQ(last_calls(2), (strings{"speed 0 A3 2400", "release 0"}));
}

TEST_F(kernel_carrier, not_checked_when_carrier_detect_is_disabled) {
    begin();
    od_control.od_disable |= DIS_CARRIERDETECT;
    line.carrier = false;
    int before = line.status_calls;
    EXPECT_EQ(turn(), std::nullopt);
    EXPECT_EQ(line.status_calls - before, 1);  // only the look for the caller's input
}

TEST_F(kernel_carrier, quiet_remote_turn_asks_status_twice_and_nothing_else) {
    begin();
    int before = line.total_calls;
    int status_before = line.status_calls;
    EXPECT_EQ(turn(), std::nullopt);
    EXPECT_EQ(line.total_calls - before, 2);
    EXPECT_EQ(line.status_calls - status_before, 2);
}

// A local session has no carrier, but the board's hang-up (SIGHUP/SIGTERM on
// Linux) ends it as a carrier loss would: errorlevel 1, no message, no line call.
TEST_F(kernel_carrier, local_session_ends_when_the_board_hangs_up) {
    begin(0);
    EXPECT_EQ(turn(), std::nullopt);
    host.hangup = true;
    EXPECT_EQ(turn(), 1);
    EXPECT_EQ(sent(), "");
    EXPECT_EQ(line.total_calls, 0);
}

TEST_F(kernel_carrier, local_session_makes_no_line_call) {
    begin(0);
    keys.type("ab");
    keys.press(KEY_UP);
    keys.press(KEY_ALT_K);
    for (uint32_t t = start; t < start + 3000; t += 500) ASSERT_EQ(turn_at(t), std::nullopt);
    keys.press(KEY_ALT_H);
    EXPECT_EQ(turn(), 2);
    EXPECT_EQ(line.total_calls, 0);
    EXPECT_EQ(ring(), "ab");
}

// ---- inactivity

struct inactivity_case {
    const char* name;
    int16_t seconds;
    uint32_t idle_ticks;
    bool ends;
};

class kernel_inactivity : public kernel_fixture, public ::testing::WithParamInterface<inactivity_case> {};

TEST_P(kernel_inactivity, ends_once_the_limit_is_passed) {
    auto c = GetParam();
    begin();
    od_control.od_inactivity = c.seconds;
    od_control.caller_timelimit = 1000;
    auto result = turn_at(start + c.idle_ticks);
    if (c.ends) {
        EXPECT_EQ(result, 4);
        EXPECT_EQ(sent().substr(sent().size() - sleeping.size()), sleeping);
        EXPECT_EQ(last_calls(2), (strings{"dtr 0", "release 0"}));
    } else {
        EXPECT_EQ(result, std::nullopt);
        EXPECT_EQ(occurrences(sent(), sleeping), 0);
    }
}

// L is seconds times 18: 200 seconds give 3600 ticks; 0 seconds end at the
// first turn after the tick count has moved on.
INSTANTIATE_TEST_SUITE_P(limits, kernel_inactivity,
                         ::testing::Values(inactivity_case{"200s_idle_3600", 200, 3600, false},
                                           inactivity_case{"200s_idle_3601", 200, 3601, true},
                                           inactivity_case{"0s_idle_0", 0, 0, false},
                                           inactivity_case{"0s_idle_1", 0, 1, true},
                                           inactivity_case{"10s_idle_180", 10, 180, false},
                                           inactivity_case{"10s_idle_181", 10, 181, true},
                                           inactivity_case{"1820s_idle_32760", 1820, 32760, false},
                                           inactivity_case{"1820s_idle_32761", 1820, 32761, true}),
                         case_name());

class kernel_idle : public kernel_fixture {};

TEST_F(kernel_idle, warns_once_after_3510_ticks_then_ends_after_3600) {
    begin();
    EXPECT_EQ(turn_at(start + 3510), std::nullopt);
    EXPECT_EQ(sent(), "");
    EXPECT_EQ(turn_at(start + 3511), std::nullopt);
    EXPECT_EQ(sent(), inactivity_warning);
    EXPECT_EQ(turn_at(start + 3550), std::nullopt);
    EXPECT_EQ(turn_at(start + 3600), std::nullopt);
    EXPECT_EQ(sent(), inactivity_warning);

    od_control.od_clear_on_exit = 0;
    EXPECT_EQ(turn_at(start + 3601), 4);
    EXPECT_EQ(sent(), inactivity_warning + sleeping);
    // Both sides see the messages.
    EXPECT_EQ(row(1).substr(0, 34), "Inactivity timeout in 5 seconds...");
    EXPECT_EQ(row(3).substr(0, 48), "User sleeping at keyboard, inactivity timeout...");
}

TEST_F(kernel_idle, a_key_from_either_side_rearms_the_warning) {
    begin();
    turn_at(start + 3511);
    ASSERT_EQ(occurrences(sent(), inactivity_warning), 1);

    // A character from the caller: the idle time counts from its turn, and
    // the next turn clears the warning, so it is shown again.
    line.feed("k");
    turn_at(start + 3520);
    EXPECT_EQ(occurrences(sent(), inactivity_warning), 1);
    turn_at(start + 3521);
    EXPECT_EQ(turn_at(start + 3520 + 3510), std::nullopt);
    EXPECT_EQ(occurrences(sent(), inactivity_warning), 1);
    EXPECT_EQ(turn_at(start + 3520 + 3511), std::nullopt);
    EXPECT_EQ(occurrences(sent(), inactivity_warning), 2);

    // A key at the local keyboard does the same.
    uint32_t pressed = start + 3520 + 3515;
    keys.type("s");
    turn_at(pressed);
    turn_at(pressed + 1);
    EXPECT_EQ(turn_at(pressed + 3510), std::nullopt);
    EXPECT_EQ(occurrences(sent(), inactivity_warning), 2);
    EXPECT_EQ(turn_at(pressed + 3511), std::nullopt);
    EXPECT_EQ(occurrences(sent(), inactivity_warning), 3);
    EXPECT_EQ(turn_at(pressed + 3601), 4);
}

// ---- the caller's time

class kernel_time : public kernel_fixture {
protected:
    void begin_with(int16_t minutes) {
        begin();
        od_control.od_inactivity = 1820;  // out of the way: 32760 ticks
        od_control.caller_timelimit = minutes;
    }
};

TEST_F(kernel_time, warns_at_3_2_1_and_0_and_ends_at_0_in_the_same_turn) {
    begin_with(5);
    uint32_t t = start;
    ASSERT_EQ(turn_at(t += 1093), std::nullopt);
    EXPECT_EQ(od_control.caller_timelimit, 4);
    EXPECT_EQ(sent(), "");
    for (int left = 3; left >= 1; --left) ASSERT_EQ(turn_at(t += 1093), std::nullopt);
    EXPECT_EQ(sent(), minutes_warning(3) + minutes_warning(2) + minutes_warning(1));
    EXPECT_EQ(turn_at(t += 1093), 3);
    EXPECT_EQ(sent(), minutes_warning(3) + minutes_warning(2) + minutes_warning(1) + minutes_warning(0) + time_up);
    EXPECT_EQ(last_calls(2), (strings{"speed 0 A3 2400", "release 0"}));  // no hang-up
}

TEST_F(kernel_time, a_minute_is_charged_after_more_than_1092_ticks) {
    begin_with(30);
    turn_at(start + 1092);
    EXPECT_EQ(od_control.caller_timelimit, 30);
    turn_at(start + 1093);
    EXPECT_EQ(od_control.caller_timelimit, 29);
    turn_at(start + 1093 + 1092);  // the next minute counts from the charge
    EXPECT_EQ(od_control.caller_timelimit, 29);
    turn_at(start + 1093 + 1093);
    EXPECT_EQ(od_control.caller_timelimit, 28);
}

TEST_F(kernel_time, one_minute_per_turn_however_long_the_gap) {
    begin_with(30);
    uint32_t late = start + 1092 * 10;
    turn_at(late);
    EXPECT_EQ(od_control.caller_timelimit, 29);
    turn_at(late + 1092);  // from now, not from the old stamp
    EXPECT_EQ(od_control.caller_timelimit, 29);
    turn_at(late + 1093);
    EXPECT_EQ(od_control.caller_timelimit, 28);
}

TEST_F(kernel_time, disable_value_4_lets_the_time_run_below_zero_silently) {
    begin_with(1);
    od_control.od_disable |= DIS_TIMEOUT;
    uint32_t t = start;
    for (int i = 0; i < 4; ++i) ASSERT_EQ(turn_at(t += 1093), std::nullopt);
    EXPECT_EQ(od_control.caller_timelimit, -3);
    EXPECT_EQ(sent(), "");
}

TEST_F(kernel_time, a_session_starting_without_time_ends_at_its_first_turn) {
    begin_with(0);
    EXPECT_EQ(turn(), 3);
    EXPECT_EQ(sent(), time_up);
}

TEST_F(kernel_time, down_arrow_to_zero_ends_without_a_warning) {
    begin_with(1);
    keys.press(KEY_DOWN);
    EXPECT_EQ(turn(), 3);
    EXPECT_EQ(sent(), time_up);
    EXPECT_EQ(od_control.caller_timelimit, 0);
}

TEST_F(kernel_time, arrows_change_the_time_and_refresh_at_once) {
    begin_with(10);
    turn();  // the first turn draws the status line whole
    keys.press(KEY_UP);
    turn_at(start + 10);
    EXPECT_EQ(od_control.caller_timelimit, 11);
    EXPECT_EQ(minutes_shown(), "11");
    keys.press(KEY_DOWN);
    keys.press(KEY_DOWN);
    turn_at(start + 20);
    EXPECT_EQ(minutes_shown(), "10");
    turn_at(start + 30);
    EXPECT_EQ(od_control.caller_timelimit, 9);
    EXPECT_EQ(minutes_shown(), "9");
    EXPECT_EQ(ring(), "");
    // The periodic refresh counts from the last one.
    od_control.caller_timelimit = 42;
    turn_at(start + 30 + 100);
    EXPECT_EQ(minutes_shown(), "9");
    turn_at(start + 30 + 101);
    EXPECT_EQ(minutes_shown(), "42");
}

struct arrow_case {
    const char* name;
    uint16_t key;
    int16_t minutes;
};

class kernel_arrow_limits : public kernel_time, public ::testing::WithParamInterface<arrow_case> {};

TEST_P(kernel_arrow_limits, fall_through_as_character_0) {
    auto c = GetParam();
    begin_with(c.minutes);
    od_control.od_disable |= DIS_TIMEOUT;  // so that 0 minutes does not end the session
    turn();
    od_control.ra_sysop_next = 1;  // shown by the next refresh
    keys.press(c.key);
    EXPECT_EQ(turn_at(start + 10), std::nullopt);
    EXPECT_EQ(od_control.caller_timelimit, c.minutes);
    EXPECT_EQ(ring(), std::string(1, '\0'));
    EXPECT_TRUE(last_key_from_sysop());
    EXPECT_EQ(row(25).substr(34, 4), "    ") << "no immediate refresh";
    turn_at(start + 101);
    EXPECT_EQ(row(25).substr(34, 4), "[SN]");
}

INSTANTIATE_TEST_SUITE_P(ends, kernel_arrow_limits,
                         ::testing::Values(arrow_case{"up_at_1440", KEY_UP, 1440}, arrow_case{"down_at_0", KEY_DOWN, 0},
                                           arrow_case{"down_below_0", KEY_DOWN, -5}),
                         case_name());

// ---- which end wins when several are due in one turn

struct order_case {
    const char* name;
    bool carrier;
    uint32_t idle;
    int16_t minutes;
    uint16_t key;  // 0: none
    int expected;
};

class kernel_order : public kernel_fixture, public ::testing::WithParamInterface<order_case> {};

TEST_P(kernel_order, ends_in_the_order_of_the_turn) {
    auto c = GetParam();
    begin();
    line.carrier = c.carrier;
    od_control.caller_timelimit = c.minutes;
    if (c.key != 0) keys.press(c.key);
    EXPECT_EQ(turn_at(start + c.idle), c.expected);
}

INSTANTIATE_TEST_SUITE_P(turn, kernel_order,
                         ::testing::Values(order_case{"carrier before inactivity", false, 4000, 0, 0, 1},
                                           order_case{"inactivity before time", true, 4000, 0, 0, 4},
                                           order_case{"inactivity before a sysop key", true, 4000, 10, KEY_ALT_D, 4},
                                           order_case{"sysop key before time", true, 0, 0, KEY_ALT_D, 5},
                                           order_case{"hang-up before time", true, 0, 0, KEY_ALT_H, 2}),
                         case_name());

// ---- sysop keys

class kernel_keys : public kernel_fixture {
protected:
    std::optional<int> press(uint16_t key) {
        keys.press(key);
        return turn();
    }
};

struct ending_key_case {
    const char* name;
    uint16_t key;
    int errorlevel;
    bool hang_up;
};

class kernel_ending_keys : public kernel_keys, public ::testing::WithParamInterface<ending_key_case> {};

TEST_P(kernel_ending_keys, end_the_session_without_a_message) {
    auto c = GetParam();
    begin();
    od_control.user_security = 100;
    EXPECT_EQ(press(c.key), c.errorlevel);
    EXPECT_EQ(sent(), "");
    if (c.hang_up)
        EXPECT_EQ(last_calls(2), (strings{"dtr 0", "release 0"}));
    else
        EXPECT_EQ(last_calls(2), (strings{"speed 0 A3 2400", "release 0"}));
    EXPECT_EQ(od_control.user_security, c.key == KEY_ALT_L ? 0 : 100);
}

INSTANTIATE_TEST_SUITE_P(defaults, kernel_ending_keys,
                         ::testing::Values(ending_key_case{"hang_up", KEY_ALT_H, 2, true},
                                           ending_key_case{"drop_to_bbs", KEY_ALT_D, 5, false},
                                           ending_key_case{"lock_out", KEY_ALT_L, 2, true}),
                         case_name());

TEST_F(kernel_keys, codes_are_compared_whole_and_can_be_changed) {
    begin();
    od_control.key_hangup = 0x1F00;    // Alt-S
    od_control.key_drop2bbs = 0x2064;  // 'd' with its scan code
    EXPECT_EQ(press(KEY_ALT_H), std::nullopt);
    EXPECT_EQ(press('d'), std::nullopt);  // the character alone, scan code 0
    EXPECT_EQ(ring(), std::string("\0d", 2));
    EXPECT_EQ(press(0x2064), 5);
    od_reset_runtime();
    begin();
    od_control.key_hangup = 0x1F00;
    EXPECT_EQ(press(0x1F00), 2);
}

TEST_F(kernel_keys, sysop_next_and_keyboard_off_toggle_and_refresh_at_once) {
    begin();
    struct toggle {
        uint16_t key;
        uint8_t* flag;
        uint8_t initial;
    };
    for (auto t : {toggle{KEY_ALT_N, &od_control.ra_sysop_next, 0}, toggle{KEY_ALT_K, &od_control.od_user_keyboard_on, 1}}) {
        *t.flag = t.initial;
        clock.now += 7;
        press(t.key);
        EXPECT_EQ(*t.flag, t.initial ? 0 : 1);
        press(t.key);
        EXPECT_EQ(*t.flag, t.initial);
        *t.flag = 9;  // any non-zero value is on
        press(t.key);
        EXPECT_EQ(*t.flag, 0);
    }
    EXPECT_EQ(ring(), "");
}

TEST_F(kernel_keys, caller_keyboard_off_reads_counts_and_drops_the_callers_bytes) {
    begin();
    press(KEY_ALT_K);
    ASSERT_EQ(od_control.od_user_keyboard_on, 0);
    press('s');  // a local key still arrives
    EXPECT_TRUE(last_key_from_sysop());
    line.feed("abc");
    turn_at(start + 50);
    EXPECT_TRUE(line.input.empty());
    EXPECT_FALSE(last_key_from_sysop());
    EXPECT_EQ(ring(), "s");
    // The dropped bytes were activity: the idle time counts from them.
    turn_at(start + 50 + 3510);
    EXPECT_EQ(occurrences(sent(), inactivity_warning), 0);
    turn_at(start + 50 + 3511);
    EXPECT_EQ(occurrences(sent(), inactivity_warning), 1);
    press(KEY_ALT_K);
    line.feed("d");
    turn();
    EXPECT_EQ(ring(), "sd");
}

// A paste bigger than the ring, or the sysop typing while the ring is full:
// the keys that do not fit wait in the line and the keyboard, and come in,
// in order, as the program reads; nothing is lost.
TEST_F(kernel_keys, keys_beyond_a_full_ring_wait_where_they_are) {
    begin();
    const int slots = runtime::key_ring_slots;
    std::string paste;
    for (int i = 0; i < slots + 500; ++i) paste += static_cast<char>('a' + i % 26);
    paste += "\x1B";  // ending with an Escape, whose settling needs a slot too
    line.feed(paste);
    turn();
    EXPECT_EQ(keys_queued(), slots - 2) << "a slot kept for an Escape's settling";
    EXPECT_EQ(line.input.size(), 503u);
    keys.type("ST");
    turn();
    EXPECT_EQ(keys_queued(), slots - 1) << "the sysop's key took the last slot";
    EXPECT_EQ(keys.keys.size(), 1u) << "the next waits in the keyboard";
    EXPECT_EQ(line.input.size(), 503u);
    std::string read;
    for (int i = 0; i < 600; ++i) {
        read += static_cast<char>(runtime::get_char());
        turn();
    }
    turn_at(start + 10);
    while (keys_queued() > 0) read += static_cast<char>(runtime::get_char());
    EXPECT_TRUE(line.input.empty());
    EXPECT_TRUE(keys.keys.empty());
    std::string caller;
    for (char c : read)
        if (c != 'S' && c != 'T') caller += c;
    EXPECT_EQ(caller, paste) << "every key, in order";
    EXPECT_LT(read.find('S'), read.find('T'));
    EXPECT_NE(read.find('T'), std::string::npos);
}

TEST_F(kernel_keys, other_keys_go_to_the_ring_one_a_turn) {
    begin();
    line.feed("r");
    turn();
    EXPECT_FALSE(last_key_from_sysop());
    keys.type("xy");
    keys.press(0x011B);  // Esc outside chat is an ordinary key
    turn_at(start + 5);
    EXPECT_EQ(ring(), "rx");
    EXPECT_TRUE(last_key_from_sysop());
    turn();
    turn();
    EXPECT_EQ(ring(), "rxy\x1B");
}

// The caller's terminal sends arrows, Home, End, function keys and Alt-keys
// as ESC and more; each is one key the door has no use for, so none reaches
// the ring, while an Escape that nothing follows for a moment is the Escape
// key.
TEST_F(kernel_keys, caller_key_sequences_are_not_escape) {
    struct test_case {
        const char* bytes;
        const char* at_once;     // in the ring after the turn that read them
        const char* after_wait;  // and once three ticks have passed
    };
    const test_case cases[] = {
        {"\x1B[A", "", ""},                     // Up
        {"\x1BOB", "", ""},                     // Down, application mode
        {"\x1B[11~", "", ""},                   // F1, VT220
        {"\x1B[1;5C", "", ""},                  // Ctrl-Right
        {"\x1B[[A", "", ""},                    // F1, Linux console
        {"4\x1B[H2\x1B[F", "42", "42"},         // Home and End between keys
        {"\x1B", "", "\x1B"},                   // Escape alone
        {"\x1Bq", "", ""},                      // Alt-Q
        {"\x1B" "1", "", ""},                   // Alt-1
        {"\x1B\r", "", ""},                     // Alt-Enter
        {"\x1B\x7F", "", ""},                   // Alt-Backspace
        {"\x1B\x82", "", ""},                   // Alt with a character above 127
        {"\x1B\x1B", "", ""},                   // Alt-Esc
        {"\x1B\x1B[A", "", ""},                 // Alt-Up, PuTTY
        {"\x1B\x1B[1~", "", ""},                // Alt-Home, PuTTY
        {"\x1B\x1BOP", "", ""},                 // Alt-F1, application mode
        {"\x1B[1;3A", "", ""},                  // Alt-Up, xterm
        {"\x1B[V\x1B[U\x1B[@\x1B[K", "", ""},    // Page Up and Down, Insert, End: SyncTERM
        {"\x1B\x1Bq", "q", "q"},                 // Alt-Esc, then a key
        {"\x1B\x1B\x1B", "", "\x1B"},             // Alt-Esc, then Escape
        {"q\x1Bq\x1B", "q", "q\x1B"},             // a key, Alt-Q, Escape
        {"\x1B[A\x1B", "", "\x1B"},              // Up, then Escape
        {"\x1B[\r", "\r", "\r"},                 // a sequence cut short by a key
        {"\x1B[1;", "", ""},                    // a sequence that stopped half way
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(std::string(c.bytes)));
        begin();
        od_clear_keybuffer();
        line.feed(c.bytes);
        turn();
        EXPECT_EQ(ring(), c.at_once);
        turn_at(start + 2);
        EXPECT_EQ(ring(), c.at_once) << "not yet after two ticks";
        turn_at(start + 3);
        EXPECT_EQ(ring(), c.after_wait);
    }

    // A sequence split between two reads of the line is still one key, and
    // so is an Alt-key; a key that comes after the Escape's wait is a key.
    struct split_case {
        const char* first;
        uint32_t later;
        const char* then;
        const char* ring;
    };
    const split_case splits[] = {
        {"\x1B", 1, "[B", ""},
        {"\x1B", 1, "\x1B[A", ""},
        {"\x1B", 2, "q", ""},
        {"\x1B", 3, "q", "\x1Bq"},
    };
    for (const auto& c : splits) {
        SCOPED_TRACE(testing::PrintToString(std::string(c.then)) + " after " + std::to_string(c.later));
        begin();
        od_clear_keybuffer();
        line.feed(c.first);
        turn();
        turn_at(start + c.later);  // a turn before the rest has come
        line.feed(c.then);
        turn_at(start + c.later);
        turn_at(start + c.later + 10);
        EXPECT_EQ(ring(), c.ring);
    }
}

// Terminals send the Backspace key as DEL (7Fh) or as BS (08h); the
// door's editors take both as Backspace, as the sysop's keyboard does.
TEST_F(kernel_keys, callers_backspace_sent_as_del_is_backspace) {
    begin();
    line.feed("ab\x7F\x08" "c\x7F");
    turn();
    EXPECT_EQ(ring(), "ab\x08\x08" "c\x08");
}

TEST_F(kernel_keys, hot_keys_go_to_od_last_hot_and_nowhere_else) {
    begin();
    od_control.od_num_keys = 2;
    od_control.od_hot_key[0] = 0x3C00;  // F2
    od_control.od_hot_key[1] = 0x3D00;  // F3
    od_control.od_hot_key[2] = 0x3E00;  // F4, beyond od_num_keys
    press(0x3D00);
    EXPECT_EQ(od_control.od_last_hot, 0x3D00);
    EXPECT_EQ(ring(), "");
    press(0x3E00);
    EXPECT_EQ(od_control.od_last_hot, 0x3D00);  // never cleared by the runtime
    EXPECT_EQ(ring(), std::string(1, '\0'));
    // A character key can be a hot key too; the code is kept whole.
    od_control.od_hot_key[1] = static_cast<int16_t>(0xE061);
    press(0xE061);
    EXPECT_EQ(static_cast<uint16_t>(od_control.od_last_hot), 0xE061);
}

TEST_F(kernel_keys, a_command_key_wins_over_an_equal_hot_key) {
    begin();
    od_control.od_num_keys = 1;
    od_control.od_hot_key[0] = static_cast<int16_t>(KEY_ALT_N);
    press(KEY_ALT_N);
    EXPECT_EQ(od_control.ra_sysop_next, 1);
    EXPECT_EQ(od_control.od_last_hot, 0);
}

TEST_F(kernel_keys, a_command_key_whose_condition_fails_can_be_a_hot_key) {
    begin();
    od_control.od_num_keys = 2;
    od_control.od_hot_key[0] = static_cast<int16_t>(KEY_UP);
    od_control.od_hot_key[1] = static_cast<int16_t>(KEY_F1);
    press(KEY_UP);
    EXPECT_EQ(od_control.caller_timelimit, 61);  // the condition holds: the command wins
    EXPECT_EQ(od_control.od_last_hot, 0);
    od_control.caller_timelimit = 1440;
    press(KEY_UP);
    EXPECT_EQ(od_control.od_last_hot, static_cast<int16_t>(KEY_UP));
    press(KEY_F1);  // no help view up
    EXPECT_EQ(od_control.od_last_hot, static_cast<int16_t>(KEY_F1));
    EXPECT_EQ(ring(), "");
}

TEST_F(kernel_keys, hot_key_count_is_bounded_by_the_table) {
    begin();
    od_control.od_num_keys = 100;
    od_control.od_hot_key[15] = 0x4400;  // F10 in the last entry
    press(0x4400);
    EXPECT_EQ(od_control.od_last_hot, 0x4400);
    od_control.od_num_keys = -1;
    press(0x4400);
    EXPECT_EQ(ring(), std::string(1, '\0'));
}

TEST_F(kernel_keys, help_flags_move_together) {
    begin();
    turn();
    press(KEY_F1);  // no help view up: an ordinary key
    EXPECT_EQ(ring(), std::string(1, '\0'));
    press(KEY_F9);
    EXPECT_EQ(od_control.od_status_on, 0);
    EXPECT_EQ(row(24), od_control.od_help_text);
    press(KEY_F9);  // help view already up: an ordinary key
    EXPECT_EQ(ring(), std::string(2, '\0'));
    press(KEY_F1);
    EXPECT_EQ(od_control.od_status_on, 1);
    EXPECT_NE(row(24), od_control.od_help_text);
    EXPECT_EQ(row(25).substr(0, 9), "Security:");
    press(KEY_F1);  // the help view is gone: an ordinary key again
    EXPECT_EQ(ring(), std::string(3, '\0'));
}

TEST_F(kernel_keys, help_view_comes_up_and_goes_in_the_turn_of_its_key) {
    runtime::copy_field(od_control.user_name, "Ann Smith");
    begin();
    turn();
    press(KEY_F9);
    EXPECT_EQ(row(24), od_control.od_help_text);
    EXPECT_EQ(row(25).substr(0, 16), "  RANKSCOPE 2.00");
    turn_at(start + 500);  // no refresh draws over the help view
    EXPECT_EQ(row(24), od_control.od_help_text);
    press(KEY_F1);
    EXPECT_EQ(row(24).substr(0, 9), "Ann Smith");
    EXPECT_EQ(row(25).substr(0, 9), "Security:");
}

struct shown_case {
    const char* name;
    uint16_t key;
    int col, row;
    std::string text;
};

class kernel_keys_shown : public kernel_keys, public ::testing::WithParamInterface<shown_case> {};

TEST_P(kernel_keys_shown, change_shows_on_the_status_line_in_the_same_turn) {
    auto c = GetParam();
    begin();
    turn();
    ASSERT_NE(row(c.row).substr(c.col - 1, c.text.size()), c.text);
    press(c.key);
    EXPECT_EQ(row(c.row).substr(c.col - 1, c.text.size()), c.text);
}

INSTANTIATE_TEST_SUITE_P(status, kernel_keys_shown,
                         ::testing::Values(shown_case{"sysop_next", KEY_ALT_N, 35, 25, "[SN]"},
                                           shown_case{"keyboard_off", KEY_ALT_K, 58, 24, "[Keyboard]"},
                                           shown_case{"more_time", KEY_UP, 24, 25, "61 mins"},
                                           shown_case{"less_time", KEY_DOWN, 24, 25, "59 mins"}),
                         case_name());

TEST_F(kernel_keys, help_key_is_ordinary_while_the_application_has_the_status_line_off) {
    begin();
    od_control.od_status_on = 0;
    press(KEY_F9);
    EXPECT_NE(row(24), od_control.od_help_text);
    EXPECT_EQ(ring(), std::string(1, '\0'));
    press(KEY_F1);  // no help view came up to be left
    EXPECT_EQ(od_control.od_status_on, 0);
    EXPECT_EQ(ring(), std::string(2, '\0'));
}

// Inside a chat the sysop's Esc or chat key ends it; the caller's Esc does
// not. Whether chat runs is what the node tells its watchers after each turn.
TEST_F(kernel_keys, escape_or_chat_key_ends_a_running_chat) {
    begin();
    for (uint16_t key : {uint16_t{0x011B}, uint16_t{KEY_ALT_C}}) {
        SCOPED_TRACE(key);
        bool chatting_after_callers_escape = false;
        uint32_t chat_start = clock.now;
        line.feed_at(chat_start + 5, "\x1B");
        keys.press_at(chat_start + 50, key);
        clock.on_wait = [&] {
            if (clock.now == chat_start + 40) chatting_after_callers_escape = platform::facts().chat;
        };
        keys.press(KEY_ALT_C);
        ASSERT_EQ(turn(), std::nullopt);
        EXPECT_TRUE(chatting_after_callers_escape);
        EXPECT_FALSE(platform::facts().chat);
        clock.on_wait = nullptr;
    }
    EXPECT_EQ(occurrences(line.sent, "Chat mode ended"), 2);
    EXPECT_EQ(ring(), "");
    // Outside chat the caller's Esc is a key like any other.
    line.feed("\x1B");
    turn();
    turn_at(clock.now + 10);  // once nothing has followed it for a while
    EXPECT_EQ(ring(), "\x1B");
}

TEST_F(kernel_keys, chat_key_runs_chat_with_the_guard_lifted) {
    begin();
    bool chatting_in_a_poll = false;
    clock.on_wait = [&] { chatting_in_a_poll = chatting_in_a_poll || platform::facts().chat; };
    // The second Alt-C ends the chat: read by chat's own polls, or by the
    // next turn when chat returned at once.
    keys.press(KEY_ALT_C);
    keys.press_at(clock.now + 20, KEY_ALT_C);
    uint32_t before = kernel_turns();
    ASSERT_EQ(turn(), std::nullopt);
    bool chat_returned_at_once = platform::facts().chat;
    if (chat_returned_at_once) {
        turn();
    } else {
        EXPECT_TRUE(chatting_in_a_poll);
        EXPECT_GT(kernel_turns() - before, 1u);  // chat's polls made turns of their own
    }
    EXPECT_FALSE(platform::facts().chat);
    uint32_t after = kernel_turns();
    turn();
    EXPECT_EQ(kernel_turns(), after + 1) << "the guard is down again";
}

TEST_F(kernel_fixture, a_turn_before_the_session_started_starts_it_first) {
    od_control.od_disable = DIS_INFOFILE;
    od_control.caller_timelimit = 60;
    clock.now = 500000;
    EXPECT_EQ(turn(), std::nullopt);  // not an inactivity end measured from tick 0
    EXPECT_TRUE(session_started());
    EXPECT_EQ(od_control.od_inactivity, 200);
    // The idle time counts from the start.
    EXPECT_EQ(turn_at(500000 + 3510), std::nullopt);
    EXPECT_EQ(row(1).find("Inactivity"), std::string::npos);
    EXPECT_EQ(turn_at(500000 + 3511), std::nullopt);
    EXPECT_EQ(row(1).find("Inactivity"), 0u);
}

// ---- status timers

class kernel_status : public kernel_fixture {};

TEST_F(kernel_status, refreshes_after_more_than_100_ticks) {
    begin();
    turn();  // the first turn draws the status line whole
    od_control.caller_timelimit = 42;
    turn_at(start + 100);
    EXPECT_EQ(minutes_shown(), "60");
    turn_at(start + 101);
    EXPECT_EQ(minutes_shown(), "42");
    od_control.od_status_on = 0;  // the stamp moves on while nothing is drawn
    od_control.caller_timelimit = 41;
    turn_at(start + 202);
    EXPECT_EQ(minutes_shown(), "42");
    // Back on: drawn whole in the next turn, then refreshed 100 ticks after
    // the stamp that moved on while it was off.
    od_control.od_status_on = 1;
    turn_at(start + 203);
    EXPECT_EQ(minutes_shown(), "41");
    od_control.caller_timelimit = 40;
    turn_at(start + 302);
    EXPECT_EQ(minutes_shown(), "41");
    turn_at(start + 303);
    EXPECT_EQ(minutes_shown(), "40");
}

// ---- backend upkeep

struct upkeep_line : fake::line {
    using fake::line::line;
    std::vector<uint32_t> turns;
    void turn(uint32_t now) override { turns.push_back(now); }
};

struct upkeep_display : platform::display {
    std::vector<uint32_t> turns;
    void turn(uint32_t now) override { turns.push_back(now); }
};

class kernel_upkeep : public kernel_fixture {};

TEST_F(kernel_upkeep, each_full_turn_gives_the_line_and_display_one_upkeep_call) {
    upkeep_line upkeep{&clock};
    upkeep_display disp;
    platform::install({&upkeep, &keys, &clock, &host, &screen, &disp});
    start_session(2400, 0);
    od_control.caller_timelimit = 60;
    upkeep.turns.clear();
    disp.turns.clear();
    start = clock.now;
    turn_at(start + 5);
    turn_at(start + 3511);  // sends the inactivity warning: its own turns return at once
    EXPECT_EQ(upkeep.turns, (std::vector<uint32_t>{start + 5, start + 3511}));
    EXPECT_EQ(disp.turns, upkeep.turns);
    EXPECT_NE(upkeep.sent.find("Inactivity timeout"), std::string::npos);
}

// What the node's watchers are told follows each change made between turns,
// whoever made it, and a new session's first turn tells its own, whatever
// was told before.
TEST_F(kernel_upkeep, the_nodes_facts_follow_every_change_between_turns) {
    struct row {
        const char* what;
        void (*change)();
        bool (*shows)(const platform::session_facts&);
    };
    const row rows[] = {
        {"the caller's name", [] { std::strcpy(od_control.user_name, "Another Caller"); },
         [](const platform::session_facts& f) { return std::string(f.caller) == "Another Caller"; }},
        {"a name cut shorter", [] { od_control.user_name[3] = '\0'; },
         [](const platform::session_facts& f) { return std::string(f.caller) == "Ano"; }},
        {"the location", [] { std::strcpy(od_control.user_location, "Elsewhere"); },
         [](const platform::session_facts& f) { return std::string(f.location) == "Elsewhere"; }},
        {"the time left", [] { od_control.caller_timelimit = 17; },
         [](const platform::session_facts& f) { return f.time_left == 17; }},
        {"the caller's keyboard", [] { od_control.od_user_keyboard_on = 0; },
         [](const platform::session_facts& f) { return f.keyboard_off; }},
        {"a page", [] { od_control.caller_wantchat = 1; }, [](const platform::session_facts& f) { return f.paged; }},
        {"the page answered", [] { od_control.caller_wantchat = 0; },
         [](const platform::session_facts& f) { return !f.paged; }},
        {"the node", [] { od_control.od_rbbs_node = 12; }, [](const platform::session_facts& f) { return f.node == 12; }},
    };
    platform::session_facts stale;
    std::strcpy(stale.caller, "Left Over");
    stale.time_left = 999;
    platform::set_facts(stale);
    begin();
    std::strcpy(od_control.user_name, "First Caller");
    ASSERT_EQ(turn(), std::nullopt);
    EXPECT_STREQ(platform::facts().caller, "First Caller");
    EXPECT_EQ(platform::facts().time_left, 60);
    for (const auto& r : rows) {
        r.change();
        ASSERT_EQ(turn(), std::nullopt) << r.what;  // the same tick: nothing else moved
        EXPECT_TRUE(r.shows(platform::facts())) << r.what;
    }
}

// A platform that keeps the turn count, as the Linux one does: the clock
// moves it on whenever the tick it reads has moved, and each wait does.
struct counting_clock : fake::clock {
    uint32_t seen = 0;
    uint32_t ticks() override {
        if (now != seen) {
            seen = now;
            platform::turn_count_moved();
        }
        return now;
    }
};

class kernel_quiet : public kernel_fixture {
protected:
    void begin_quiet() {
        counted.now = clock.now;
        line = fake::line{&counted};
        platform::services s{&line, &keys, &counted, &host, &screen, nullptr};
        s.quiet_turns = true;
        platform::install(s);
        start_session(2400, 0);
        od_control.caller_timelimit = 60;
        start = counted.now;
    }
    std::optional<int> turn_at_tick(uint32_t tick) {
        counted.now = tick;
        return turn();
    }
    counting_clock counted;
};

// With nothing waiting, turns at a tick after a full one ask the line
// nothing; what changed there is seen at the next tick, or at once when
// the last full turn left something waiting or the session's own clocks
// say so.
TEST_F(kernel_quiet, turns_at_one_tick_ask_the_line_once_and_miss_nothing_past_it) {
    begin_quiet();
    ASSERT_EQ(turn_at_tick(start + 1), std::nullopt);
    int asked = line.status_calls;
    for (int i = 0; i < 5; ++i) ASSERT_EQ(turn(), std::nullopt);
    EXPECT_EQ(line.status_calls, asked) << "quiet turns asked the line";

    // A byte and a key at the same tick: taken at the next one.
    line.feed("a");
    keys.press('b');
    ASSERT_EQ(turn(), std::nullopt);
    EXPECT_EQ(ring(), "");
    ASSERT_EQ(turn_at_tick(start + 2), std::nullopt);
    EXPECT_EQ(ring(), "ba") << "the sysop's key, then the caller's byte";
    // A turn that read a key leaves the next one asking again.
    keys.press('c');
    ASSERT_EQ(turn(), std::nullopt);
    EXPECT_EQ(ring(), "bac");
    ASSERT_EQ(turn(), std::nullopt);  // found nothing: the ones after are quiet
    keys.press('d');
    ASSERT_EQ(turn(), std::nullopt);
    EXPECT_EQ(ring(), "bac");
    ASSERT_EQ(turn_at_tick(start + 3), std::nullopt);
    EXPECT_EQ(ring(), "bacd");

    // The node's facts and the session's own clocks still follow in a quiet turn.
    ASSERT_EQ(turn(), std::nullopt);
    std::strcpy(od_control.user_name, "Quiet Caller");
    ASSERT_EQ(turn(), std::nullopt);
    EXPECT_STREQ(platform::facts().caller, "Quiet Caller");
    od_control.caller_timelimit = 0;
    EXPECT_EQ(turn(), 3) << "time used up, found in a quiet turn";
}

TEST_F(kernel_quiet, a_carrier_lost_between_turns_of_one_tick_ends_the_session_at_the_next) {
    begin_quiet();
    ASSERT_EQ(turn_at_tick(start + 1), std::nullopt);
    line.carrier = false;
    EXPECT_EQ(turn(), std::nullopt) << "the same tick: not asked";
    EXPECT_EQ(turn_at_tick(start + 2), 1);
}

TEST_F(kernel_quiet, a_new_platform_or_a_moved_count_makes_the_next_turn_ask) {
    begin_quiet();
    ASSERT_EQ(turn_at_tick(start + 1), std::nullopt);
    line.carrier = false;
    platform::turn_count_moved();  // as a line that lost its caller moves it
    EXPECT_EQ(turn(), 1);
}

// ---- no spinning

class kernel_waiting : public kernel_fixture {};

TEST_F(kernel_waiting, a_turn_never_waits) {
    begin();
    keys.type("a");
    keys.press(KEY_UP);
    keys.press(KEY_ALT_N);
    line.feed("xyz");
    uint32_t t = start;
    for (int i = 0; i < 8; ++i) ASSERT_EQ(turn_at(t += 600), std::nullopt);
    EXPECT_EQ(clock.waits, 0);
    EXPECT_EQ(clock.sleeps, 0);
}

TEST_F(kernel_waiting, get_key_sleeps_between_turns_until_a_key_comes) {
    begin();
    keys.press_at(start + 50, 'z');
    line.feed_at(start + 80, "q");
    uint32_t before = kernel_turns();
    EXPECT_EQ(od_get_key(TRUE), 'z');
    EXPECT_EQ(clock.waits, 50);
    EXPECT_EQ(kernel_turns() - before, 51u);
    EXPECT_EQ(od_get_key(TRUE), 'q');
    EXPECT_EQ(clock.waits, 80);
    EXPECT_EQ(kernel_turns() - before, 82u);
}

// Waiting for a key, the door asks to sleep until the first thing a turn
// does by the clock, whichever that is: a turn a tick before the tick asked
// does nothing of it, a turn at that tick does it.
enum class due { status_refresh, minute, inactivity_warning, inactivity_limit, note_end, lone_escape };

struct due_case {
    std::string name;
    due what;
};

class kernel_due : public kernel_fixture, public ::testing::WithParamInterface<due_case> {
protected:
    const std::string note = "No shell: set COMSPEC, e.g. COMSPEC=/bin/sh";

    void set_up(due what) {
        switch (what) {
        case due::status_refresh:
            turn();  // drawn whole
            od_control.caller_timelimit = 42;
            break;
        case due::minute: od_control.od_status_on = 0; break;
        case due::inactivity_warning:
        case due::inactivity_limit:
            od_control.od_status_on = 0;
            od_control.od_inactivity = 30;  // 540 ticks, the warning 90 before
            if (what == due::inactivity_limit) turn_at(start + 460);
            break;
        case due::note_end:
            turn();
            keys.press(od_control.key_dosshell);  // no COMSPEC: a note for five seconds
            turn();
            break;
        case due::lone_escape: line.feed("\x1B"); break;
        }
    }

    bool acted(due what, std::optional<int> exit) {
        switch (what) {
        case due::status_refresh: return minutes_shown() == "42";
        case due::minute: return od_control.caller_timelimit == 59;
        case due::inactivity_warning: return sent().find(inactivity_warning) != std::string::npos;
        case due::inactivity_limit: return exit == 4;
        case due::note_end: return row(24).find(note) == std::string::npos;
        case due::lone_escape: return ring() == "\x1B";
        }
        return false;
    }
};

TEST_P(kernel_due, get_key_sleeps_until_the_next_thing_due) {
    struct stop_waiting {};
    due what = GetParam().what;
    begin();
    set_up(what);
    clock.on_wait = [] { throw stop_waiting{}; };
    try {
        od_get_key(TRUE);
    } catch (const stop_waiting&) {
    }
    clock.on_wait = nullptr;
    ASSERT_FALSE(clock.wakes_asked.empty());
    uint32_t tick = clock.wakes_asked.back();
    EXPECT_FALSE(acted(what, turn_at(tick - 1))) << "a tick early";
    EXPECT_TRUE(acted(what, turn_at(tick))) << "at the tick asked, " << tick - start << " after the start";
}

INSTANTIATE_TEST_SUITE_P(waiting, kernel_due,
                         ::testing::Values(due_case{"the status line's refresh", due::status_refresh},
                                           due_case{"the minute, with the status line off", due::minute},
                                           due_case{"the inactivity warning", due::inactivity_warning},
                                           due_case{"the inactivity limit, once warned", due::inactivity_limit},
                                           due_case{"a note's end", due::note_end},
                                           due_case{"a lone Escape to settle", due::lone_escape}),
                         case_name{});

TEST_F(kernel_waiting, a_door_waiting_for_a_key_ends_by_inactivity) {
    begin();
    uint32_t before = kernel_turns();
    EXPECT_EQ(run([] { od_get_key(TRUE); }), 4);
    EXPECT_EQ(clock.now, start + 3601);
    EXPECT_EQ(clock.waits, 3601);
    EXPECT_EQ(kernel_turns() - before, 3602u);
}

// ---- a caller who does not read, a caller who floods

struct stalled_case {
    const char* name;
    int16_t minutes;     // the caller's time left
    uint32_t after;      // ticks into the wait when the event comes
    uint16_t key;        // the sysop presses it then (0: none)
    bool carrier_lost;   // the carrier goes then
    bool reads_again;    // the caller takes bytes again then
    std::optional<int> errorlevel;
};

class kernel_stalled : public kernel_fixture, public ::testing::WithParamInterface<stalled_case> {};

// Output for a full line waits, a tick at a time with turns between, and
// nothing more is sent meanwhile; the session still ends within a tick.
TEST_P(kernel_stalled, output_to_a_full_line_waits_while_turns_end_the_session) {
    auto c = GetParam();
    begin();
    od_control.caller_timelimit = c.minutes;
    const uint32_t at = start + c.after;
    if (c.key != 0) keys.press_at(at, c.key);
    clock.on_wait = [&] {
        if (clock.now < at) return;
        if (c.carrier_lost) line.carrier = false;
        if (c.reads_again) line.full = false;
    };
    line.full = true;
    EXPECT_EQ(run([] { od_disp_str("AB"); }), c.errorlevel);
    EXPECT_EQ(sent().find("AB") != std::string::npos, c.reads_again) << "sent to a full line";
    EXPECT_EQ(clock.now, at);
}

INSTANTIATE_TEST_SUITE_P(
    ends, kernel_stalled,
    ::testing::Values(stalled_case{"sysop_hangs_up", 60, 20, KEY_ALT_H, false, false, 2},
                      stalled_case{"sysop_drops_to_the_board", 60, 20, KEY_ALT_D, false, false, 5},
                      stalled_case{"carrier_lost", 60, 20, 0, true, false, 1},
                      stalled_case{"time_used_up", 1, 1093, 0, false, false, 3},
                      stalled_case{"inactivity", 60, 3601, 0, false, false, 4},
                      stalled_case{"caller_reads_again", 60, 20, 0, false, true, std::nullopt}),
    case_name());

// A line that always has another byte.
struct flooding_line : fake::line {
    using fake::line::line;
    uint64_t taken = 0;
    platform::line_status status(int8_t) override { return {carrier, true}; }
    uint8_t receive(int8_t) override {
        if (++taken > 10'000'000) throw fake::runaway{0};  // a turn that never ends
        return 'x';
    }
};

class kernel_flood : public kernel_fixture {};

// With the caller's keyboard off every byte is read and dropped, so no full
// ring stops the reading: the turn's share does.
TEST_F(kernel_flood, a_turn_takes_a_bounded_share_and_goes_on_to_the_time_limit) {
    flooding_line flood{&clock};
    platform::install({&flood, &keys, &clock, &host, &screen, nullptr});
    begin();
    od_control.od_user_keyboard_on = 0;
    flood.taken = 0;
    EXPECT_EQ(turn_at(start + 1), std::nullopt);
    EXPECT_GT(flood.taken, 0u);
    EXPECT_LE(flood.taken, 4096u);
    EXPECT_EQ(ring(), "");
    od_control.caller_timelimit = 0;
    EXPECT_EQ(turn_at(start + 2), 3);
    EXPECT_LE(flood.taken, 2 * 4096u);
}

}  // namespace

// ---- lock-out and the drop files

class kernel_lockout : public kernel_fixture {
protected:
    static std::vector<std::string> lines_of(const std::string& text) {
        std::vector<std::string> out;
        size_t from = 0;
        for (size_t end; (end = text.find("\r\n", from)) != std::string::npos; from = end + 2)
            out.push_back(text.substr(from, end - from));
        return out;
    }
};

TEST_F(kernel_lockout, writes_security_0_into_every_drop_file_that_holds_it) {
    write_file("DORINFO1.DEF",
               "RANK BBS\r\nSam\r\nSysop\r\nCOM1\r\n2400 BAUD,N,8,1\r\n \r\nAnn\r\nSmith\r\nLeeds\r\n1\r\n100\r\n45\r\n");
    std::string exitinfo(476, '\0');
    exitinfo[0] = '\x60';  // 2400 baud
    exitinfo[1] = '\x09';
    exitinfo[373] = 100;  // security
    exitinfo[435] = 45;   // minutes left
    write_file("EXITINFO.BBS", exitinfo);
    runtime::copy_field(od_control.info_path, dir().c_str());
    od_control.od_rbbs_node = 1;
    od_init();
    ASSERT_EQ(od_control.user_security, 100);
    sent_before = line.sent.size();

    keys.press(KEY_ALT_L);
    EXPECT_EQ(turn(), 2);
    EXPECT_EQ(sent(), "");
    EXPECT_EQ(last_calls(2), (strings{"dtr 0", "release 0"}));
    auto dorinfo = lines_of(read_file("DORINFO1.DEF").value_or(""));
    ASSERT_EQ(dorinfo.size(), 12u);
    EXPECT_EQ(dorinfo[10], "0");
    EXPECT_EQ(dorinfo[11], "45");
    auto written = read_file("EXITINFO.BBS").value_or("");
    ASSERT_EQ(written.size(), 476u);
    EXPECT_EQ(written.substr(373, 2), std::string(2, '\0'));
}
