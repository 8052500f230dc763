// Finding and reading the files of other boards' bases; see base_files.h.
#include "base_files.h"

#include <ini.h>
#include <strings.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <system_error>

#include "platform/dos_file.h"

namespace boards::files {

namespace {

// About a quarter of a megabyte a read: 32,767 RA 2.50 users are some 130 reads.
constexpr size_t block_bytes = 256 * 1024;

// A drive letter and colon are enough: "C:RA" counts as absolute though no slash follows, while
// "1:RA" does not.
bool is_absolute(const std::string& path) {
    if (!path.empty() && (path[0] == '/' || path[0] == '\\')) return true;
    return path.size() >= 2 && path[1] == ':' &&
           ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z'));
}

}  // namespace

std::string join(const std::string& dir, std::string_view name) {
    if (dir.empty()) return std::string(name);
    if (dir.back() == '/' || dir.back() == '\\') return dir + std::string(name);
    return dir + "/" + std::string(name);
}

std::string from_base(const std::string& base, const std::string& stored) {
    if (stored.empty()) return base;
    if (is_absolute(stored) || base.empty()) return stored;
    return join(base, stored);
}

std::optional<std::string> find(const std::string& dir, std::string_view name) {
    // An empty directory means the current one; it is spelled "." so that the path handed to
    // resolve has a directory part.
    std::string path = platform::dos::resolve(join(dir.empty() ? "." : dir, name));
    std::error_code ec;
    // With an error code given, a path that cannot be examined yields false instead of throwing,
    // and so counts as not found.
    if (!std::filesystem::is_regular_file(path, ec)) return std::nullopt;
    return path;
}

std::optional<std::string> find_path(const std::string& path) {
    std::string resolved = platform::dos::resolve(path);
    std::error_code ec;
    if (path.empty() || !std::filesystem::is_regular_file(resolved, ec)) return std::nullopt;
    return resolved;
}

bool is_directory(const std::string& path) {
    std::error_code ec;
    return std::filesystem::is_directory(platform::dos::resolve(path.empty() ? "." : path), ec);
}

std::string ini_value(const std::string& path, const char* section, const char* key, std::string fallback) {
    struct wanted {
        const char* section;
        const char* key;
        std::string value;
    } want{section, key, std::move(fallback)};
    // The parser takes a plain function pointer, so the lambda captures nothing and reaches the
    // wanted names through the user pointer. Returning 1 tells the parser the line was accepted;
    // overwriting the value on every match lets the last one win.
    auto handler = [](void* user, const char* in_section, const char* name, const char* value) -> int {
        auto* w = static_cast<wanted*>(user);
        if (strcasecmp(in_section, w->section) == 0 && strcasecmp(name, w->key) == 0) w->value = value;
        return 1;
    };
    ini_parse(path.c_str(), handler, &want);
    return want.value;
}

std::optional<std::string> read_small(const std::string& path, size_t limit) {
    platform::dos::binary_file file;
    if (!file.open(path, platform::dos::access::read_only)) return std::nullopt;
    int64_t length = file.length();
    // The sign is tested before the cast, which would turn a negative length into a huge one.
    if (length < 0 || static_cast<uint64_t>(length) > limit) return std::nullopt;
    std::string bytes(static_cast<size_t>(length), '\0');
    // Cut to what was really read, so a file that shrank after its length was taken leaves no
    // trailing zero bytes.
    bytes.resize(file.read_at(0, bytes.data(), bytes.size()));
    return bytes;
}

size_t record_count(const std::string& path, size_t record_size, uint64_t start) {
    // Only a hint for reserving room: a huge (or sparse) file must not make
    // the reader ask for more memory at once than a large board needs.
    constexpr size_t most = 65536;
    platform::dos::binary_file file;
    if (record_size == 0 || !file.open(path, platform::dos::access::read_only)) return 0;
    int64_t length = file.length();
    if (length <= 0 || static_cast<uint64_t>(length) <= start) return 0;
    // A partial record is rounded away: 1000 bytes from start 100 in records of 158 give 900 / 158
    // = 5.
    return static_cast<size_t>(std::min<uint64_t>((static_cast<uint64_t>(length) - start) / record_size, most));
}

bool for_each_record(const std::string& path, size_t record_size, uint64_t start,
                     const std::function<void(const uint8_t*)>& each, std::string& error) {
    platform::dos::binary_file file;
    if (!file.open(path, platform::dos::access::read_only)) {
        error = "cannot open " + path;
        return false;
    }
    if (record_size == 0) return true;
    // A block is a whole number of records, so none straddles two reads: 158-byte records give
    // 1659 a block, 262122 bytes. A record larger than the block size still gets a block of one.
    const size_t per_block = std::max<size_t>(1, block_bytes / record_size);
    auto block = std::make_unique<uint8_t[]>(per_block * record_size);
    for (uint64_t offset = start;;) {
        size_t got = file.read_at(offset, block.get(), per_block * record_size);
        size_t whole = got / record_size;
        // The pointer is good only during the call, since the next read overwrites the block; a
        // callback must copy what it keeps.
        for (size_t i = 0; i < whole; ++i) each(block.get() + i * record_size);
        // Fewer whole records than asked for means the end, and any partial tail is dropped. Past
        // this test the block was full, so adding the bytes read keeps the offset on a record
        // boundary.
        if (whole < per_block) return true;
        offset += got;
    }
}

}  // namespace boards::files
