// Drawing the screen model on a terminal: the exact bytes of a small change,
// and what an independent terminal (libvterm) shows after full and partial
// redraws, on terminals of the full size and smaller.
#include <gtest/gtest.h>

#include <string>

#include "platform/cp437.h"
#include "platform/screen.h"
#include "platform/terminal_render.h"
#include "support/vterm_screen.h"

namespace {

using platform::screen;
using platform::terminal::renderer;

// The model observed by a renderer, as the terminal display wires them.
struct observed : platform::screen_observer {
    screen model;
    renderer r;
    observed() { model.add_observer(this); }
    ~observed() override { model.remove_observer(this); }
    void cells_changed(int col, int row, int width) override { r.damage(col, row, width); }
    void bell() override { r.ring(); }
    std::string render() { return r.render(model); }
};

// ANSI colour index of each PC colour (PC blue is 1, ANSI blue is 4).
constexpr int ansi_of_pc[8] = {0, 4, 2, 6, 1, 5, 3, 7};

// Every shown cell of the terminal holds the model's glyph in its colours.
void expect_terminal_shows(const replay::vterm_screen& term, const screen& model, int cols, int rows) {
    int mismatches = 0;
    for (int row = 1; row <= rows; ++row)
        for (int col = 1; col <= cols; ++col) {
            const platform::cell& c = model.at(col, row);
            int fg = ansi_of_pc[c.attr & 7] + ((c.attr & 8) ? 8 : 0);
            int bg = ansi_of_pc[(c.attr >> 4) & 7];
            bool blink = (c.attr & 0x80) != 0;
            if (term.ch(col, row) != platform::cp437::to_unicode(c.ch) || term.fg(col, row) != fg ||
                term.bg(col, row) != bg || term.blink(col, row) != blink) {
                if (++mismatches <= 5)
                    ADD_FAILURE() << "cell " << col << "," << row << ": char " << int(c.ch) << " attr " << int(c.attr)
                                  << " shows U+" << std::hex << uint32_t(term.ch(col, row)) << std::dec << " fg "
                                  << term.fg(col, row) << " bg " << term.bg(col, row) << " blink "
                                  << term.blink(col, row);
            }
        }
    EXPECT_EQ(mismatches, 0);
}

TEST(terminal_render, box_characters_and_colours_as_utf8_and_sgr) {
    observed o;
    o.render();  // the first render draws everything
    o.model.textattr(0x4F);
    o.model.putch(0xC4);
    o.model.putch(0xDB);
    o.model.gotoxy(10, 5);
    o.model.textattr(0x8E);
    o.model.putch(0xDC);
    o.model.textattr(0x70);
    o.model.putch('A');
    EXPECT_EQ(o.render(),
              "\x1b[0;97;41m\xe2\x94\x80\xe2\x96\x88"  // 4Fh: bright white on red
              "\x1b[5;10H\x1b[0;93;40;5m\xe2\x96\x84"  // 8Eh: blinking yellow on black
              "\x1b[0;30;47mA");                       // 70h: black on light grey
}

TEST(terminal_render, only_changed_cells_are_sent_again) {
    observed o;
    o.model.cputs("hello");
    std::string first = o.render();
    EXPECT_EQ(first.rfind("\x1b[0m\x1b[H\x1b[2J", 0), 0u) << "a first render clears the terminal";
    EXPECT_EQ(o.render(), "") << "nothing changed";

    // The same text in the same colour again: only the cursor moves back.
    o.model.gotoxy(1, 1);
    EXPECT_EQ(o.render(), "\x1b[1;1H");
    o.model.cputs("hello");
    EXPECT_EQ(o.render(), "\x1b[1;6H");

    // One letter changed: that cell alone, then the cursor where the model has it.
    o.model.gotoxy(2, 1);
    o.model.putch('a');
    EXPECT_EQ(o.render(), "\x1b[1;2Ha");
    o.model.gotoxy(6, 1);
    EXPECT_EQ(o.render(), "\x1b[1;6H");

    // After redraw_all (a resume) everything is sent again.
    o.r.redraw_all();
    EXPECT_GT(o.render().size(), 2000u);
}

TEST(terminal_render, full_redraw_shows_every_glyph_and_colour) {
    observed o;
    for (int i = 0; i < 256; ++i) {
        uint8_t cell[2] = {static_cast<uint8_t>(i), static_cast<uint8_t>((i * 37) & 0xFF)};
        o.model.puttext(1 + i % 64, 1 + i / 64, 1 + i % 64, 1 + i / 64, cell);
    }
    for (int a = 0; a < 256; ++a) {
        uint8_t cell[2] = {0xDB, static_cast<uint8_t>(a)};
        o.model.puttext(1 + a % 80, 6 + a / 80, 1 + a % 80, 6 + a / 80, cell);
    }
    o.model.gotoxy(33, 17);
    replay::vterm_screen term(80, 25);
    term.feed(o.render());
    expect_terminal_shows(term, o.model, 80, 25);
    EXPECT_EQ(term.cursor_col(), 33);
    EXPECT_EQ(term.cursor_row(), 17);
}

// Partial redraws after writes, scrolling, clears and rectangles leave the
// terminal equal to the model.
TEST(terminal_render, partial_redraws_keep_the_terminal_equal_to_the_model) {
    observed o;
    replay::vterm_screen term(80, 25);
    term.feed(o.render());

    o.model.window(1, 24, 80, 25);
    o.model.textattr(0x70);
    o.model.clrscr();
    o.model.cputs("status line");
    o.model.window(1, 1, 80, 23);
    term.feed(o.render());
    for (int i = 0; i < 30; ++i) {
        o.model.textattr(static_cast<uint8_t>(0x10 + i));
        o.model.cprintf("line %d \xC4\xC4\xDB\xDC\r\n", i);
        if (i % 7 == 0) term.feed(o.render());
    }
    term.feed(o.render());
    expect_terminal_shows(term, o.model, 80, 25);

    uint8_t saved[4000];
    o.model.gettext(1, 1, 80, 25, saved);
    o.model.window(1, 1, 80, 25);
    o.model.textattr(0x07);
    o.model.clrscr();
    term.feed(o.render());
    expect_terminal_shows(term, o.model, 80, 25);
    o.model.puttext(1, 1, 80, 25, saved);
    o.model.gotoxy(5, 5);
    term.feed(o.render());
    expect_terminal_shows(term, o.model, 80, 25);
    EXPECT_EQ(term.cursor_col(), 5);
    EXPECT_EQ(term.cursor_row(), 5);
}

TEST(terminal_render, smaller_terminal_shows_what_fits_and_says_so) {
    observed o;
    for (int row = 1; row <= 25; ++row) {
        o.model.gotoxy(1, row);
        o.model.textattr(static_cast<uint8_t>(row));
        o.model.cprintf("row %02d %s", row, std::string(80, 'x').c_str());
    }
    o.model.window(1, 1, 80, 23);
    o.model.gotoxy(70, 3);
    o.r.resize(60, 20);
    replay::vterm_screen term(60, 20);
    term.feed(o.render());
    expect_terminal_shows(term, o.model, 60, 19);
    EXPECT_EQ(term.row_ascii(20, 60), platform::terminal::small_terminal_notice(60, 20));
    EXPECT_NE(term.row_ascii(20, 60).find("60x20 is smaller than 80x25"), std::string::npos);
    EXPECT_EQ(term.cursor_col(), 60) << "cursor kept inside what is shown";
    EXPECT_EQ(term.cursor_row(), 3);

    // Changes outside what fits send nothing, not even a wrapped character.
    o.model.gotoxy(70, 5);
    o.model.putch('!');
    o.model.gotoxy(1, 21);
    o.model.putch('!');
    o.model.gotoxy(70, 3);
    EXPECT_EQ(o.render(), "");
    EXPECT_EQ(term.row_ascii(20, 60), platform::terminal::small_terminal_notice(60, 20));

    // Back to a full-size terminal: everything, and no notice.
    o.r.resize(80, 25);
    replay::vterm_screen full(80, 25);
    full.feed(o.render());
    expect_terminal_shows(full, o.model, 80, 25);
}

TEST(terminal_render, narrow_but_tall_terminal_keeps_all_rows) {
    observed o;
    o.model.gotoxy(1, 25);
    o.model.cputs("bottom");
    o.r.resize(40, 30);
    replay::vterm_screen term(40, 30);
    term.feed(o.render());
    expect_terminal_shows(term, o.model, 40, 25);
    EXPECT_EQ(term.row_ascii(30, 40), platform::terminal::small_terminal_notice(40, 30));
}

// A node monitor's footer sits under the 25 rows, or takes the last row of
// a terminal with no room for it; the model's rows stay above it.
TEST(terminal_render, footer_goes_under_the_screen_or_on_the_last_row) {
    struct size_case {
        int rows;
        int footer_row;
    } cases[] = {{26, 26}, {30, 26}, {25, 25}};
    for (const auto& c : cases) {
        observed o;
        o.model.gotoxy(1, 25);
        o.model.cputs("status row 25");
        o.model.gotoxy(1, 24);
        o.r.set_footer(" node 1: Ctrl-] detaches");
        o.r.resize(80, c.rows);
        replay::vterm_screen term(80, c.rows);
        term.feed(o.render());
        EXPECT_EQ(term.row_ascii(c.footer_row, 80), " node 1: Ctrl-] detaches" + std::string(56, ' ')) << c.rows;
        expect_terminal_shows(term, o.model, 80, c.footer_row - 1);
        EXPECT_EQ(term.cursor_row(), 24) << c.rows;
        // A change on the last model row that fits never lands on the footer.
        o.model.gotoxy(1, 25);
        o.model.cputs("changed");
        term.feed(o.render());
        EXPECT_EQ(term.row_ascii(c.footer_row, 80).substr(0, 24), " node 1: Ctrl-] detaches") << c.rows;
    }
}

TEST(terminal_render, bell_rings_the_terminal) {
    observed o;
    o.render();
    o.model.putch('\a');
    EXPECT_TRUE(o.r.needs_render(o.model));
    EXPECT_EQ(o.render(), "\a");
    EXPECT_FALSE(o.r.needs_render(o.model));
}

}  // namespace
