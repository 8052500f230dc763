// The settings file and the environment: keys and comments read, the
// environment winning, where a value came from, the errors that name file
// and line, and where the file is looked for.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "app/settings.h"
#include "app/usage.h"
#include "support/scratch_dir.h"

namespace {

// Runs the settings loader on files written to a scratch directory and checks what it then
// reports. A fixture test writes a file, loads it by path or through the search order, and asks
// get, origin and file_path for the outcome. Loaded values, the environment and the working
// directory belong to the whole process, so variables and settings are cleared before and after a
// test, and tests that change directory go back themselves. The tests outside the fixture cover
// file modes and the help text.
class settings_file : public ::testing::Test {
protected:
    void SetUp() override {
        // A variable set in the shell that runs the tests would win over the file and change the
        // expected values.
        for (const auto& s : settings::known) ::unsetenv(s.env);
        ::unsetenv("RANKSCOPE_INI");
        settings::reset();
    }
    void TearDown() override {
        // Cleared here rather than in the tests, because a failed ASSERT leaves the test body
        // early while TearDown still runs.
        for (const auto& s : settings::known) ::unsetenv(s.env);
        ::unsetenv("RANKSCOPE_INI");
        settings::reset();
    }
    // Returns the full path because error messages and origins are compared with it. The name may
    // hold directories, as work/rankscope.ini does.
    std::string write(const std::string& name, const std::string& text) {
        dir.write(name, text);
        return dir.at(name);
    }
    scratch_dir dir;
};

TEST_F(settings_file, keys_values_comments_and_where_each_came_from) {
    std::string ini = write("rankscope.ini",
                            "# the door on node 1\n"
                            "; another comment\n"
                            "\n"
                            "line = telnet:5\n"
                            "exclude=Guest, New User\n"
                            "sysop   =   Jane Sysop  \n"
                            "LOG = /var/log/x.log  # mine\n"
                            "  # an indented comment\n"
                            "Charset = \"utf8\" ; quoted\n"
                            "monitor = '/run/a #1'\n"
                            "local = tty#not a comment\n");
    std::string error;
    ASSERT_TRUE(settings::load_file(ini, error)) << error;
    EXPECT_EQ(settings::file_path(), ini);
    EXPECT_EQ(settings::get("line"), "telnet:5");
    EXPECT_EQ(settings::get("exclude"), "Guest, New User");
    EXPECT_EQ(settings::get("sysop"), "Jane Sysop");
    // The value ends at the # that follows a blank, and the blanks before the # go too.
    EXPECT_EQ(settings::get("log"), "/var/log/x.log") << "a comment after a value";
    EXPECT_EQ(settings::get("charset"), "utf8") << "keys in any case, a value without its quotes";
    // Without its quotes this value would end at "/run/a", since the # follows a blank.
    EXPECT_EQ(settings::get("monitor"), "/run/a #1") << "a quoted value keeps what looks like a comment";
    EXPECT_EQ(settings::get("local"), "tty#not a comment") << "a comment starts after a blank";
    EXPECT_EQ(settings::get("inactivity"), std::nullopt);
    EXPECT_EQ(settings::origin("line"), ini + " line 4 (line)");
    EXPECT_EQ(settings::origin("sysop"), ini + " line 6 (sysop)");
    EXPECT_EQ(settings::origin("inactivity"), "DOOR_INACTIVITY") << "no value: the variable's name";

    // The environment wins, also when it is empty, and is then the origin.
    ::setenv("DOOR_LINE", "stdio", 1);
    ::setenv("DOOR_SYSOP", "", 1);
    // The variable was set after the file was loaded, so get has to look at the environment when
    // it is called.
    EXPECT_EQ(settings::get("line"), "stdio");
    EXPECT_EQ(settings::origin("line"), "DOOR_LINE");
    // A variable set to nothing gives an empty string, not the file's "Jane Sysop" and not
    // nullopt.
    EXPECT_EQ(settings::get("sysop"), "");
    EXPECT_EQ(settings::origin("sysop"), "DOOR_SYSOP");
    EXPECT_EQ(settings::get("exclude"), "Guest, New User");
}

TEST_F(settings_file, a_bad_file_names_the_file_and_line) {
    struct bad_case {
        std::string text;
        std::string message;  // after "FILE "
    };
    const bad_case cases[] = {
        {"line = stdio\ncolour = red\n", "line 2: unknown key \"colour\""},
        {"# ok\n[door]\nline = stdio\n", "line 3: key \"line\" is in section [door]; the settings file has no sections"},
        {"line = stdio\njust some words\n", "line 2: not a \"key = value\" line"},
        {"sysop = " + std::string(300, 'x') + "\nline = stdio\n", "line 1: line too long"},
        {"sysop = Jane\n  Sysop\nline = stdio\n",
         "line 2: starts with a blank; a setting is one line, its key at the start of the line"},
        {"line = stdio\n  local = tty\n",
         "line 2: starts with a blank; a setting is one line, its key at the start of the line"},
        {"# the door\n  line = stdio\n",
         "line 2: starts with a blank; a setting is one line, its key at the start of the line"},
        {"line = \"stdio\n", "line 1: the value of \"line\" has a quote that is not closed, or text after its closing quote"},
        {"sysop = \"Jane\" Sysop\n",
         "line 1: the value of \"sysop\" has a quote that is not closed, or text after its closing quote"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        std::string ini = write("bad.ini", c.text);
        // A fresh string for each case, so that a message left by the case before cannot pass for
        // this one.
        std::string error;
        EXPECT_FALSE(settings::load_file(ini, error));
        EXPECT_EQ(error, ini + " " + c.message);
        EXPECT_EQ(settings::get("line"), std::nullopt) << "nothing of a bad file is kept";
    }
}

// RANKSCOPE_INI names the file (and a missing one is an error); else
// rankscope.ini in the working directory; no file at all is fine.
TEST_F(settings_file, where_the_file_is_looked_for) {
    // The files give "line" different values, so the value read back tells which file was loaded.
    std::string named = write("named.ini", "line = none\n");
    write("work/rankscope.ini", "line = fd:3\n");
    std::string old_dir = std::filesystem::current_path();
    std::string error;

    ::setenv("RANKSCOPE_INI", named.c_str(), 1);
    ASSERT_TRUE(settings::load(nullptr, error)) << error;
    EXPECT_EQ(settings::get("line"), "none");

    ::setenv("RANKSCOPE_INI", dir.at("missing.ini").c_str(), 1);
    EXPECT_FALSE(settings::load(nullptr, error));
    // rfind with position 0 can match only at the start, which makes this a prefix test; the
    // reason after the colon is left open.
    EXPECT_EQ(error.rfind(dir.at("missing.ini") + ": ", 0), 0u) << error;

    ::unsetenv("RANKSCOPE_INI");
    ASSERT_EQ(::chdir(dir.at("work").c_str()), 0);
    EXPECT_TRUE(settings::load(nullptr, error)) << error;
    EXPECT_EQ(settings::get("line"), "fd:3");
    // The file is found through the working directory, yet the path reported is the full one.
    EXPECT_EQ(settings::file_path(), dir.at("work/rankscope.ini"));

    ASSERT_EQ(::chdir(dir.path().c_str()), 0);
    // The scratch root has named.ini and work/ but no rankscope.ini of its own, and nothing lies
    // beside this program path, so load succeeds without either.
    EXPECT_TRUE(settings::load("/nonexistent/rankscope", error)) << error;
    ASSERT_EQ(::chdir(old_dir.c_str()), 0);
}

// The first file found wins: RANKSCOPE_INI, ./rankscope.ini, beside a
// program installed outside /usr, then the system file.
TEST_F(settings_file, the_first_file_found_in_order_is_read) {
    std::string named = write("named.ini", "line = none\n");
    write("work/rankscope.ini", "line = fd:3\n");
    // The .keep files are there to create directories that hold no settings file.
    write("empty/.keep", "");
    write("opt/bin/rankscope.ini", "line = fd:4\n");
    write("bare/bin/.keep", "");
    // Passed as the fallback, so that the result does not depend on a system file of the machine
    // running the test.
    std::string system = write("etc/rankscope.ini", "line = fd:5\n");
    // No program is written at this path; its directory is what matters to the search.
    std::string opt_program = dir.at("opt/bin/rankscope");
    std::string bare_program = dir.at("bare/bin/rankscope");
    struct step {
        const char* env;
        const char* cwd;
        const std::string* program;
        const std::string* fallback;
        std::optional<std::string> line;
    };
    std::string none_file = dir.at("etc/absent.ini");
    // Each step takes away the candidate that won the step before, while the lower ones stay in
    // place: the variable, the working directory, the program's directory, then the fallback. The
    // last step has none left.
    const step steps[] = {
        {named.c_str(), "work", &opt_program, &system, "none"},
        {nullptr, "work", &opt_program, &system, "fd:3"},
        {nullptr, "empty", &opt_program, &system, "fd:4"},
        {nullptr, "empty", &bare_program, &system, "fd:5"},
        {nullptr, "empty", &bare_program, &none_file, std::nullopt},
    };
    std::string old_dir = std::filesystem::current_path();
    for (const auto& s : steps) {
        SCOPED_TRACE(std::string(s.cwd) + " " + *s.program + " " + *s.fallback);
        if (s.env)
            ::setenv("RANKSCOPE_INI", s.env, 1);
        else
            ::unsetenv("RANKSCOPE_INI");
        ASSERT_EQ(::chdir(dir.at(s.cwd).c_str()), 0);
        std::string error;
        // Finding no file is a success too, so the last step is also expected to return true.
        EXPECT_TRUE(settings::load(s.program->c_str(), error, s.fallback->c_str())) << error;
        // Settings are not reset between steps, so the nullopt of the last step also shows that
        // load drops the "fd:5" read before it.
        EXPECT_EQ(settings::get("line"), s.line);
    }
    ASSERT_EQ(::chdir(old_dir.c_str()), 0);
    EXPECT_TRUE(settings::file_path().empty());
}

TEST(settings_mode, octal_modes_up_to_0777) {
    // "0" is a mode, distinct from nullopt. "00644" is refused for its five digits although its
    // value would fit, "1777" for being above 0777, and "0x1a4" although it is 0644 written in
    // hexadecimal.
    struct {
        const char* text;
        std::optional<int> mode;
    } cases[] = {
        {"0644", 0644}, {"644", 0644}, {"600", 0600}, {"0", 0}, {"0777", 0777},
        {"", std::nullopt}, {"0999", std::nullopt}, {"1777", std::nullopt}, {"00644", std::nullopt},
        {"rw-r--r--", std::nullopt}, {"-644", std::nullopt}, {"0x1a4", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(settings::parse_mode(c.text), c.mode) << c.text;
}

}  // namespace

// `rankscope --help` is where a sysop at a shell looks a setting up: every
// key the file takes is there with its variable.
TEST(settings_usage, the_help_names_every_setting) {
    char* text = nullptr;
    size_t size = 0;
    std::FILE* out = open_memstream(&text, &size);
    ASSERT_NE(out, nullptr);
    print_usage(out, "/usr/share/doc/rankscope/docs/boards/");
    // open_memstream sets text and size for the reader only on a flush or close, so the stream is
    // closed before they are used; the buffer is then the caller's to free.
    std::fclose(out);
    const std::string help(text, size);
    std::free(text);
    for (const settings::setting& s : settings::known) {
        SCOPED_TRACE(s.key);
        // The newline before and the blank after pin the key to a whole word at the start of a
        // line, so a longer key that begins the same does not match.
        const std::string line = std::string("  ") + s.key;
        size_t at = help.find("\n" + line + " ");
        ASSERT_NE(at, std::string::npos) << help;
        // The variable has to stand near its key: the 80 characters searched include the newline
        // at which the match begins.
        EXPECT_NE(help.substr(at, 80).find(s.env), std::string::npos) << help;
    }
}
