// What `rankscope --help` and `rankscope --version` print.
#pragma once

#include <cstdio>

#include <string>

// The whole summary; `guides` is the directory the board guides are installed in.
void print_usage(std::FILE* out, const std::string& guides);
// Its first lines only, after an error.
void print_usage_line(std::FILE* out);
// The same lines as a text.
std::string usage_line();
void print_version(std::FILE* out);
