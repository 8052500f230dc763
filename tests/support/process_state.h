// What /proc tells of a child door: whether it sleeps (waiting for input
// or its next tick), so a test acts once the door is idle rather than
// after a guessed pause.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>

namespace support {

// The state letter of /proc/PID/stat (R running, S asleep, Z ended, ...);
// '?' when the process is gone.
inline char process_state(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    auto name_end = stat.rfind(')');  // the command name may hold blanks
    return name_end == std::string::npos || name_end + 2 >= stat.size() ? '?' : stat[name_end + 2];
}

// Waits until the process sleeps; false when it does not within `limit`.
inline bool wait_until_asleep(pid_t pid, std::chrono::milliseconds limit = std::chrono::seconds(20)) {
    auto until = std::chrono::steady_clock::now() + limit;
    for (;;) {
        char state = process_state(pid);
        if (state == 'S') return true;
        if (state == '?' || state == 'Z' || std::chrono::steady_clock::now() >= until) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

}  // namespace support
