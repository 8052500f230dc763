// String and path helpers: joining paths, length-prefixed strings in both
// directions (the bytes behind the text are left alone), splitting names,
// and name casing.
#include <gtest/gtest.h>

#include <string>

#include "support/runtime_access.h"

namespace {

TEST(strings, makepath_joins_with_one_backslash) {
    struct {
        const char *dir, *name, *expected;
    } cases[] = {
        {"", "CONFIG.RA", "CONFIG.RA"},
        {"C:\\BBS", "USERS.BBS", "C:\\BBS\\USERS.BBS"},
        {"C:\\BBS\\", "USERS.BBS", "C:\\BBS\\USERS.BBS"},
        {"C:", "USERS.BBS", "C:\\USERS.BBS"},
        {"/srv/bbs/", "USERS.BBS", "/srv/bbs/\\USERS.BBS"},  // only a backslash counts
        {".\\", "DORINFO1.DEF", ".\\DORINFO1.DEF"},
    };
    // An empty directory gets no separator and a trailing backslash is not doubled. "C:" is
    // treated like any other directory, so it comes out as "C:\\USERS.BBS".
    for (const auto& c : cases) EXPECT_STREQ(runtime::makepath(c.dir, c.name), c.expected) << c.dir;
}

TEST(strings, makepath_result_reuses_one_buffer_and_holds_the_longest_join) {
    // 60 characters, the backslash and the 11 of "USERSXI.BBS" make a join of 72, or 73 bytes with
    // its terminator.
    std::string dir(60, 'D');
    char* first = runtime::makepath(dir.c_str(), "USERSXI.BBS");
    EXPECT_EQ(std::string(first), dir + "\\USERSXI.BBS");
    // The second call writes over the first result, so a caller that needs a path for longer has
    // to copy it before joining another.
    EXPECT_EQ(runtime::makepath("A", "B"), first);
    EXPECT_STREQ(first, "A\\B");
}

TEST(strings, pasc2c_accepts_lengths_up_to_the_maximum) {
    std::string text(40, 'n');
    struct {
        uint8_t length;
        size_t expected;
    } cases[] = {{35, 35}, {36, 0}, {0, 0}, {255, 0}, {1, 1}};
    // A length above the maximum of 35 gives an empty string, not a cut one: 36 and 255 both yield
    // "". The 'q' fill would show up in the result if the terminator were not written.
    for (const auto& c : cases) {
        char field[41];
        field[0] = static_cast<char>(c.length);
        text.copy(field + 1, 40);
        char out[36];
        std::memset(out, 'q', sizeof out);
        EXPECT_EQ(runtime::pasc2c(out, field, 35), out);
        EXPECT_EQ(std::string(out), std::string(c.expected, 'n')) << int(c.length);
    }
}

// The 12 bytes are a length byte, 8 of text and 3 guard bytes that must stay '#'. "\x08" stands
// apart from the letters because A to F would otherwise be read as more hex digits.
TEST(strings, c2pasc_cuts_at_the_maximum_and_leaves_the_rest) {
    char field[12];
    std::memset(field, '#', sizeof field);
    EXPECT_EQ(runtime::c2pasc(field, 8, "ABCDEFGHIJ"), field);
    EXPECT_EQ(std::string(field, 12), std::string("\x08" "ABCDEFGH###", 12));

    std::memset(field, '#', sizeof field);
    runtime::c2pasc(field, 8, "");
    EXPECT_EQ(std::string(field, 12), std::string("\0###########", 12));

    // The field is not refilled here: the empty string before changed just the length byte, so the
    // '#' bytes are still in place.
    runtime::c2pasc(field, 8, "Hi");
    EXPECT_EQ(std::string(field, 12), std::string("\x02Hi#########", 12));
}

TEST(strings, first_and_other_words_split_at_the_first_blank) {
    struct {
        const char *full, *first, *others;
    } cases[] = {
        {"John Smith", "John", "Smith"},
        {"John  Smith", "John", "Smith"},
        {"Cher", "Cher", ""},
        {"John ", "John", ""},
        {" John Smith", "", "John Smith"},
        {"Mary Ann Smith", "Mary", "Ann Smith"},
        {"", "", ""},
    };
    // A run of blanks counts as one split, but a leading blank leaves the first word empty.
    for (const auto& c : cases) {
        char first[40];
        EXPECT_STREQ(runtime::first_word(c.full, first), c.first) << c.full;
        EXPECT_STREQ(runtime::other_words(c.full), c.others) << c.full;
    }
    const char* name = "Jo Smith";
    EXPECT_EQ(runtime::other_words(name), name + 3) << "a pointer into the name, nothing copied";
}

TEST(strings, toname_gives_names_their_capitals) {
    struct {
        const char *given, *expected;
    } cases[] = {
        {"JOHN SMITH\n", "John Smith"},
        {"mary-ann o'hara", "Mary-ann O'hara"},
        {"", ""},
        {"\n", ""},
        {"a  b", "A  B"},
        {"\x8E" "RIK \x99ST", "\x8E" "rik \x99st"},
        {"J\x9A" "RGEN M\x99LLER", "J\x81" "rgen M\x94" "ller"},  // CP437 capitals lowered as ASCII ones
        {"\x81" "ber \x87" "a \xA4" "o", "\x9A" "ber \x80" "a \xA5" "o"},  // and raised after a blank
        {"\xE1\xDB X", "\xE1\xDB X"},                                 // other bytes stay
        {"john smith\n\n", "John Smith\n"},
    };
    // Only a blank starts a new capital, so "mary-ann" keeps its small second "a". One trailing
    // newline is dropped, and a second one stays. toname edits in place, hence the copy into a
    // writable buffer.
    for (const auto& c : cases) {
        char name[40];
        runtime::copy_field(name, c.given);
        runtime::toname(name);
        EXPECT_STREQ(name, c.expected) << c.given;
    }
}

}  // namespace
