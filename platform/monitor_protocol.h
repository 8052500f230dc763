// The node monitor's messages: what a door sends a monitor attached to its
// socket (its screen, the changes, the session facts, the end) and what a
// monitor sends back (BIOS key codes). Encoding and decoding only; the socket
// server and the client are in linux/monitor.cpp and linux/monitor_client.cpp.
//
// A stream of frames. Each frame is a type byte, a 16-bit little-endian
// payload length and the payload; integers are little-endian, positions
// 1-based (column, row), cells two bytes (CP437 character, attribute).
//
//   door to monitor                       payload
//   1 hello    sent first                 version (1 byte), columns, rows
//   2 screen   the whole screen           cursor column, row, 80x25 cells by rows
//   3 cells    a run of changed cells     column, row, then the cells (1 to 80, on one row)
//   4 cursor   the cursor moved           column, row
//   5 facts    the session's facts        node (u16), minutes left (i16), flags
//                                         (1 chat, 2 paged, 4 caller's keyboard off),
//                                         caller and location as length byte + CP437
//   6 bell     the local bell rang        nothing
//   7 ended    the session is over        errorlevel (i16)
//   monitor to door
//   16 keys    keys typed at the monitor  BIOS codes (u16 each: scan code high, character low)
//
// A reader skips frames of types it does not know (later versions may add
// some); a frame of a known type that is malformed, longer than
// max_payload, or sent the wrong way fails the stream for good.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform.h"
#include "screen.h"

namespace platform::monitor {

constexpr uint8_t version = 1;
constexpr size_t header_size = 3;
constexpr size_t max_payload = 2 + screen_cols * screen_rows * 2;  // the whole screen
constexpr size_t max_caller = sizeof(session_facts::caller) - 1;
constexpr size_t max_location = sizeof(session_facts::location) - 1;

enum class kind : uint8_t {
    hello = 1,
    screen = 2,
    cells = 3,
    cursor = 4,
    facts = 5,
    bell = 6,
    ended = 7,
    keys = 16,
};

// One decoded frame; only the fields of its kind are set.
struct message {
    kind type = kind::hello;
    uint8_t version = 0;         // hello
    int col = 0, row = 0;        // cells: first cell; screen, cursor: the cursor
    std::vector<cell> cells;     // screen (2000), cells (the run)
    session_facts facts;         // facts
    int errorlevel = 0;          // ended
    std::vector<uint16_t> keys;  // keys
};

// Frames appended to `out`.
void put_hello(std::string& out);
void put_screen(std::string& out, const screen& model);
void put_cells(std::string& out, int col, int row, const cell* cells, int count);
void put_cursor(std::string& out, int col, int row);
void put_facts(std::string& out, const session_facts& facts);
void put_bell(std::string& out);
void put_ended(std::string& out, int errorlevel);
void put_keys(std::string& out, const uint16_t* keys, size_t count);

// Which end reads: a door takes only keys, a monitor everything but keys.
enum class side { door, monitor };

class reader {
public:
    explicit reader(side reading) : side_(reading) {}

    // Bytes as they came off the socket.
    void feed(const uint8_t* data, size_t size);
    // The next whole message, or nothing until more bytes come (or after a failure).
    std::optional<message> next();
    bool failed() const { return failed_; }

private:
    bool decode(uint8_t type, const uint8_t* payload, size_t size, message& out);

    side side_;
    std::string buffer_;
    size_t start_ = 0;
    bool failed_ = false;
};

// A monitor's copy of the door's screen brought up to date by a message
// (screen, cells, cursor; others change nothing). Bells ring on it.
void apply(const message& m, screen& mirror);

// What the session is doing, in a few words, for the list of nodes.
std::string doing(const session_facts& facts);

}  // namespace platform::monitor
