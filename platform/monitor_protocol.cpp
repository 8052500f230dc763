// The node monitor's frames, encoded and decoded (see monitor_protocol.h).
#include "monitor_protocol.h"

#include <algorithm>
#include <cstring>

#include "bytes.h"

namespace platform::monitor {

using bytes::get_i16;
using bytes::get_u16;

namespace {

static_assert(sizeof(cell) == 2, "cells travel as two bytes, as the screen's rectangles hold them");

// Bits of the one flags byte in a facts frame, set by put_facts and tested by decode; both ends
// must agree on them.
constexpr uint8_t flag_chat = 1, flag_paged = 2, flag_keyboard_off = 4;

// Starts a frame: the type, then the payload size with its low byte first, so 300 goes out as 2C
// 01. The caller must append exactly `size` bytes afterwards, or the reader takes the next header
// from the wrong place.
void begin(std::string& out, kind type, size_t size) {
    out += static_cast<char>(type);
    out += static_cast<char>(size & 0xFF);
    out += static_cast<char>((size >> 8) & 0xFF);
}

void put16(std::string& out, uint16_t value) {
    out += static_cast<char>(value & 0xFF);
    out += static_cast<char>(value >> 8);
}

// Writes a length byte and the characters without their NUL, the form get_text reads. The scan
// stops at `capacity`, so a full field needs no terminator; the capacity must not exceed 255, or
// the length byte would wrap.
void put_text(std::string& out, const char* text, size_t capacity) {
    size_t n = 0;
    while (n < capacity && text[n] != '\0') ++n;
    out += static_cast<char>(n);
    out.append(text, n);
}

bool on_screen(int col, int row) { return col >= 1 && col <= screen_cols && row >= 1 && row <= screen_rows; }

// A length byte and that many characters into a fixed field; false past its end or the field's.
bool get_text(const uint8_t* payload, size_t size, size_t& at, char* field, size_t capacity) {
    if (at >= size) return false;
    size_t n = payload[at++];
    // `at` is already past the length byte and no greater than `size`, so the subtraction cannot
    // wrap below zero.
    if (n > capacity || n > size - at) return false;
    std::memcpy(field, payload + at, n);
    // The field needs room for capacity + 1 characters, as a text of full length still gets its
    // NUL.
    field[n] = '\0';
    at += n;
    return true;
}

}  // namespace

void put_hello(std::string& out) {
    begin(out, kind::hello, 3);
    out += static_cast<char>(version);
    out += static_cast<char>(screen_cols);
    out += static_cast<char>(screen_rows);
}

void put_screen(std::string& out, const screen& model) {
    // The payload is the two cursor bytes and two bytes for each cell, row by row. max_payload
    // must equal that sum, because decode accepts no other size for this frame.
    begin(out, kind::screen, max_payload);
    out += static_cast<char>(model.cursor_col());
    out += static_cast<char>(model.cursor_row());
    for (int row = 1; row <= screen_rows; ++row)
        for (int col = 1; col <= screen_cols; ++col) {
            const cell& c = model.at(col, row);
            out += static_cast<char>(c.ch);
            out += static_cast<char>(c.attr);
        }
}

// Sends a run of cells within one row: 3 cells make a payload of 8 bytes. The run must hold at
// least one cell and end by the last column, or the receiving reader fails.
void put_cells(std::string& out, int col, int row, const cell* cells, int count) {
    begin(out, kind::cells, 2 + static_cast<size_t>(count) * 2);
    out += static_cast<char>(col);
    out += static_cast<char>(row);
    for (int i = 0; i < count; ++i) {
        out += static_cast<char>(cells[i].ch);
        out += static_cast<char>(cells[i].attr);
    }
}

void put_cursor(std::string& out, int col, int row) {
    begin(out, kind::cursor, 2);
    out += static_cast<char>(col);
    out += static_cast<char>(row);
}

void put_facts(std::string& out, const session_facts& facts) {
    // Built apart from `out` because the header needs the size, which depends on the length of
    // both texts.
    std::string payload;
    put16(payload, static_cast<uint16_t>(facts.node));
    // Goes through a signed 16-bit value so that negatives survive: -1 travels as FF FF and
    // get_i16 turns it back into -1.
    put16(payload, static_cast<uint16_t>(static_cast<int16_t>(facts.time_left)));
    payload += static_cast<char>((facts.chat ? flag_chat : 0) | (facts.paged ? flag_paged : 0) |
                                 (facts.keyboard_off ? flag_keyboard_off : 0));
    put_text(payload, facts.caller, max_caller);
    put_text(payload, facts.location, max_location);
    begin(out, kind::facts, payload.size());
    out += payload;
}

void put_bell(std::string& out) { begin(out, kind::bell, 0); }

void put_ended(std::string& out, int errorlevel) {
    begin(out, kind::ended, 2);
    put16(out, static_cast<uint16_t>(static_cast<int16_t>(errorlevel)));
}

// `count` must be at least 1, since decode treats a keys frame without keys as malformed.
void put_keys(std::string& out, const uint16_t* keys, size_t count) {
    begin(out, kind::keys, count * 2);
    for (size_t i = 0; i < count; ++i) put16(out, keys[i]);
}

void reader::feed(const uint8_t* data, size_t size) {
    if (failed_) return;
    // Frames already taken leave the buffer, so it holds at most one frame and what came after.
    buffer_.erase(0, start_);
    start_ = 0;
    buffer_.append(reinterpret_cast<const char*>(data), size);
}

// Call it until it returns nothing: one feed may complete several frames. Nothing means either
// that more bytes are needed or that the reader has failed, and failure is permanent.
std::optional<message> reader::next() {
    while (!failed_) {
        size_t have = buffer_.size() - start_;
        if (have < header_size) break;
        const auto* frame = reinterpret_cast<const uint8_t*>(buffer_.data() + start_);
        size_t size = get_u16(frame, 1);
        // Checked before waiting for the payload, so a bad length fails at once and does not leave
        // the buffer growing towards it.
        if (size > max_payload) {
            failed_ = true;
            break;
        }
        if (have < header_size + size) break;
        // The frame is consumed before it is decoded, so one of unknown type is simply passed
        // over. `frame` stays valid because only feed changes the buffer.
        start_ += header_size + size;
        message m;
        bool known = decode(frame[0], frame + header_size, size, m);
        if (failed_) break;
        if (known) return m;
    }
    return std::nullopt;
}

// False for a type this version does not know (skipped); a malformed frame
// of a known type fails the reader.
bool reader::decode(uint8_t type, const uint8_t* p, size_t size, message& m) {
    auto fail = [&] {
        failed_ = true;
        return false;
    };
    m.type = static_cast<kind>(type);
    // The direction is checked before the payload: a monitor accepts only what a door sends, and a
    // door accepts only keys.
    switch (m.type) {
    case kind::hello:
    case kind::screen:
    case kind::cells:
    case kind::cursor:
    case kind::facts:
    case kind::bell:
    case kind::ended:
        if (side_ != side::monitor) return fail();
        break;
    case kind::keys:
        if (side_ != side::door) return fail();
        break;
    default:
        return false;
    }
    switch (m.type) {
    case kind::hello:
        if (size < 3) return fail();  // later versions may say more
        m.version = p[0];
        // A different screen size fails the reader, because screen frames and coordinates are
        // checked against this program's own dimensions.
        return p[1] == screen_cols && p[2] == screen_rows ? true : fail();
    case kind::screen:
        if (size != max_payload || !on_screen(p[0], p[1])) return fail();
        m.col = p[0];
        m.row = p[1];
        m.cells.resize(screen_cols * screen_rows);
        for (size_t i = 0; i < m.cells.size(); ++i) m.cells[i] = cell{p[2 + 2 * i], p[3 + 2 * i]};
        return true;
    case kind::cells: {
        if (size < 4 || size % 2 != 0) return fail();
        // Two bytes of position come first, then two for each cell: a size of 8 gives 3 cells. The
        // test above has ensured at least one.
        int count = static_cast<int>((size - 2) / 2);
        if (!on_screen(p[0], p[1]) || p[0] + count - 1 > screen_cols) return fail();
        m.col = p[0];
        m.row = p[1];
        m.cells.resize(static_cast<size_t>(count));
        for (size_t i = 0; i < m.cells.size(); ++i) m.cells[i] = cell{p[2 + 2 * i], p[3 + 2 * i]};
        return true;
    }
    case kind::cursor:
        if (size != 2 || !on_screen(p[0], p[1])) return fail();
        m.col = p[0];
        m.row = p[1];
        return true;
    case kind::facts: {
        // The fixed part: two bytes of node, two of time left and one of flags. The texts start at
        // offset 5.
        if (size < 5) return fail();
        m.facts.node = get_u16(p, 0);
        m.facts.time_left = get_i16(p, 2);
        m.facts.chat = (p[4] & flag_chat) != 0;
        m.facts.paged = (p[4] & flag_paged) != 0;
        m.facts.keyboard_off = (p[4] & flag_keyboard_off) != 0;
        size_t at = 5;
        // Both texts must end exactly at the payload's end; unlike hello, this frame may not carry
        // extra bytes.
        if (!get_text(p, size, at, m.facts.caller, max_caller) || !get_text(p, size, at, m.facts.location, max_location) ||
            at != size)
            return fail();
        return true;
    }
    case kind::bell:
        return size == 0 ? true : fail();
    case kind::ended:
        if (size != 2) return fail();
        m.errorlevel = get_i16(p, 0);
        return true;
    case kind::keys:
        if (size == 0 || size % 2 != 0) return fail();
        for (size_t at = 0; at < size; at += 2) m.keys.push_back(get_u16(p, at));
        return true;
    }
    return false;
}

// Replays a decoded message on the monitor's copy of the screen. It checks no positions itself and
// relies on decode having done so. Types that do not alter the screen are ignored.
void apply(const message& m, screen& mirror) {
    switch (m.type) {
    case kind::screen:
        mirror.puttext(1, 1, screen_cols, screen_rows, m.cells.data());
        mirror.gotoxy(m.col, m.row);
        break;
    case kind::cells:
        // The right edge is inclusive: 3 cells from column 5 fill columns 5 to 7.
        mirror.puttext(m.col, m.row, m.col + static_cast<int>(m.cells.size()) - 1, m.row, m.cells.data());
        break;
    case kind::cursor:
        mirror.gotoxy(m.col, m.row);
        break;
    case kind::bell:
        mirror.putch('\a');
        break;
    default:
        break;
    }
}

std::string doing(const session_facts& facts) {
    // Chat takes precedence over a page, so with all three facts set the text is "chatting,
    // keyboard off".
    std::string text = facts.chat ? "chatting" : facts.paged ? "paging" : "in the door";
    if (facts.keyboard_off) text += ", keyboard off";
    return text;
}

}  // namespace platform::monitor
