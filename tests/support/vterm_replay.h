// The bytes an ANSI caller receives, replayed through libvterm as a BBS
// terminal reads them (or as an ordinary UTF-8 terminal does), giving the
// 80x25 cells the caller would see.
#pragma once

#include <string_view>

#include "screen_picture.h"

namespace replay {

// Bytes are CP437, one character each; a form feed clears the screen and
// homes the cursor; SGR 2 turns the bright bit off (as SyncTERM reads it).
picture::cells ansi(std::string_view bytes);

// Bytes are UTF-8, read as an ordinary UTF-8 terminal (xterm) reads them: a
// form feed is only a line feed, SGR 2 is faint and leaves bold on. The cells
// come back as the CP437 characters of their glyphs.
picture::cells utf8_terminal(std::string_view bytes);

}  // namespace replay
