// The line editor, the sysop page and chat, driven by scripted keys from the
// caller's line and the sysop's keyboard on the fake clock.
#include <string>

#include "support/door_fixture.h"

namespace {

constexpr uint16_t esc_key = 0x011B;

class chat : public door_fixture {
protected:
    // A remote ANSI-less caller at 38400 on COM1.
    void start_remote() {
        start_session(38400, 0);
        line.sent.clear();
    }
    std::string read_line(const std::string& typed, int max, uint8_t lo, uint8_t hi) {
        line.feed(typed);
        char buffer[300] = {};
        od_input_str(buffer, max, lo, hi);
        return buffer;
    }
};

struct input_case {
    const char* typed;
    int max;
    uint8_t lo, hi;
    const char* result;
    const char* echoed;
};

TEST_F(chat, line_editor_follows_its_tests_in_order) {
    const input_case cases[] = {
        {"hello\r", 77, 32, 127, "hello", "hello\n\r"},
        {"aB1b\r", 10, 'a', 'z', "ab", "ab\n\r"},           // outside the range: ignored
        {"abcdef\r", 3, 32, 127, "abc", "abc\n\r"},         // the maximum
        {"\bab\r", 10, 32, 127, "ab", "ab\n\r"},            // backspace at 0 is below the range
        {"\b\r", 10, 0, 255, "\b", "\b\n\r"},               // ...and taken when the range holds it
        {"ab\bc\r", 10, 32, 127, "ac", "ab\b \bc\n\r"},     // backspace erases
        {"\xE1\r", 10, 32, 255, "\xE1", "\xE1\n\r"},        // compared as unsigned bytes
        {"\xE1z\r", 10, 32, 127, "z", "z\n\r"},
        {"\xFF\x1F \r", 10, 32, 255, "\xFF ", "\xFF \n\r"},  // the whole range, its ends included
        {"abc\b\b\b\bx\r", 10, 32, 127, "x", "abc\b \b\b \b\b \bx\n\r"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        od_reset_runtime();
        line.sent.clear();
        line.input.clear();
        start_remote();
        EXPECT_EQ(read_line(c.typed, c.max, c.lo, c.hi), c.result);
        EXPECT_EQ(line.sent, c.echoed);
    }
}

TEST_F(chat, page_refused_when_paging_is_off) {
    start_remote();
    od_control.od_okaytopage = 0;
    line.feed("x");
    od_page();
    EXPECT_NE(line.sent.find("\n\rI'm afraid the sysop is not available at this time.\n\r"
                             "Press any key to continue...\n\r\n\r"),
              std::string::npos);
    EXPECT_EQ(line.sent.find("Why would"), std::string::npos);
    EXPECT_TRUE(line.input.empty());  // the key was waited for
    EXPECT_EQ(clock.sleeps, 0);
}

TEST_F(chat, empty_reason_makes_no_page) {
    start_remote();
    line.feed("\r");
    od_page();
    EXPECT_NE(line.sent.find("                          Why would you like to chat?\n\r[-----"), std::string::npos);
    EXPECT_EQ(line.sent.find("Paging"), std::string::npos);
    EXPECT_EQ(od_control.caller_wantchat, 0);
}

TEST_F(chat, ansi_caller_gets_the_line_frame) {
    start_remote();
    od_control.caller_ansi = 1;
    line.feed("\r");
    od_page();
    const std::string frame = "[" + std::string(77, '\xC4') + "]\n\r ";
    EXPECT_NE(line.sent.find(frame), std::string::npos);
}

TEST_F(chat, unanswered_page_rings_and_leaves_want_chat) {
    start_remote();
    od_control.od_page_len = 3;
    line.feed("need help\r");
    od_page();
    auto at = line.sent.find("\n\rPaging Sysop for Chat.");
    ASSERT_NE(at, std::string::npos);
    EXPECT_EQ(line.sent.substr(at + 24), "\a.\a.\a. No response.\n\r\n\r");
    EXPECT_EQ(od_control.caller_wantchat, 1);
    EXPECT_EQ(clock.sleeps, 3);  // one-second rings slept through, not spun
}

// The reason is CP437: accented letters and symbols are kept, control codes not.
TEST_F(chat, page_reason_takes_cp437_characters) {
    start_remote();
    od_control.od_page_len = 0;
    line.feed("caf\x82 \x81" "ber \x80\x01" "a\xFF\r");
    od_page();
    EXPECT_NE(line.sent.find("caf\x82 \x81" "ber \x80" "a\xFF\n\r\n\rPaging Sysop for Chat."), std::string::npos);
}

TEST_F(chat, page_length_zero_gives_no_ring) {
    start_remote();
    od_control.od_page_len = 0;
    line.feed("x\r");
    od_page();
    EXPECT_NE(line.sent.find("Paging Sysop for Chat. No response.\n\r\n\r"), std::string::npos);
    EXPECT_EQ(clock.sleeps, 0);
}

TEST_F(chat, page_answered_by_the_sysop_runs_chat_inside_the_ring) {
    start_remote();
    line.feed("help\r");
    keys.press_at(clock.now + 30, KEY_ALT_C);  // during the second ring
    keys.press_at(clock.now + 200, KEY_ALT_C);
    od_page();
    EXPECT_NE(line.sent.find("\n\rSysop breaking in for chat...\n\r\n\r"), std::string::npos);
    EXPECT_NE(line.sent.find("\n\rChat mode ended...\n\r\n\r"), std::string::npos);
    EXPECT_EQ(line.sent.find("No response"), std::string::npos);
    EXPECT_EQ(od_control.caller_wantchat, 0);
}

class chat_mode : public chat {
protected:
    // Start chat with the sysop's Alt-C and end it with Alt-C at `end_tick`.
    void chat_until(uint32_t end_tick) {
        keys.press(KEY_ALT_C);
        keys.press_at(end_tick, KEY_ALT_C);
        od_kernal();
    }
    // Bytes from the caller, one a tick.
    void type_slowly(const std::string& bytes) {
        for (size_t i = 0; i < bytes.size(); ++i) line.feed_at(clock.now + 2 + static_cast<uint32_t>(i), bytes.substr(i, 1));
    }
    // What the caller saw between the chat's opening and closing texts.
    std::string chat_text() const {
        const std::string open = "\n\rSysop breaking in for chat...\n\r\n\r";
        auto from = line.sent.find(open);
        auto to = line.sent.find("\n\rChat mode ended");
        if (from == std::string::npos || to == std::string::npos) return "<no chat>";
        return line.sent.substr(from + open.size(), to - from - open.size());
    }
};

TEST_F(chat_mode, seventy_sixth_character_wraps_with_its_word) {
    start_remote();
    type_slowly(std::string(70, 'a') + " bcdef");
    chat_until(clock.now + 500);
    const std::string expected = std::string(70, 'a') + " bcdef" + "\b\b\b\b\b     \n\rbcdef";
    EXPECT_EQ(chat_text(), expected);
}

TEST_F(chat_mode, seventy_character_word_breaks_in_place) {
    start_remote();
    type_slowly(std::string(76, 'w') + "x");
    chat_until(clock.now + 500);
    EXPECT_EQ(chat_text(), std::string(76, 'w') + "\n\rx");
}

// "café über Ça" in CP437, from either side, is shown as it was typed;
// control codes other than Backspace and Enter are not.
TEST_F(chat_mode, cp437_characters_from_both_sides_are_characters) {
    start_remote();
    const std::string cafe = "caf\x82 \x81" "ber \x80" "a\xFF";
    line.feed_at(clock.now + 5, cafe + "\x01\x1F\r");
    for (size_t i = 0; i < cafe.size(); ++i)
        keys.press_at(clock.now + 20 + static_cast<uint32_t>(i), static_cast<uint8_t>(cafe[i]));
    chat_until(clock.now + 500);
    EXPECT_EQ(chat_text(), cafe + "\n\r" + cafe);
}

// A paste that arrives at once (into a telnet client, or at the sysop's
// terminal) shows in full: what the same typed a key a tick shows.
TEST_F(chat_mode, a_paste_arriving_at_once_shows_in_full) {
    std::string paste;
    for (int i = 0; paste.size() < 2048; ++i) paste += "word" + std::to_string(i) + (i % 9 == 8 ? "\r" : " ");
    start_remote();
    type_slowly(paste);
    chat_until(clock.now + static_cast<uint32_t>(paste.size()) + 100);
    const std::string typed = chat_text();
    ASSERT_NE(typed.find("word227"), std::string::npos);

    struct side {
        const char* name;
        bool sysop;
    };
    for (side s : {side{"caller", false}, side{"sysop", true}}) {
        SCOPED_TRACE(s.name);
        od_reset_runtime();
        line.sent.clear();
        line.input.clear();
        start_remote();
        if (s.sysop) {
            keys.press(KEY_ALT_C);
            keys.type(paste);
            keys.press_at(clock.now + 100, KEY_ALT_C);
            od_kernal();
        } else {
            line.feed(paste);
            chat_until(clock.now + 100);
        }
        EXPECT_EQ(chat_text(), typed);
    }
}

TEST_F(chat_mode, enter_starts_a_new_line_and_backspace_wipes_a_character) {
    start_remote();
    line.feed("ab\b\rc");
    chat_until(clock.now + 500);
    EXPECT_EQ(chat_text(), "ab\b \b\n\rc");
}

TEST_F(chat_mode, colours_follow_who_typed_last) {
    start_remote();
    od_control.caller_ansi = 1;
    line.feed_at(clock.now + 10, "c");
    keys.press_at(clock.now + 20, 's');
    line.feed_at(clock.now + 30, "d");
    chat_until(clock.now + 500);
    // On the local screen: the caller's characters in colour 2, the sysop's in colour 1.
    std::string text;
    for (int r = 1; r <= 23; ++r) text += screen.row_text(r);
    auto find_cell = [&](char ch) {
        auto at = text.find(ch, text.find("chat...") + 7);
        return screen.at(static_cast<int>(at % 80) + 1, static_cast<int>(at / 80) + 1).attr;
    };
    EXPECT_EQ(find_cell('c'), od_control.od_chat_color2);
    EXPECT_EQ(find_cell('s'), od_control.od_chat_color1);
    EXPECT_EQ(find_cell('d'), od_control.od_chat_color2);
}

TEST_F(chat_mode, time_is_not_charged_during_chat) {
    start_remote();
    od_control.caller_timelimit = 30;
    od_control.od_inactivity = 1800;
    // Keep both sides active so inactivity does not end the session.
    for (uint32_t t = 500; t < 5000; t += 500) line.feed_at(clock.now + t, "k");
    chat_until(clock.now + 5000);
    EXPECT_EQ(od_control.caller_timelimit, 30);
}

TEST_F(chat_mode, only_the_sysop_ends_chat_with_escape) {
    start_remote();
    line.feed_at(clock.now + 10, "\x1B");  // the caller's Esc is ignored
    line.feed_at(clock.now + 20, "z");
    keys.press_at(clock.now + 30, esc_key);
    keys.press(KEY_ALT_C);
    od_kernal();
    EXPECT_EQ(chat_text(), "z");
    EXPECT_FALSE(platform::facts().chat);
}

TEST_F(chat_mode, carrier_loss_ends_the_session_from_chat) {
    start_remote();
    keys.press(KEY_ALT_C);
    clock.on_wait = [&] {
        if (clock.now > 1100) line.carrier = false;
    };
    EXPECT_EQ(run([] { od_kernal(); }), 1);
}

}  // namespace
