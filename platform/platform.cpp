// The installed platform backends, and the upkeep shared by all of them.
#include "platform.h"

namespace platform {

namespace {
services current;
}

void install(const services& s) { current = s; }

const services& installed() { return current; }

void turn(uint32_t now) {
    if (current.line != nullptr) current.line->turn(now);
    if (current.local_display != nullptr) current.local_display->turn(now);
}

void flush_all() {
    if (current.line != nullptr) current.line->flush();
    if (current.local_display != nullptr) current.local_display->flush();
}

}  // namespace platform
