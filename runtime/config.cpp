// CONFIG.RA, the BBS's configuration: one 3186-byte record read into cfg
// and written back in place. The in-memory config keeps the file's layout
// (door.h pins it), so one copy moves every number and raw field; only the
// length-prefixed strings are converted, to and from terminated strings.
#include <bit>
#include <iterator>
#include <memory>
#include <new>

#include "door_internal.h"
#include "platform/dos_file.h"

using namespace runtime;

config* cfg;

static_assert(std::endian::native == std::endian::little, "config moves the file's little-endian numbers as they are");

namespace {

struct string_field {
    size_t offset;
    uint8_t capacity;
};

#define CONFIG_STRING(field) string_field{offsetof(config, field), sizeof(config::field) - 1}
#define CONFIG_F_KEY(i) string_field{offsetof(config, f_keys) + (i) * 61u, 60}
constexpr string_field string_fields[] = {
    CONFIG_STRING(init_str),           CONFIG_STRING(busy_str),           CONFIG_STRING(init_resp),
    CONFIG_STRING(busy_resp),          CONFIG_STRING(connect_300),        CONFIG_STRING(connect_1200),
    CONFIG_STRING(connect_2400),       CONFIG_STRING(connect_4800),       CONFIG_STRING(connect_9600),
    CONFIG_STRING(connect_19k),        CONFIG_STRING(connect_38k),        CONFIG_STRING(ring_str),
    CONFIG_STRING(answer_str),         CONFIG_STRING(slow_baud_time_start), CONFIG_STRING(slow_baud_time_end),
    CONFIG_STRING(download_time_start), CONFIG_STRING(download_time_end), CONFIG_STRING(paging_time_start),
    CONFIG_STRING(paging_time_end),    CONFIG_STRING(loading_msg),        CONFIG_STRING(list_prompt),
    CONFIG_STRING(menu_path),          CONFIG_STRING(text_path),          CONFIG_STRING(net_path),
    CONFIG_STRING(nodelist_path),      CONFIG_STRING(msg_base_path),      CONFIG_STRING(sys_path),
    CONFIG_STRING(external_ed_cmd),    CONFIG_STRING(system_name),        CONFIG_STRING(origin_line),
    CONFIG_STRING(quote_string),       CONFIG_STRING(sysop),              CONFIG_STRING(log_file_name),
    CONFIG_F_KEY(0),                   CONFIG_F_KEY(1),                   CONFIG_F_KEY(2),
    CONFIG_F_KEY(3),                   CONFIG_F_KEY(4),                   CONFIG_F_KEY(5),
    CONFIG_F_KEY(6),                   CONFIG_F_KEY(7),                   CONFIG_F_KEY(8),
    CONFIG_F_KEY(9),                   CONFIG_STRING(missing_string),     CONFIG_STRING(logon_prompt),
    CONFIG_STRING(reply_header),       CONFIG_STRING(error_free_string),  CONFIG_STRING(location_prompt),
    CONFIG_STRING(page_prompt),        CONFIG_STRING(user_file_prompt),   CONFIG_STRING(location),
    CONFIG_STRING(cr_prompt),          CONFIG_STRING(continue_prompt),    CONFIG_STRING(list_path),
};
#undef CONFIG_STRING
#undef CONFIG_F_KEY
static_assert(std::size(string_fields) == 54);

// The string offsets that door.h does not already pin.
static_assert(offsetof(config, busy_str) == 79 && offsetof(config, init_resp) == 150);
static_assert(offsetof(config, connect_38k) == 478 && offsetof(config, ring_str) == 520);
static_assert(offsetof(config, answer_str) == 541 && offsetof(config, slow_baud_time_start) == 571);
static_assert(offsetof(config, paging_time_end) == 601 && offsetof(config, loading_msg) == 607);
static_assert(offsetof(config, list_prompt) == 678 && offsetof(config, menu_path) == 751);
static_assert(offsetof(config, external_ed_cmd) == 1117 && offsetof(config, origin_line) == 1297);
static_assert(offsetof(config, quote_string) == 1358 && offsetof(config, log_file_name) == 1410);
static_assert(offsetof(config, missing_string) == 2165 && offsetof(config, logon_prompt) == 2177);
static_assert(offsetof(config, error_free_string) == 2287 && offsetof(config, page_prompt) == 2398);
static_assert(offsetof(config, user_file_prompt) == 2459 && offsetof(config, cr_prompt) == 2545);
static_assert(offsetof(config, continue_prompt) == 2588 && offsetof(config, emsi_new_user) == 2693);

std::unique_ptr<uint8_t[]> work_buffer() { return std::unique_ptr<uint8_t[]>(new (std::nothrow) uint8_t[sizeof(config)]); }

}  // namespace

int od_read_config() {
    session.config_loaded = 0;
    auto raw = work_buffer();
    if (!raw) return 0;
    if (!session.config_storage) session.config_storage.reset(new (std::nothrow) config{});
    cfg = session.config_storage.get();
    if (cfg == nullptr) return 0;
    // At most 59 characters: a terminator within its 60 bytes.
    if (std::memchr(session.default_path, '\0', sizeof session.default_path) == nullptr) return 0;

    // From here on the record no longer matches config_path until the read
    // succeeds: the writer refuses it, so a failed read can never put an
    // empty or earlier record over the BBS's file.
    cfg->config_type = -1;
    copy_field(cfg->config_path, makepath(session.default_path, "CONFIG.RA"));
    platform::dos::binary_file file;
    if (!file.open(cfg->config_path, platform::dos::access::read_only)) return 0;
    if (file.read_at(0, raw.get(), config_file_size) != config_file_size) return 0;
    file.close();

    auto* record = reinterpret_cast<char*>(cfg);
    std::memcpy(record, raw.get(), config_file_size);
    for (const auto& f : string_fields)
        pasc2c(record + f.offset, reinterpret_cast<const char*>(raw.get() + f.offset), f.capacity);
    cfg->config_type = 0;
    session.config_loaded = 1;
    return 1;
}

int od_set_data_path(const char* directory) {
    if (std::strlen(directory) >= sizeof session.default_path) return 0;
    copy_field(session.default_path, directory);
    return 1;
}

// Each string goes back cut to its capacity; the bytes behind its text
// keep what the record holds there.
int od_write_config() {
    if (cfg == nullptr) return 0;
    auto raw = work_buffer();
    if (!raw) return 0;
    const auto* record = reinterpret_cast<const char*>(cfg);
    std::memcpy(raw.get(), record, config_file_size);
    for (const auto& f : string_fields) {
        // Bounded by the field even if the record lost its terminator.
        c2pasc(reinterpret_cast<char*>(raw.get() + f.offset), f.capacity, record + f.offset);
    }
    if (cfg->config_type != 0) return 0;

    platform::dos::binary_file file;
    if (!file.open(cfg->config_path, platform::dos::access::write_existing)) return 0;
    return file.write_at(0, raw.get(), config_file_size) == config_file_size ? 1 : 0;
}
