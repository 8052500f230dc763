// The door program (placeholder until the Linux platform is built).
#include <cstdio>

int main() {
    std::puts("RANKSCOPE: the Linux platform backends are not built yet; the door cannot run in a terminal.");
    return 1;
}
