// The ranking door: the program's entry (rankscope_main, the door's main),
// the four TOP TEN screens and the four chart scales. The ranking they draw
// is in ranking.h.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "boards/user_source.h"

// The door's main: command line, title, menu loop. Ends the process through od_exit.
int rankscope_main(int argc, char** argv);

// Row 1: the door's title bar.
void draw_title_bar();

// The RA 1.1x user base's directory into msg_path: CONFIG.RA's message base
// path when CONFIG.RA loads, else `board_dir`. True when CONFIG.RA loaded.
bool find_ra_base(const char* board_dir);
// Whether the latest find_ra_base loaded CONFIG.RA.
bool ra_config_loaded();

// The ranking screens; each returns 0.
int16_t callers();
int16_t uploaders();
int16_t downloaders();
int16_t message();

// The chart scales; each returns 0.
int16_t big_scale();
int16_t mid_scale();
int16_t small_scale();
int16_t mini_scale();

// The door's start in the steps --check takes as well; each refuses to
// start (a Critical Error through the host's put_line and exit) on a
// fault. The command line into the control block and the log's node:
void take_command_line(int argc, char** argv);
// The settings checked before the session (user base named, inactivity):
// the inactivity limit when one is set.
std::optional<int16_t> take_settings();
// After od_init: the user base found and read once; `users` (when given)
// gets its users and `left_out` how many the board would not list.
void take_user_base(std::vector<boards::board_user>* users, size_t* left_out = nullptr);
// The inactivity setting in seconds; `error` says what is wrong with it.
std::optional<int16_t> inactivity_setting(std::string& error);

// The sysop's name: the drop file's, else the `sysop` setting (DOOR_SYSOP)
// for drop files that name none (DOOR32.SYS, DOOR.SYS short form), else the
// one in the board's CONFIG.RA (userbase::configured_sysop); empty when
// nothing names him.
std::string sysop_name();

// Program globals.
extern char node[6];  // the node number in decimal, 1 to 65535
extern char msg_path[59];
extern int16_t key_hit;
// False when the user base directory did not fit msg_path: the screens then
// read nothing rather than a cut-down (different) directory.
extern bool msg_path_fits;
