// A text file's bytes from its lines, each ended with `end`: CR LF as a DOS
// board writes its drop files, LF as most Linux boards do.
#pragma once

#include <string>
#include <vector>

inline std::string lines(const std::vector<std::string>& text, const std::string& end = "\r\n") {
    std::string out;
    for (const auto& line : text) out += line + end;
    return out;
}
