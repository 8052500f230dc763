// String and path helpers (placeholder until built).
#include "door_internal.h"

char* makepath(const char*, const char* filename) {
    static char path[80];
    copy_field(path, filename);
    return path;
}
char* c2pasc(char* dest, uint8_t, const char*) { return dest; }
char* pasc2c(char* dest, const char*, uint8_t) { return dest; }
char* first_word(const char*, char* dest) { return dest; }
const char* other_words(const char*) { return ""; }
void toname(char*) {}
