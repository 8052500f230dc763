// The bytes an ANSI caller receives, replayed through libvterm as a BBS
// terminal reads them, giving the 80x25 cells the caller would see.
#pragma once

#include <string_view>

#include "screen_picture.h"

namespace replay {

// Bytes are CP437, one character each; a form feed clears the screen and
// homes the cursor; SGR 2 turns the bright bit off (as SyncTERM reads it).
picture::cells ansi(std::string_view bytes);

}  // namespace replay
