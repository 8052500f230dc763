// timebank: callers put minutes of today's time limit aside and take them
// back on another call; a door of a few dozen lines in C++ on the RANKSCOPE
// door kit. The bank is TIMEBANK.TXT beside the drop file ("minutes name"
// lines); the time left goes back to the board in the drop file.
//
//   timebank DROP-DIRECTORY [NODE]
#include <rankscope/door.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <string>

namespace {

constexpr int step = 10;  // minutes a key moves

std::map<std::string, int> read_bank(const std::string& path) {
    std::map<std::string, int> bank;
    std::ifstream in(path);
    int minutes;
    std::string name;
    while (in >> minutes && std::getline(in >> std::ws, name)) bank[name] = minutes;
    return bank;
}

// Written beside and renamed over the old bank, so a full disk never leaves half a bank.
bool write_bank(const std::string& path, const std::map<std::string, int>& bank) {
    std::string part = path + ".new";
    std::ofstream out(part, std::ios::trunc);
    for (const auto& [name, minutes] : bank) out << minutes << ' ' << name << "\n";
    out.close();
    return out && std::rename(part.c_str(), path.c_str()) == 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) return 2;
    std::snprintf(od_control.info_path, sizeof od_control.info_path, "%s", argv[1]);
    od_control.od_rbbs_node = static_cast<uint16_t>(argc > 2 ? std::atoi(argv[2]) : 1);
    od_init();

    const std::string path = std::string(od_control.info_path) + "/TIMEBANK.TXT";
    auto bank = read_bank(path);
    int& saved = bank[od_control.user_name];
    for (;;) {
        od_clr_scr();
        od_printf("TIME BANK\n\r\n\rYou have %d minutes left today and %d in the bank.\n\r",
                  od_control.caller_timelimit, saved);
        od_printf("[D]eposit %d  [W]ithdraw %d  [Q]uit: ", step, step);
        int key = od_get_key(TRUE);
        if ((key == 'd' || key == 'D') && od_control.caller_timelimit > step) {
            od_control.caller_timelimit -= step;
            saved += step;
        } else if ((key == 'w' || key == 'W') && saved >= step) {
            od_control.caller_timelimit += step;
            saved -= step;
        } else if (key == 'q' || key == 'Q') {
            break;
        } else {
            continue;
        }
        if (!write_bank(path, bank)) od_disp_str("\n\rThe bank is closed today.\n\r");
    }
    od_exit(0, FALSE);
}
