// The registry of user base kinds and what is written from it: every kind
// found by its word in any case, and the lists a sysop reads (--help, the
// man pages) naming exactly the registry's kinds, in its order.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "app/settings.h"
#include "app/usage.h"
#include "boards/user_source.h"

namespace {

std::vector<std::string> registry_names() {
    std::vector<std::string> names;
    for (const auto& kind : boards::kinds()) names.push_back(kind.name);
    return names;
}

// The kinds a man page lists: the `.BR ra ", " ra2 ", " ... maximus .` line.
std::vector<std::string> man_page_kinds(const std::string& file) {
    std::ifstream in(file);
    std::string line;
    while (std::getline(in, line))
        if (line.rfind(".BR ra \", \"", 0) == 0) {
            std::vector<std::string> names;
            std::string rest = line.substr(4);
            rest = rest.substr(0, rest.size() - 2);  // the closing " ."
            for (size_t at = 0;;) {
                size_t comma = rest.find(" \", \" ", at);
                names.push_back(rest.substr(at, comma - at));
                if (comma == std::string::npos) break;
                at = comma + 6;
            }
            return names;
        }
    ADD_FAILURE() << "no list of kinds in " << file;
    return {};
}

TEST(registry, every_kind_is_found_by_its_word_in_any_case) {
    for (const auto& kind : boards::kinds()) {
        std::string upper = kind.name;
        for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        EXPECT_EQ(boards::find_kind(kind.name), &kind);
        EXPECT_EQ(boards::find_kind(upper), &kind) << upper;
    }
    EXPECT_EQ(boards::find_kind("ra3"), nullptr);
    EXPECT_EQ(boards::find_kind("r"), nullptr);
    EXPECT_EQ(boards::find_kind(""), nullptr);

    boards::base_location where;
    std::string error;
    EXPECT_FALSE(boards::locate("phoenix", "/srv", where, error));
    EXPECT_EQ(error, "unknown kind \"phoenix\" (not one of " + boards::kind_list() + ")");
}

TEST(registry, the_man_pages_list_exactly_the_registry_s_kinds) {
    for (const char* page : {"../docs/rankscope.1", "../docs/rankscope.ini.5"}) {
        SCOPED_TRACE(page);
        EXPECT_EQ(man_page_kinds(page), registry_names());
    }
}

// --help lists every setting, by its key and its variable, each at the
// start of its own row, so a setting added later cannot be left out.
TEST(registry, help_lists_every_setting) {
    std::FILE* out = std::tmpfile();
    ASSERT_NE(out, nullptr);
    print_usage(out, "/usr/share/doc/rankscope/docs/boards");
    std::rewind(out);
    std::string text;
    for (int c; (c = std::fgetc(out)) != EOF;) text += static_cast<char>(c);
    std::fclose(out);
    for (const auto& s : settings::known) {
        SCOPED_TRACE(s.key);
        std::string row = "\n  " + std::string(s.key) + " ";
        size_t at = text.find(row);
        ASSERT_NE(at, std::string::npos) << text;
        size_t end = text.find('\n', at + 1);
        EXPECT_NE(text.substr(at, end - at).find(std::string(" ") + s.env + " "), std::string::npos)
            << text.substr(at, end - at);
    }
}

// --help names every kind in the userbase line, in 80 columns.
TEST(registry, help_lists_every_kind) {
    std::FILE* out = std::tmpfile();
    ASSERT_NE(out, nullptr);
    print_usage(out, "/usr/share/doc/rankscope/docs/boards");
    std::rewind(out);
    std::string text;
    for (int c; (c = std::fgetc(out)) != EOF;) text += static_cast<char>(c);
    std::fclose(out);

    std::istringstream lines(text);
    std::string line, entry;
    bool in_entry = false;
    while (std::getline(lines, line)) {
        EXPECT_LE(line.size(), 79u) << line;
        if (line.rfind("  userbase ", 0) == 0) in_entry = true;
        else if (in_entry && line.rfind(std::string(29, ' '), 0) != 0) in_entry = false;
        if (in_entry) entry += line + " ";
    }
    std::string list = " one of " + boards::kind_list(" ") + " ";
    for (size_t at; (at = entry.find("  ")) != std::string::npos;) entry.erase(at, 1);
    EXPECT_NE(entry.find(list), std::string::npos) << entry;
}

}  // namespace
