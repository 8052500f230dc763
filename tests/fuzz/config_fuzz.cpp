// Fuzz target: CONFIG.RA as the input's bytes. A file of a whole record reads,
// and its write-back leaves every byte as it was except in a string field
// the reader could not keep whole (length byte above capacity, or a zero
// among its characters); writing again changes nothing more. A file that does
// not read is never written over.
#include <cstring>
#include <string>

#include "fuzz_support.h"

namespace {

struct string_field {
    size_t offset;
    uint8_t capacity;
};
constexpr string_field strings[] = {
    {8, 70},    {79, 70},   {150, 40},  {191, 40},  {232, 40},  {273, 40},  {314, 40},  {355, 40},  {396, 40},
    {437, 40},  {478, 40},  {520, 20},  {541, 20},  {571, 5},   {577, 5},   {583, 5},   {589, 5},   {595, 5},
    {601, 5},   {607, 70},  {678, 70},  {751, 60},  {812, 60},  {873, 60},  {934, 60},  {995, 60},  {1056, 60},
    {1117, 60}, {1258, 30}, {1297, 60}, {1358, 15}, {1374, 35}, {1410, 60}, {1552, 60}, {1613, 60}, {1674, 60},
    {1735, 60}, {1796, 60}, {1857, 60}, {1918, 60}, {1979, 60}, {2040, 60}, {2101, 60}, {2165, 10}, {2177, 40},
    {2219, 60}, {2287, 15}, {2337, 60}, {2398, 60}, {2459, 40}, {2503, 40}, {2545, 40}, {2588, 40}, {2630, 60},
};

bool loose(const std::string& file, size_t at) {
    for (const auto& f : strings) {
        if (at < f.offset || at > f.offset + f.capacity) continue;
        auto length = static_cast<uint8_t>(file[f.offset]);
        return length > f.capacity || std::memchr(file.data() + f.offset + 1, '\0', length) != nullptr;
    }
    return false;
}

bool all_terminated(const config& c) {
    const auto* record = reinterpret_cast<const char*>(&c);
    for (const auto& f : strings)
        if (std::memchr(record + f.offset, '\0', f.capacity + 1u) == nullptr) return false;
    return std::memchr(c.config_path, '\0', sizeof c.config_path) != nullptr;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string input(reinterpret_cast<const char*>(data), size);
    fuzz::session s;
    fuzz::clear_board();
    fuzz::write_file("CONFIG.RA", input);
    FUZZ_CHECK(od_set_data_path(fuzz::board_dir().c_str()) == 1);

    int read = od_read_config();
    FUZZ_CHECK(read == (size >= OD_CONFIG_FILE_SIZE ? 1 : 0));
    FUZZ_CHECK(cfg != nullptr);
    if (!read) {
        // Nothing read, so nothing of the record may reach the file.
        FUZZ_CHECK(od_write_config() == 0);
        FUZZ_CHECK(fuzz::read_file("CONFIG.RA") == input);
        return 0;
    }
    FUZZ_CHECK(all_terminated(*cfg));
    FUZZ_CHECK(cfg->config_type == 0);

    FUZZ_CHECK(od_write_config() == 1);
    auto once = fuzz::read_file("CONFIG.RA");
    FUZZ_CHECK(once && once->size() == input.size());
    for (size_t i = 0; i < input.size(); ++i)
        if ((*once)[i] != input[i]) FUZZ_CHECK(i < OD_CONFIG_FILE_SIZE && loose(input, i));

    FUZZ_CHECK(od_read_config() == 1);
    FUZZ_CHECK(od_write_config() == 1);
    FUZZ_CHECK(fuzz::read_file("CONFIG.RA") == once);
    return 0;
}
