// Sysop page, chat and the line editor: od_page asks the caller for a reason
// and rings for the sysop, chat is the sysop's chat mode (run by the kernel's
// chat key), od_input_str the runtime's one-line editor. Every text goes
// through od_disp_str, every key comes from od_get_key, so both sides see and
// feed everything.
#include "door_internal.h"
#include "platform/platform.h"

using namespace runtime;

namespace {

constexpr int word_capacity = 70;
constexpr int wrap_column = 75;

// The state of chat.cpp, in the session.
constexpr auto& reason = session.page_reason;
constexpr auto& rings = session.page_rings;
constexpr auto& ring_deadline = session.ring_deadline;
constexpr auto& position = session.input_position;
constexpr auto& word = session.chat_word;
constexpr auto& word_length = session.chat_word_length;
constexpr auto& column = session.chat_column;
constexpr auto& wipe = session.chat_wipe;
static_assert(sizeof word == word_capacity + 1 && sizeof wipe == 2 * (word_capacity - 1) + 1);

void send_char(char c) {
    const char text[2] = {c, '\0'};
    od_disp_str(text);
}

void empty_word() {
    word_length = 0;
    word[0] = '\0';
}

// One key of chat: echo and wrap for characters, backspace, Enter. Every
// code from 32 up is a character: CP437's accented letters, symbols and
// box characters (a UTF-8 caller's e-acute is 82h by now) as much as ASCII, and
// FFh, CP437's no-break space, which a telnet line doubles on the wire.
void chat_key(int key) {
    auto code = static_cast<uint8_t>(key);
    if (code >= 32) {
        send_char(static_cast<char>(code));
        if (code == ' ') {
            empty_word();
        } else if (word_length < word_capacity) {
            word[word_length++] = static_cast<char>(code);
            word[word_length] = '\0';
        }
        if (column < wrap_column) {
            ++column;
            return;
        }
        if (word_length >= 1 && word_length < word_capacity) {
            // Wipe the word from the end of this line and write it on the next.
            int n = word_length;
            std::memset(wipe, '\b', n);
            std::memset(wipe + n, ' ', n);
            wipe[2 * n] = '\0';
            od_disp_str(wipe);
            od_disp_str("\n\r");
            od_disp_str(word);
            column = word_length;
        } else {
            od_disp_str("\n\r");
            column = 0;
        }
        empty_word();
    } else if (code == '\b') {
        od_disp_str(backstr);
        if (word_length > 0) word[--word_length] = '\0';
        if (column > 0) --column;
    } else if (code == '\r') {
        od_disp_str("\n\r");
        empty_word();
        column = 0;
    }
}

}  // namespace

// Read one line of at most max_length characters with codes lowest to
// highest; Enter ends it, backspace erases. The buffer holds max_length + 1.
void od_input_str(char* buffer, int max_length, uint8_t lowest, uint8_t highest) {
    position = 0;
    if (!session.inited) od_init();
    for (;;) {
        int key = od_get_key(TRUE);
        auto code = static_cast<uint8_t>(key);
        if (code == '\r') {
            buffer[position] = '\0';
            od_disp_str("\n\r");
            return;
        }
        if (code == '\b' && position > 0) {
            od_disp_str(backstr);
            --position;
            continue;
        }
        if (code < lowest || code > highest) continue;
        if (position >= max_length) continue;  // a negative maximum takes nothing
        send_char(static_cast<char>(code));
        buffer[position++] = static_cast<char>(code);
    }
}

// The caller pages the sysop: a reason, then a ring a second until the sysop
// answers with chat or od_page_len rings have passed.
void od_page() {
    if (!session.inited) od_init();
    od_clr_scr();
    od_set_attrib(od_control.od_chat_color1);
    if (!od_control.od_okaytopage) {
        od_disp_str("\n\rI'm afraid the sysop is not available at this time.\n\r");
        od_disp_str("Press any key to continue...\n\r\n\r");
        od_get_key(TRUE);
        return;
    }
    od_disp_str("                          Why would you like to chat?\n\r");
    if (od_control.caller_ansi) {
        od_set_attrib(od_control.od_chat_color2);
        od_disp_str(
            "[\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4"
            "\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4"
            "\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4]\n\r ");
    } else {
        od_disp_str(
            "[-----------------------------------------------------------------------------]\n\r ");
    }
    od_input_str(reason, 77, 32, 255);  // CP437's characters above 127 too
    if (reason[0] == '\0') return;

    od_set_attrib(od_control.od_chat_color1);
    od_disp_str("\n\rPaging Sysop for Chat.");
    od_control.caller_wantchat = 1;
    session.chatted = 0;
    for (rings = 0; od_control.od_page_len > rings; ++rings) {
        ring_deadline = platform::ticks().ticks() + 18;
        od_disp_str("\a.");
        if (session.chatted) return;
        // The caller's typing waits in the line meanwhile: no kernel turns here.
        platform::ticks().sleep_past(ring_deadline);
    }
    od_disp_str(" No response.\n\r\n\r");
}

// Chat mode: both sides' typing on both screens, each side in its colour,
// with word wrap. Runs until the kernel clears in_chat.
void runtime::chat() {
    empty_word();
    column = 0;
    session.chatted = 1;
    od_control.caller_wantchat = 0;
    if (od_control.od_cbefore_chat != nullptr) od_control.od_cbefore_chat();
    od_set_attrib(od_control.od_chat_color1);
    if (od_control.od_before_chat != nullptr) od_disp_str(od_control.od_before_chat);
    session.sysop_color = 1;

    // A pass takes every key the ring holds, so a paste is shown as fast
    // as it arrives. The colour is checked before each key.
    while (session.in_chat) {
        session.last_minute = platform::ticks().ticks();
        int key = od_get_key(FALSE);
        for (;;) {
            if (session.sysop_key != session.sysop_color) {
                od_set_attrib(session.sysop_key ? od_control.od_chat_color1 : od_control.od_chat_color2);
                session.sysop_color = session.sysop_key;
            }
            if (key != 0) chat_key(key);
            if (!session.in_chat || session.b_head == session.b_tail) break;
            key = get_char();
        }
        if (session.in_chat && key == 0 && session.b_head == session.b_tail) platform::ticks().wait_for_input();
    }

    od_set_attrib(od_control.od_chat_color1);
    if (od_control.od_after_chat != nullptr) od_disp_str(od_control.od_after_chat);
    if (od_control.od_cafter_chat != nullptr) od_control.od_cafter_chat();
}
