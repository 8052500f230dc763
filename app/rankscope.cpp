// Entry and menu loop (placeholder until built).
#include "rankscope.h"

#include "runtime/door.h"

char node[2];
char msg_path[59];
int16_t key_hit;

int rankscope_main(int, char**) {
    od_init();
    od_exit(0, FALSE);
}
