// The caller's line in UTF-8: what each CP437 byte becomes for ANSI, plain
// and AVATAR callers, what typed UTF-8 becomes, and the `auto` question put
// to scripted UTF-8, CP437 and silent terminals.
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "platform/caller_charset.h"
#include "platform/platform.h"
#include "platform/screen.h"
#include "support/fakes.h"

namespace {

using namespace std::string_literals;
using platform::caller_charset;
using platform::caller_terminal;

caller_terminal mode{true, false};
caller_terminal current_mode() { return mode; }

constexpr caller_terminal ansi{true, false};
constexpr caller_terminal plain{false, false};
constexpr caller_terminal avatar{false, true};
constexpr caller_terminal avatar_and_ansi{true, true};

constexpr const char* question = "\x1b[s\x1b[6n\xC3\x87\x1b[6n";

// A caller's terminal behind the fake line: answers each cursor position
// request with its cursor, saves and restores the cursor, and moves one
// column per character (UTF-8) or per byte (CP437). Silent answers nothing.
struct scripted_terminal {
    enum kind { utf8, cp437, silent } kind;
    std::string between;  // typed after the first answer, before the second
    int row = 3;
    int column = 7;
    int saved_column = 0;
    size_t read = 0;
    int answers = 0;

    void run(fake::line& line) {
        while (read < line.sent.size()) {
            std::string_view rest(line.sent);
            rest.remove_prefix(read);
            auto b = static_cast<uint8_t>(rest[0]);
            if (b == 0x1B && rest.size() > 1 && rest[1] == '[') {
                size_t end = 2;
                while (end < rest.size() && !(rest[end] >= 0x40 && rest[end] <= 0x7E)) ++end;
                std::string_view sequence = rest.substr(0, end + 1);
                read += sequence.size();
                if (sequence == "\x1b[6n" && kind != silent) {
                    line.feed("\x1b[" + std::to_string(row) + ";" + std::to_string(column) + "R");
                    if (++answers == 1) line.feed(between);
                }
                if (sequence == "\x1b[s") saved_column = column;
                if (sequence == "\x1b[u") column = saved_column;
                continue;
            }
            ++read;
            if (b == '\b') --column;
            else if (b >= 0x20 && (kind != utf8 || (b & 0xC0) != 0x80)) ++column;
        }
    }
};

class caller_charset_line : public ::testing::Test {
protected:
    void SetUp() override {
        mode = ansi;
        platform::install({&line, &keys, &clock, &host, &screen, nullptr});
    }
    void TearDown() override { platform::install({}); }

    // Everything the caller's keys became, as read by the kernel.
    std::string keys_read(platform::serial_line& wrapped) {
        std::string got;
        while (wrapped.status(0).data_ready) got += static_cast<char>(wrapped.receive(0));
        return got;
    }
    std::string sent_through(caller_terminal terminal, std::string_view bytes) {
        mode = terminal;
        platform::charset_line wrapped(line, caller_charset::utf8, current_mode);
        line.sent.clear();
        for (char c : bytes) wrapped.send(0, static_cast<uint8_t>(c));
        return line.sent;
    }
    std::string typed_through(caller_terminal terminal, std::string_view bytes) {
        mode = terminal;
        platform::charset_line wrapped(line, caller_charset::utf8, current_mode);
        line.feed(std::string(bytes));
        return keys_read(wrapped);
    }

    fake::clock clock;
    fake::line line{&clock};
    fake::keyboard keys{&clock};
    fake::host host;
    platform::screen screen;
};

TEST_F(caller_charset_line, only_cp437_utf8_and_auto_settings_are_understood) {
    EXPECT_EQ(platform::parse_caller_charset("cp437"), caller_charset::cp437);
    EXPECT_EQ(platform::parse_caller_charset("UTF8"), caller_charset::utf8);
    EXPECT_EQ(platform::parse_caller_charset("auto"), caller_charset::automatic);
    EXPECT_EQ(platform::parse_caller_charset("utf-8"), std::nullopt);
    EXPECT_EQ(platform::parse_caller_charset(""), std::nullopt);
}

// Character bytes become the UTF-8 of their glyph, control bytes stay, the
// form feed clears an ANSI screen; AVATAR callers get CP437 as it is.
TEST_F(caller_charset_line, bytes_sent_to_a_utf8_caller) {
    struct send_case {
        const char* name;
        caller_terminal terminal;
        std::string bytes;
        std::string sent;
    };
    const send_case cases[] = {
        {"ascii", ansi, "Top 10", "Top 10"},
        {"bar and line", ansi, "\xDB\xDC\xC4", "\xE2\x96\x88\xE2\x96\x84\xE2\x94\x80"},
        {"accent and last byte", plain, "\x82\xFF", "\xC3\xA9\xC2\xA0"},
        {"controls kept", ansi, "\x1b[1;37m\r\n\b\a\x7F\0"s, "\x1b[1;37m\r\n\b\a\x7F\0"s},
        {"form feed for ansi", ansi, "\x0C", "\x1b[2J\x1b[H"},
        {"bright off as normal intensity", ansi, "\x1b[0;2;37m\x1b[2m\x1b[1;32m\x1b[2J\xDB",
         "\x1b[0;22;37m\x1b[22m\x1b[1;32m\x1b[2J\xE2\x96\x88"},
        {"broken off sequence as it is", ansi, "\x1b[2\xDB\x1bX\x1b\x1b[5;2H", "\x1b[2\xE2\x96\x88\x1bX\x1b\x1b[5;2H"},
        {"form feed for plain", plain, "\x0C", "\x0C"},
        {"avatar as it is", avatar, "\x0C\x16\x01\x0C\xDB", "\x0C\x16\x01\x0C\xDB"},
        {"avatar and ansi as it is", avatar_and_ansi, "\x0C\xDB\x1b[2m", "\x0C\xDB\x1b[2m"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(sent_through(c.terminal, c.bytes), c.sent);
    }
}

TEST_F(caller_charset_line, keys_typed_on_a_utf8_terminal) {
    struct key_case {
        const char* name;
        caller_terminal terminal;
        std::string typed;
        std::string keys;
    };
    const key_case cases[] = {
        {"ascii and controls", ansi, "q\r\x1b[A\b", "q\r\x1b[A\b"},
        {"accent and block", ansi, "\xC3\xA9\xE2\x96\x88", "\x82\xDB"},
        {"no glyph dropped", ansi, "a\xE2\x82\xAC" "b\xF0\x9F\x98\x80" "c", "abc"},
        {"glyphs of control bytes are not controls", ansi, "\xE2\x99\xAA\xE2\x97\x98", ""},  // note and 08h's glyph
        {"broken sequence does not hold the next key", ansi, "\xC3" "1\xE2\x96\r", "1\r"},
        {"overlong and surrogate dropped", ansi, "\xC0\xB1\xE0\x80\xB1\xED\xA0\x80" "2", "2"},
        {"stray continuation dropped", plain, "\x80\xBF" "3", "3"},
        {"avatar caller types CP437", avatar, "\x82\xDB", "\x82\xDB"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        line.input.clear();
        EXPECT_EQ(typed_through(c.terminal, c.typed), c.keys);
    }
}

// A character split over two kernel turns comes out whole at the second.
TEST_F(caller_charset_line, a_character_split_between_turns) {
    platform::charset_line wrapped(line, caller_charset::utf8, current_mode);
    line.feed("\xE2\x96");
    EXPECT_EQ(keys_read(wrapped), "");
    line.feed("\x88");
    EXPECT_EQ(keys_read(wrapped), "\xDB");
}

// Purging the input forgets half a character too.
TEST_F(caller_charset_line, purge_forgets_half_a_character) {
    platform::charset_line wrapped(line, caller_charset::utf8, current_mode);
    line.feed("\xC3");
    EXPECT_EQ(keys_read(wrapped), "");
    wrapped.purge_input(0);
    line.feed("\xA9" "x");
    EXPECT_EQ(keys_read(wrapped), "x");
}

// A utf8 line sends nothing of its own at session start.
TEST_F(caller_charset_line, utf8_asks_nothing) {
    platform::charset_line wrapped(line, caller_charset::utf8, current_mode);
    wrapped.open(0);
    wrapped.set_speed(0, 0x03, 19200);
    EXPECT_EQ(line.sent, "");
    EXPECT_EQ(wrapped.in_use(), caller_charset::utf8);
}

class auto_question : public caller_charset_line {
protected:
    // Start an `auto` session on this terminal with keys typed before it answers.
    std::unique_ptr<platform::charset_line> start(scripted_terminal& terminal, const std::string& typed = "") {
        auto wrapped = std::make_unique<platform::charset_line>(line, caller_charset::automatic, current_mode);
        line.feed(typed);
        clock.on_wait = [&] { terminal.run(line); };
        started_at = clock.now;
        wrapped->open(0);
        wrapped->set_speed(0, 0x03, 19200);
        waited = clock.now - started_at;
        clock.on_wait = nullptr;
        return wrapped;
    }
    uint32_t started_at = 0;
    uint32_t waited = 0;
};

TEST_F(auto_question, terminals_answer_and_keys_typed_meanwhile_are_kept) {
    struct terminal_case {
        const char* name;
        enum scripted_terminal::kind kind;
        caller_charset decided;
        const char* erase;
        std::string typed;    // before the question
        std::string between;  // between the two answers
        std::string keys;
    };
    const terminal_case cases[] = {
        {"utf8", scripted_terminal::utf8, caller_charset::utf8, "\x1b[u \x1b[u", "2", "\xC3\xA9\x1b[B", "2\x82\x1b[B"},
        {"cp437", scripted_terminal::cp437, caller_charset::cp437, "\x1b[u  \x1b[u", "3", "\x82\x1b[B", "3\x82\x1b[B"},
        {"silent", scripted_terminal::silent, caller_charset::cp437, "\x1b[u  \x1b[u", "4\x1b[D\x1b", "", "4\x1b[D\x1b"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        line.sent.clear();
        line.input.clear();
        scripted_terminal terminal{c.kind, c.between};
        auto wrapped = start(terminal, c.typed);
        EXPECT_EQ(wrapped->in_use(), c.decided);
        EXPECT_EQ(line.sent, std::string(question) + c.erase);
        EXPECT_EQ(keys_read(*wrapped), c.keys);
        if (c.kind == scripted_terminal::silent) {
            EXPECT_GE(waited, 18u) << "a second";
            EXPECT_LE(waited, 20u);
        } else {
            EXPECT_LE(waited, 2u) << "no waiting once both answers are in";
        }
        // The screen is as it was: the cursor back where the question began.
        terminal.run(line);
        EXPECT_EQ(terminal.column, 7);
    }
}

// The decided set is what the line speaks from then on.
TEST_F(auto_question, the_answer_holds_for_the_session) {
    scripted_terminal terminal{scripted_terminal::utf8, ""};
    auto wrapped = start(terminal);
    line.sent.clear();
    wrapped->send(0, 0xDB);
    EXPECT_EQ(line.sent, "\xE2\x96\x88");

    scripted_terminal old{scripted_terminal::cp437, ""};
    wrapped = start(old);
    line.sent.clear();
    wrapped->send(0, 0xDB);
    EXPECT_EQ(line.sent, "\xDB");
}

// An answer that comes after the second is over is not taken as keys
// (its ESC would quit the menu); an Esc typed alone still is a key.
TEST_F(auto_question, a_late_answer_is_not_keys) {
    scripted_terminal terminal{scripted_terminal::silent, ""};
    auto wrapped = start(terminal);
    EXPECT_EQ(wrapped->in_use(), caller_charset::cp437);
    line.feed("\x1b[3;7R" "1");
    EXPECT_EQ(keys_read(*wrapped), "1");
    line.feed("\x1b");
    EXPECT_EQ(keys_read(*wrapped), "\x1b");
    line.feed("\x1b[3;9R" "2");
    EXPECT_EQ(keys_read(*wrapped), "2");
    line.feed("\x1b[3;9R");
    EXPECT_EQ(keys_read(*wrapped), "\x1b[3;9R") << "two answers came: the third is keys";
}

// Non-ANSI sessions are not asked and speak CP437.
TEST_F(auto_question, plain_and_avatar_callers_are_not_asked) {
    for (caller_terminal terminal : {plain, avatar, avatar_and_ansi}) {
        mode = terminal;
        line.sent.clear();
        scripted_terminal utf8_terminal{scripted_terminal::utf8, ""};
        auto wrapped = start(utf8_terminal);
        EXPECT_EQ(line.sent, "");
        EXPECT_EQ(waited, 0u);
        EXPECT_EQ(wrapped->in_use(), caller_charset::cp437);
    }
}

// A caller gone during the question ends the wait at once.
TEST_F(auto_question, carrier_lost_while_asking) {
    scripted_terminal terminal{scripted_terminal::silent, ""};
    line.carrier = false;
    auto wrapped = start(terminal);
    EXPECT_EQ(waited, 0u);
    EXPECT_EQ(wrapped->in_use(), caller_charset::cp437);
}

}  // namespace
