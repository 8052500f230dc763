// The four TOP TEN screens: "READING..." while the board is read, "SORTING..."
// while it is ranked (ranking.cpp), then the chart drawn: a scale
// (scales.cpp) by the leader's share, names, figures, bars, the total line
// and the number-one line. The screens differ only in the figure ranked.
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>

#include "ranking.h"
#include "rankscope.h"
#include "runtime/door.h"
#include "settings.h"
#include "userbase.h"

namespace ranking {

namespace {

constexpr uint8_t notice_colour = 0x8E;
constexpr uint8_t leader_colour = 0x02;
constexpr uint8_t name_colour = 0x03;
constexpr uint8_t bar_colour = 0x04;
constexpr uint8_t own_colour = 0x0F;  // the caller's own line and bar; also every figure
constexpr uint8_t shadow_colour = 0x08;
constexpr uint8_t total_colour = 0x02;
constexpr uint8_t number_one_colour = 0x4F;

// A name ends before the figure's column (72), so no letters are left
// behind the figure. Places 1-9 start "p - " at column 49, place 10 "10 - "
// at 48: either way the name starts at column 53.
constexpr int name_room = 72 - (49 + 4);

const char* number_one_format(figure what) {
    switch (what) {
        case figure::calls: return " The NUMBER ONE top caller is %s ";
        case figure::uploads: return " The NUMBER ONE top uploader is %s ";
        case figure::downloads: return " The NUMBER ONE top downloader is %s ";
        case figure::messages: return " The NUMBER ONE top message writer is %s ";
    }
    return "";
}

void draw_scale(scale chart) {
    switch (chart) {
        case scale::mini: mini_scale(); break;
        case scale::small: small_scale(); break;
        case scale::mid: mid_scale(); break;
        case scale::big: big_scale(); break;
    }
}

// A bar of `height` rows for place p (1-10): two cells and a shadow column,
// level 10 on row 8 down to level 1 on row 17.
void draw_bar(int place, int height, uint8_t colour) {
    int column = 6 + 4 * (place - 1);
    for (int level = 10; level >= 1; --level) {
        od_set_cursor(18 - level, column);
        if (height >= level) {
            od_set_attrib(colour);
            od_disp_str("\xDB\xDB");
            od_set_attrib(shadow_colour);
            od_disp_str(height > level ? "\xDB" : "\xDC");
        }
    }
}

int16_t show(figure what) {
    od_set_attrib(notice_colour);
    od_set_cursor(20, 9);
    od_disp_str("READING...");
    std::vector<boards::board_user> users = read_board();
    od_set_cursor(20, 9);
    od_disp_str("SORTING...");
    draw(rank(users, what, session_people()));
    return 0;
}

}  // namespace

std::vector<boards::board_user> read_board() { return userbase::read(); }

people session_people() {
    people who;
    who.sysop = sysop_name();
    who.caller = od_control.user_name;
    if (std::optional<std::string> names = settings::get("exclude")) who.excluded = split_names(*names);
    who.exact_case = userbase::exact_names();
    return who;
}

void draw(const result& r, bool own_line) {
    draw_scale(r.chart);
    od_set_attrib(leader_colour);
    for (size_t i = 0; i < r.places.size(); ++i) {
        const place& pl = r.places[i];
        int p = static_cast<int>(i) + 1;
        bool own = own_line && pl.caller;
        od_set_cursor(8 + p, p == 10 ? 48 : 49);
        od_set_attrib(own ? own_colour : p == 1 ? leader_colour : name_colour);
        od_printf("%i - %.*s", p, name_room, pl.name.c_str());
        od_set_cursor(8 + p, 72);
        od_set_attrib(own_colour);
        od_disp_str(figure_text(r.what, pl.figure).c_str());
        draw_bar(p, pl.bar, own ? own_colour : p == 1 ? leader_colour : bar_colour);
    }

    od_set_attrib(total_colour);
    od_set_cursor(6, 6);
    od_disp_str(total_text(r).c_str());

    od_set_cursor(21, 4);
    od_set_attrib(number_one_colour);
    if (!r.places.empty()) {
        if (own_line && r.places[0].caller)
            od_printf(" Congratulations! You are Numero Uno! ");
        else
            od_printf(number_one_format(r.what), r.places[0].name.c_str());
    }
}

}  // namespace ranking

int16_t callers() { return ranking::show(ranking::figure::calls); }
int16_t uploaders() { return ranking::show(ranking::figure::uploads); }
int16_t downloaders() { return ranking::show(ranking::figure::downloads); }
int16_t message() { return ranking::show(ranking::figure::messages); }
