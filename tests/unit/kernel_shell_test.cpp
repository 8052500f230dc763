// The sysop's DOS shell from the kernel's shell key, on a fake host: the
// texts and callbacks around it, the local screen and the current directory
// saved and restored, keys typed meanwhile discarded, and what the turns
// after a long shell make of the time it took.
#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "support/door_fixture.h"

namespace {

const std::string before_text = "\n\rPlease wait a moment...\n\r";
const std::string after_text = "\n\r...Thanks for waiting\n\r\n\r";

// What the callbacks and the shell saw, for captureless callbacks.
std::vector<std::string> events;
class kernel_shell;
kernel_shell* current = nullptr;

class kernel_shell : public door_fixture {
protected:
    void SetUp() override {
        door_fixture::SetUp();
        events.clear();
        current = this;
        start_session(2400, 0);
        od_control.caller_timelimit = 60;
        start = clock.now;
        sent_before = line.sent.size();
        host.cwd = "/home/board";
        od_control.od_cbefore_shell = [] { events.push_back("before: sent '" + current->sent() + "'"); };
        od_control.od_cafter_shell = [] { events.push_back("after: cwd " + current->host.cwd); };
    }
    void TearDown() override {
        current = nullptr;
        door_fixture::TearDown();
    }

    std::optional<int> shell_key() {
        keys.press(KEY_ALT_J);
        return run([] { od_kernal(); });
    }
    std::string sent() const { return line.sent.substr(sent_before); }
    // The screen the shell starts on: cleared in attribute 7 but for the
    // note on its first row, the cursor under it.
    bool shell_screen() const {
        std::string note = "Type exit to return to the door.";
        if (row(1) != note + std::string(80 - note.size(), ' ') || screen.cursor_col() != 1 || screen.cursor_row() != 2)
            return false;
        for (int r = 1; r <= 25; ++r)
            if ((r > 1 && row(r) != std::string(80, ' ')) || screen.row_attrs(r) != std::string(80, '\x07')) return false;
        return true;
    }

    uint32_t start = 0;
    size_t sent_before = 0;
};

TEST_F(kernel_shell, runs_comspec_between_its_texts_and_restores_directory_and_keys) {
    host.env["COMSPEC"] = "/bin/sh";
    od_disp_str("hello\n\r");
    runtime::add_to_buffer('k');  // waiting since before the shell
    host.on_shell = [this](const char*) {
        platform::text_info window{};
        screen.gettextinfo(&window);
        events.push_back("shell: sent '" + sent() + "' cleared " + std::to_string(shell_screen()) + " window " +
                         std::to_string(window.winleft) + "," + std::to_string(window.wintop) + "-" +
                         std::to_string(window.winright) + "," + std::to_string(window.winbottom));
        host.cwd = "/tmp/elsewhere";
        line.feed("typed in the shell");
        return 0;
    };
    uint32_t turns_before = kernel_turns();
    ASSERT_EQ(shell_key(), std::nullopt);

    EXPECT_EQ(host.shell_commands, std::vector<std::string>{"/bin/sh"});
    EXPECT_EQ(events, (std::vector<std::string>{
                          "before: sent 'hello\n\r'",
                          "shell: sent 'hello\n\r" + before_text + "' cleared 1 window 1,1-80,25",
                          "after: cwd /home/board",
                      }));
    EXPECT_EQ(sent(), "hello\n\r" + before_text + after_text);
    EXPECT_EQ(host.cwd, "/home/board");
    EXPECT_EQ(host.dir_changes, std::vector<std::string>{"/home/board"});
    // The ring and the driver's input were emptied.
    EXPECT_EQ(keys_queued(), 0);
    EXPECT_TRUE(line.input.empty());
    auto calls = line.calls();
    EXPECT_NE(std::find(calls.begin(), calls.end(), "purge 0"), calls.end());
    // No turn of its own ran while the shell did.
    EXPECT_EQ(kernel_turns() - turns_before, 1u);
}

// The caller's line is buffered and no turn runs while the shell does, so
// the notice must have left before the shell starts, not after it ends.
TEST_F(kernel_shell, the_caller_has_the_notice_while_the_shell_runs) {
    host.env["COMSPEC"] = "/bin/sh";
    od_disp_str("hello\n\r");
    std::string out_while_shell;
    host.on_shell = [&](const char*) {
        out_while_shell = line.sent.substr(sent_before, line.flushed - std::min(line.flushed, sent_before));
        return 0;
    };
    ASSERT_EQ(shell_key(), std::nullopt);
    EXPECT_EQ(out_while_shell, "hello\n\r" + before_text);
}

TEST_F(kernel_shell, screen_comes_back_as_it_was_before_the_after_text) {
    host.env["COMSPEC"] = "/bin/sh";
    od_disp_str("first line\n\rsecond");
    screen.textattr(0x1E);
    // The expected screen: this one with both texts echoed where the door's cursor is.
    platform::screen expected = screen;
    for (char ch : before_text + after_text) expected.putch(static_cast<uint8_t>(ch));
    host.on_shell = [this](const char*) {
        screen.cputs("the sysop's shell scribbles here");
        return 0;
    };
    ASSERT_EQ(shell_key(), std::nullopt);
    for (int r = 1; r <= 25; ++r) {
        EXPECT_EQ(row(r), expected.row_text(r)) << "row " << r;
        EXPECT_EQ(screen.row_attrs(r), expected.row_attrs(r)) << "row " << r;
    }
}

struct unset_case {
    const char* name;
    std::optional<std::string> comspec;
};

class kernel_shell_unset : public kernel_shell, public ::testing::WithParamInterface<unset_case> {};

// Without a shell named, the sysop reads why on the status line for five
// seconds; the caller is not asked to wait, nothing runs, and the session
// goes on.
TEST_P(kernel_shell_unset, says_so_on_the_status_line_and_the_session_goes_on) {
    auto c = GetParam();
    if (c.comspec) host.env["COMSPEC"] = *c.comspec;
    od_disp_str("on screen");
    ASSERT_EQ(run([] { od_kernal(); }), std::nullopt);
    const std::string name_row = row(24);
    const std::string status_attrs = screen.row_attrs(24);
    ASSERT_EQ(shell_key(), std::nullopt);
    EXPECT_TRUE(host.shell_commands.empty());
    EXPECT_TRUE(events.empty()) << "no callbacks around a shell that does not run";
    EXPECT_EQ(sent(), "on screen");
    EXPECT_EQ(row(1).substr(0, 9), "on screen");
    const std::string note = "No shell: set COMSPEC, e.g. COMSPEC=/bin/sh";
    EXPECT_EQ(row(24).substr(0, 57), note + std::string(57 - note.size(), ' '));
    EXPECT_EQ(row(24).substr(57), name_row.substr(57)) << "the tags and [Line: 1] stay";
    EXPECT_EQ(screen.row_attrs(24).substr(0, 57), std::string(57, '\xF0'));
    EXPECT_EQ(host.cwd, "/home/board");

    keys.type("x");
    ASSERT_EQ(run([] { od_kernal(); }), std::nullopt);
    EXPECT_EQ(runtime::get_char(), 'x');
    EXPECT_EQ(row(24).substr(0, note.size()), note) << "still up";
    clock.now += 92;
    ASSERT_EQ(run([] { od_kernal(); }), std::nullopt);
    EXPECT_EQ(row(24), name_row) << "the status line back";
    EXPECT_EQ(screen.row_attrs(24), status_attrs);
}

INSTANTIATE_TEST_SUITE_P(comspec, kernel_shell_unset,
                         ::testing::Values(unset_case{"unset", std::nullopt}, unset_case{"empty", ""}),
                         [](const auto& info) { return std::string(info.param.name); });

// Over the help view the note goes the same way, and the help view comes back.
TEST_F(kernel_shell, a_note_over_the_help_view_gives_it_back) {
    keys.press(KEY_F9);
    ASSERT_EQ(run([] { od_kernal(); }), std::nullopt);
    const std::string help_row = row(24);
    ASSERT_EQ(shell_key(), std::nullopt);
    EXPECT_EQ(row(24).substr(0, 9), "No shell:");
    clock.now += 92;
    ASSERT_EQ(run([] { od_kernal(); }), std::nullopt);
    EXPECT_EQ(row(24), help_row);
}

TEST_F(kernel_shell, texts_and_callbacks_that_are_none_are_skipped) {
    host.env["COMSPEC"] = "/bin/sh";
    od_control.od_before_shell = nullptr;
    od_control.od_after_shell = nullptr;
    od_control.od_cbefore_shell = nullptr;
    od_control.od_cafter_shell = nullptr;
    ASSERT_EQ(shell_key(), std::nullopt);
    EXPECT_EQ(host.shell_commands.size(), 1u);
    EXPECT_EQ(sent(), "");
    EXPECT_TRUE(events.empty());
}

// The shell does not renew last_activity: after one longer than the
// inactivity limit the next turn ends the session, unless the caller typed
// something after the shell ended; then one minute is charged for it.
TEST_F(kernel_shell, the_turn_after_a_long_shell_ends_for_inactivity) {
    host.env["COMSPEC"] = "/bin/sh";
    host.on_shell = [this](const char*) {
        clock.now += 5000;
        return 0;
    };
    ASSERT_EQ(shell_key(), std::nullopt);
    EXPECT_EQ(od_control.caller_timelimit, 60);
    EXPECT_EQ(run([] { od_kernal(); }), 4);
    EXPECT_EQ(od_control.caller_timelimit, 60);  // the end comes before the charge
}

TEST_F(kernel_shell, a_character_after_the_shell_keeps_the_session) {
    host.env["COMSPEC"] = "/bin/sh";
    host.on_shell = [this](const char*) {
        clock.now += 5000;
        line.feed("lost");                   // typed during the shell: purged
        line.feed_at(clock.now, "y");  // arrives once the shell is over
        return 0;
    };
    ASSERT_EQ(shell_key(), std::nullopt);
    EXPECT_EQ(run([] { od_kernal(); }), std::nullopt);
    EXPECT_EQ(od_control.caller_timelimit, 59);
    EXPECT_EQ(runtime::get_char(), 'y');
    EXPECT_EQ(runtime::get_char(), 0);
}

}  // namespace
