// Writes a sample board into a directory (placeholder until built).
#include <cstdio>

int main() {
    std::puts("make-sample-board: not built yet");
    return 1;
}
