// The four TOP TEN screens as one algorithm: tally one figure per user, pick
// the ten largest, choose a chart scale (scales.cpp) by the leader's share,
// then draw names, figures, bars, the total line and the number-one line.
// The screens differ only in their row of data below.
#include <array>
#include <cstdio>
#include <cstring>

#include "rankscope.h"
#include "runtime/door.h"

int32_t call[max_users];
int16_t bar_name[10];
int16_t multiplier;
char topguy[36];

namespace {

// What one screen tallies and how it words its figures.
struct ranking {
    uint16_t user_rec::*figure;
    const char* figure_format;  // takes the figure as an int
    const char* total_large;    // total above 999; takes total / divisor as unsigned long
    unsigned long divisor;
    const char* total_small;  // takes the total as unsigned long
    const char* number_one;   // takes the leader's name
};

constexpr ranking callers_ranking{
    &user_rec::num_calls, "%7i",
    "TOTAL FOR TOP TEN CALLERS = %lu CALLS           ", 1,
    "TOTAL FOR TOP TEN CALLERS = %lu CALLS           ",
    " The NUMBER ONE top caller is %s "};
constexpr ranking uploaders_ranking{
    &user_rec::upload_k, "%8u",
    "TOTAL FOR TOP TEN UPLOADERS = %lu Meg           ", 1000,
    "TOTAL FOR TOP TEN UPLOADERS = %lu kb           ",
    " The NUMBER ONE top uploader is %s "};
constexpr ranking downloaders_ranking{
    &user_rec::download_k, "%8u",
    "TOTAL FOR TOP TEN DOWNLOADERS = %lu Meg                ", 1000,
    "TOTAL FOR TOP TEN DOWNLOADERS = %lu kb                ",
    " The NUMBER ONE top downloader is %s "};
constexpr ranking message_ranking{
    &user_rec::msgs_posted, "%8u",
    "TOTAL FOR TOP TEN MESSAGE WRITERS = %lu Thousand Messages        ", 1000,
    "TOTAL FOR TOP TEN MESSAGE WRITERS = %lu Messages                ",
    " The NUMBER ONE top message writer is %s "};

constexpr uint8_t notice_colour = 0x8E;
constexpr uint8_t leader_colour = 0x02;
constexpr uint8_t name_colour = 0x03;
constexpr uint8_t bar_colour = 0x04;
constexpr uint8_t own_colour = 0x0F;  // the caller's own line and bar; also every figure
constexpr uint8_t shadow_colour = 0x08;
constexpr uint8_t total_colour = 0x02;
constexpr uint8_t number_one_colour = 0x4F;

// A name line runs to column 80 at the most: a longer one would wrap onto the
// next row's axis. Places 1-9 start "p - " at column 49, place 10 "10 - " at 48.
constexpr int name_room = 80 - (49 + 4) + 1;

bool is_caller(const char* name) { return std::strcmp(name, od_control.user_name) == 0; }

// A bar of `height` rows for place p (1-10): two cells and a shadow column,
// level 10 on row 8 down to level 1 on row 17.
void draw_bar(int place, int32_t height, uint8_t colour) {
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

// Read the whole base into `call`; the number of records tallied.
int16_t tally(const ranking& r) {
    int16_t number = 0;
    if (!msg_path_fits) return 0;
    od_open_users(msg_path);  // a base that did not open is tried once more by the read
    while (number < max_users && od_read_user(-1)) {
        // The sysop's own record always counts 1.
        bool sysop = std::strcmp(user_record->name, od_control.sysop_name) == 0;
        call[number] = sysop ? 1 : user_record->*r.figure;
        ++number;
    }
    return number;
}

int16_t show_ranking(const ranking& r) {
    od_set_attrib(notice_colour);
    od_set_cursor(20, 9);
    od_disp_str("READING...");
    int16_t number = tally(r);
    od_set_cursor(20, 9);
    od_disp_str("SORTING...");

    // Ten passes, each taking the largest tally left; among equal tallies the
    // lowest record number wins. Once nothing above zero is left, the places
    // from there on stay empty.
    std::array<int32_t, 10> sort_call{};
    uint32_t tcalls = 0;
    int places = 0;
    for (int p = 0; p < 10; ++p) {
        int32_t best = 0;
        int16_t pick = -1;
        for (int16_t i = 0; i < number; ++i) {
            if (call[i] > best) {
                best = call[i];
                pick = i;
            }
        }
        bar_name[p] = pick;
        sort_call[p] = best;
        if (pick < 0) continue;
        tcalls += static_cast<uint32_t>(best);
        call[pick] = 0;
        ++places;
    }

    // An empty board has no leader: it gets the mini scale.
    uint32_t share = tcalls == 0 ? 0 : static_cast<uint32_t>(sort_call[0]) * 100 / tcalls;
    if (share <= 10) {
        multiplier = 100;
        mini_scale();
    } else if (share <= 29) {
        multiplier = 50;
        small_scale();
    } else if (share <= 50) {
        multiplier = 20;
        mid_scale();
    } else {
        multiplier = 10;
        big_scale();
    }

    topguy[0] = '\0';
    for (int p = 1; p <= places; ++p) {
        bool have = od_read_user(bar_name[p - 1]);
        bool own = have && is_caller(user_record->name);
        if (have) {
            od_set_cursor(8 + p, p == 10 ? 48 : 49);
            od_set_attrib(own ? own_colour : p == 1 ? leader_colour : name_colour);
            od_printf("%i - %.*s", p, name_room, user_record->name);
            if (p == 1) std::snprintf(topguy, sizeof topguy, "%s", user_record->name);
            od_set_cursor(8 + p, 72);
            od_set_attrib(own_colour);
            od_printf(r.figure_format, static_cast<int>(user_record->*r.figure));
        }
        auto height = static_cast<int32_t>(static_cast<uint32_t>(sort_call[p - 1]) * multiplier / tcalls);
        draw_bar(p, height, own ? own_colour : p == 1 ? leader_colour : bar_colour);
    }
    od_close_users();

    od_set_attrib(total_colour);
    od_set_cursor(6, 6);
    if (tcalls > 999)
        od_printf(r.total_large, static_cast<unsigned long>(tcalls / r.divisor));
    else
        od_printf(r.total_small, static_cast<unsigned long>(tcalls));

    od_set_cursor(21, 4);
    od_set_attrib(number_one_colour);
    if (places > 0) {
        if (!is_caller(topguy))
            od_printf(r.number_one, topguy);
        else
            od_printf(" Congratulations! You are Numero Uno! ");
    }
    return 0;
}

}  // namespace

int16_t callers() { return show_ranking(callers_ranking); }
int16_t uploaders() { return show_ranking(uploaders_ranking); }
int16_t downloaders() { return show_ranking(downloaders_ranking); }
int16_t message() { return show_ranking(message_ranking); }
