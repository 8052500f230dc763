// DOS files on Linux (placeholder until built).
#include "dos_file.h"

namespace platform::dos {

std::string resolve(std::string_view dos_path) { return std::string(dos_path); }
binary_file::~binary_file() { close(); }
binary_file::binary_file(binary_file&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
binary_file& binary_file::operator=(binary_file&& other) noexcept {
    if (this != &other) {
        close();
        fd_ = other.fd_;
        other.fd_ = -1;
    }
    return *this;
}
bool binary_file::open(std::string_view, access) { return false; }
void binary_file::close() { fd_ = -1; }
size_t binary_file::read_at(uint64_t, void*, size_t) { return 0; }
size_t binary_file::write_at(uint64_t, const void*, size_t) { return 0; }
int64_t binary_file::length() const { return -1; }
std::optional<std::string> read_text(std::string_view) { return std::nullopt; }
bool write_text(std::string_view, std::string_view) { return false; }

}  // namespace platform::dos
