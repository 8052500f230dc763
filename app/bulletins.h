// `rankscope --bulletins OUTDIR`: the four TOP TEN screens drawn into the
// screen model as for a caller who is not on the list, with the board's name
// and the date on row 2, and each written as bulletins (bulletin_files.h).
// No drop file, no line, no session: the runtime starts without a caller and
// the user base is read once for all four.
#pragma once

#include <chrono>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "app/bulletin_files.h"
#include "app/ranking.h"
#include "boards/user_source.h"

namespace bulletins {

// Starts the runtime without a caller: no drop file read, no line opened,
// output only to the installed console, in ANSI mode so that colours and
// cursor moves apply there. The platform must be installed.
void start_without_caller();

// Draws one ranking as a bulletin into the installed console: the title bar
// on row 1, " BOARD     as of YYYY-MM-DD" on row 2, rows 3 to 5 blank (no menu
// row), the chart on rows 6 to 21 with no caller's own line and no notice.
void draw(const ranking::result& r, std::string_view board_name, std::string_view date);

// Writes the seventeen files into `outdir` from one reading of the board:
// TOPCALL, TOPUP, TOPDOWN, TOPMSG as .ANS .AVT .ASC .PNG, and TOPTEN.JSON.
// The runtime must have been started (start_without_caller). False, with a
// one-line reason, at the first file that cannot be written; every file
// already written is whole. New files get `new_mode`; files that are there
// keep theirs. Temporaries that killed earlier runs left there go first.
bool write_all(const std::filesystem::path& outdir, const std::vector<boards::board_user>& users,
               const ranking::people& who, std::string_view board_name,
               std::chrono::system_clock::time_point now, std::string& error, int new_mode = default_mode);
// As above from a base streamed into `ranked` (its people as the charts rank them).
bool write_all(const std::filesystem::path& outdir, const ranking::board_ranking& ranked, std::string_view board_name,
               std::chrono::system_clock::time_point now, std::string& error, int new_mode = default_mode);

// The whole command: argv[1] is "--bulletins". Installs a platform with no
// caller, reads the board, writes the files. 0, or 1 with a one-line message
// on standard error.
int run(int argc, char** argv);

}  // namespace bulletins
