// The bytes an AVATAR caller receives, replayed through a small AVATAR/0
// terminal, giving the 80x25 cells the caller would see.
#pragma once

#include <string_view>

#include "screen_picture.h"

namespace replay {

// AVATAR/0: form feed clears the screen in attribute 3 and homes the cursor;
// ^V^A attr (the whole byte, blink bit included), ^V^B blink on, ^V^C-^V^F cursor up/down/left/right,
// ^V^G clear to end of line, ^V^H row col; ^Y ch count repeats a character.
// CR, LF and backspace move the cursor; every other byte is a CP437 character.
picture::cells avatar(std::string_view bytes);

}  // namespace replay
