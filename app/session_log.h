// The door's own lines in the sysop's log (platform/log.h): who is logging,
// and the session's first line. The runtime logs the session's end, the
// drop files it could not write back and the start-up failures.
#pragma once

#include <string>

// The user base being read, as the log names it: "ra:/srv/bbs/msgbase/",
// "synchronet:/sbbs/data/", ...
std::string user_base_in_use();

// Names the node in every later line of the log.
void log_node(const char* node);

// The first line: the caller, the drop file read, how the caller is
// reached, the user base. After od_init, once the user base is chosen.
void log_session_start();
