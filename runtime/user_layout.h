// The RA 1.1x user base's record layout, the one place it is spelled: where
// each field of a USERS.BBS record (158 bytes) and of its USERSXI.BBS record
// (253 bytes) lies. The runtime's od_read_user (user_base.cpp) and the
// ranking's reader (boards/ra.cpp) both read by it. Integers little-endian;
// a text field is a length byte and up to `capacity` characters.
#pragma once

#include <cstddef>
#include <cstdint>

namespace ra_layout {

struct text_field {
    size_t at;
    uint8_t capacity;
};

constexpr size_t users_size = 158;
constexpr size_t usersxi_size = 253;
// Record numbers are signed 16-bit: no record past this many is addressed.
constexpr int16_t most_users = 32767;
// The longest directory od_open_users takes.
constexpr size_t directory_capacity = 60;

// USERS.BBS
constexpr text_field name{0, 35};
constexpr text_field location{36, 25};
constexpr text_field password{62, 15};
constexpr text_field data_phone{78, 12};
constexpr text_field voice_phone{91, 12};
constexpr text_field last_time{104, 5};
constexpr text_field last_date{110, 8};
constexpr size_t attrib1 = 119;
constexpr size_t flag = 120;  // 4 bytes
constexpr size_t netmail_credit = 124;
constexpr size_t credit_pending = 126;
constexpr size_t msgs_posted = 128;
constexpr size_t last_read = 130;
constexpr size_t security = 132;
constexpr size_t num_calls = 134;
constexpr size_t uploads = 136;
constexpr size_t downloads = 138;
constexpr size_t upload_k = 140;
constexpr size_t download_k = 142;
constexpr size_t today_k = 144;
constexpr size_t elapsed_time = 146;  // signed
constexpr size_t screen_length = 148;
constexpr size_t last_pwd_change = 150;
constexpr size_t attrib2 = 151;
constexpr size_t group = 152;
constexpr size_t xi_record = 153;  // this user's USERSXI.BBS record, counting from 0
constexpr size_t space = 155;      // 3 bytes

// USERSXI.BBS
constexpr text_field handle{0, 35};
constexpr text_field comment{36, 80};
constexpr text_field first_date{117, 8};
constexpr size_t combined_areas = 126;  // 25 bytes
constexpr text_field birth_date{151, 8};
constexpr text_field expiry_date{160, 8};
constexpr size_t screen_width = 169;
constexpr size_t extra_space = 170;  // 83 bytes

static_assert(space + 3 == users_size && extra_space + 83 == usersxi_size);

}  // namespace ra_layout
