// What `rankscope --help` and `rankscope --version` print.
#pragma once

#include <cstdio>

void print_usage(std::FILE* out);
void print_version(std::FILE* out);
