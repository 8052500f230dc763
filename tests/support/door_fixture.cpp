/*
 * Gives each test a new directory under /tmp and removes it afterwards, and starts sessions by
 * filling od_control before od_init runs; files are read and written in binary, so line endings
 * stay as given.
 */
#include "door_fixture.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

void door_fixture::SetUp() {
    // mkdtemp writes the chosen name over the X's, so this has to be a writable array.
    char templ[] = "/tmp/rankscope-test-XXXXXX";
    char* made = mkdtemp(templ);
    ASSERT_NE(made, nullptr);
    dir_ = made;
}

void door_fixture::TearDown() {
    od_reset_runtime();  // files closed before their directory goes
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
}

std::optional<int> door_fixture::run(const std::function<void()>& body) { return fake::run(body); }

void door_fixture::start_session(uint32_t baud, int8_t port) {
    od_control.od_disable |= DIS_INFOFILE;
    od_control.baud = baud;
    od_control.port = port;
    if (od_control.caller_timelimit == 0) od_control.caller_timelimit = 60;
    od_init();
}

void door_fixture::write_file(const std::string& name, const std::string& bytes) const {
    std::ofstream out(path(name), std::ios::binary);
    out << bytes;
}

std::optional<std::string> door_fixture::read_file(const std::string& name) const {
    std::ifstream in(path(name), std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}
