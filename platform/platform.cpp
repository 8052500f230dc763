// The installed platform backends, and the upkeep shared by all of them.
#include "platform.h"

namespace platform {

services detail::current;
uint64_t detail::turn_count = 1;

namespace {
session_facts current_facts;
constexpr int max_restorers = 16;
void (*restorers[max_restorers])();
int restorer_count = 0;
}  // namespace

using detail::current;

// Other backends: whatever the last ones answered counts no more.
void install(const services& s) {
    current = s;
    turn_count_moved();
}

void turn(uint32_t now) {
    if (current.line != nullptr) current.line->turn(now);
    if (current.local_display != nullptr) current.local_display->turn(now);
}

void flush_all() {
    if (current.line != nullptr) current.line->flush();
    if (current.local_display != nullptr) current.local_display->flush();
}

void session_ending(int errorlevel) {
    if (current.local_display != nullptr) current.local_display->ended(errorlevel);
}

void set_facts(const session_facts& facts) { current_facts = facts; }

const session_facts& facts() { return current_facts; }

void on_exit_restore(void (*restore)()) {
    if (restorer_count < max_restorers) restorers[restorer_count++] = restore;
}

// Safe to call from a signal handler as long as the restorers are.
void run_exit_restorers() {
    while (restorer_count > 0) restorers[--restorer_count]();
}

}  // namespace platform
