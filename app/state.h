// Everything RANKSCOPE keeps while it runs, in one place: the settings the
// program entry loaded, the node, the user base chosen and found, and the
// menu's screens. A run of the door starts from these defaults (keeping the
// settings); tests start from them whole with `app = {}`.
#pragma once

#include <cstdint>
#include <iterator>
#include <optional>
#include <string>

#include "platform/settings_file.h"
#include "rankscope.h"
#include "settings.h"
#include "userbase.h"

struct program_state {
    // The settings file read and the environment beside it (settings.h).
    platform::settings_file settings{{std::begin(settings::known), std::end(settings::known)}};

    // The node number in decimal, 1 to 65535: the command line's, else the
    // drop file's, else 1.
    std::string node;
    // The drop-file directory of this run.
    std::string board_directory;
    // The RA 1.1x user base's directory (CONFIG.RA's message base path, else
    // the drop-file directory); none when it is longer than the 58
    // characters RA 1.1x takes: the screens then read nothing rather than a
    // cut-down (different) directory.
    std::optional<std::string> msg_path = std::string();
    // Whether the latest find_ra_base loaded CONFIG.RA.
    bool config_read = false;
    // The user base the screens rank (userbase.h).
    userbase::choice userbase;

    // Whether the log's first line of the session is out.
    bool start_logged = false;
    // The ranking screen last shown, whether one is being drawn, and whether
    // chat or the shell ended while it was (it is then drawn again).
    int16_t (*last_ranking)() = callers;
    bool drawing = false;
    bool redraw_pending = false;
};

extern program_state app;
