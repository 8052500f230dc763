// The RA 1.1x user base (see ra.h) as the screens read it: USERS.BBS in large
// blocks by the layout the runtime's od_read_user reads (runtime/
// user_layout.h), each user's handle from USERSXI.BBS, read in blocks beside it.
// Every record is a user: RA 1.1x lists them all. The name is what the
// screens show and the handle the other name the sysop, caller and
// exclusions are matched by.
#include "ra.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string_view>
#include <utility>
#include <vector>

#include "base_files.h"
#include "fixed_records.h"
#include "platform/bytes.h"
#include "platform/dos_file.h"
#include "runtime/user_layout.h"

namespace boards {

namespace {

namespace layout = ra_layout;
using platform::bytes::get_u16;

// A text field as od_read_user gives it: empty when its length byte is
// above the capacity, cut at a zero byte.
std::string_view text_of(const uint8_t* record, layout::text_field field) {
    const uint8_t* at = record + field.at;
    size_t length = at[0];
    if (length > field.capacity) return {};
    const char* text = reinterpret_cast<const char*>(at + 1);
    const void* zero = std::memchr(text, '\0', length);
    return {text, zero == nullptr ? length : static_cast<size_t>(static_cast<const char*>(zero) - text)};
}

// `name` in `dir` as od_open_users forms the DOS path.
std::string dos_path(const std::string& dir, const char* name) {
    if (dir.empty() || dir.back() == '\\') return dir + name;
    return dir + "\\" + name;
}

class ra_source : public fixed::source {
public:
    ra_source(base_location where, std::optional<std::string> home)
        : fixed::source(std::move(where)), home_(std::move(home)) {}

    // The base named, else the board's own; no other is tried.
    bool stream(user_sink& sink, std::string& error) override {
        if (where_.path.empty() && !home_) {
            error = "the user base directory CONFIG.RA names is longer than RA 1.1x takes";
            return false;
        }
        dir_ = where_.path.empty() ? *home_ : where_.path;
        if (fixed::source::stream(sink, error)) return true;
        error = "no USERS.BBS in " + (dir_.empty() ? std::string(".") : dir_) + " (or it cannot be opened for reading)";
        return false;
    }

    // The base named, else (or when it does not open) the board's own.
    bool stream_for_screen(user_sink& sink, std::string& error) override {
        std::vector<std::string> dirs;
        if (!where_.path.empty()) dirs.push_back(where_.path);
        if (home_) dirs.push_back(*home_);
        for (const std::string& dir : dirs) {
            dir_ = dir;
            if (fixed::source::stream_for_screen(sink, error)) return true;
        }
        error = dirs.empty() ? "" : "USERS.BBS does not open";
        return false;
    }

    std::string describe() const override { return where_.path.empty() ? "ra" : "ra:" + where_.path; }
    std::string describe_read() const override {
        return "ra:" + (where_.path.empty() && home_ ? *home_ : where_.path);
    }

protected:
    bool layout_now(std::string& file, fixed::layout& form, std::string& /*error: none*/) override {
        read_handles();
        file = dos_path(dir_, "USERS.BBS");
        form.record_size = layout::users_size;
        form.most_records = layout::most_users;
        form.fields = fields;
        form.by_figures = fixed::take_by_figures_of<fields>;
        form.decode = [this](const uint8_t* raw, board_user& user) {
            user.name.assign(text_of(raw, layout::name));
            user.real_name.assign(handle_of(raw));
            fixed::figures(fields, raw, user);
        };
        return true;
    }

private:
    // USERSXI.BBS as it is now, read in blocks as handles are wanted; none
    // without the file (one that appears is read from the next screen on).
    void read_handles() {
        xi_length_ = 0;
        xi_from_ = 0;
        xi_held_ = 0;
        if (!xi_file_.keep_open(dos_path(dir_, "USERSXI.BBS"), platform::dos::access::read_only)) return;
        int64_t length = xi_file_.length();
        xi_length_ = length > 0 ? static_cast<uint64_t>(length) : 0;
    }

    // The handle of a record, from its xi_record, as od_read_user reads it:
    // what USERSXI.BBS holds of the field, zeros past its end. The records
    // are read a few at a time from the one wanted: the users a screen
    // needs by name after its first few are far apart, and their extension
    // records in no order a larger read would catch.
    std::string_view handle_of(const uint8_t* raw) {
        constexpr layout::text_field in_field{0, layout::handle.capacity};
        constexpr size_t field = sizeof cut_handle_;
        uint64_t at = uint64_t{get_u16(raw, layout::xi_record)} * layout::usersxi_size + layout::handle.at;
        if (at >= xi_length_) return {};
        if (at < xi_from_ || at + std::min<uint64_t>(field, xi_length_ - at) > xi_from_ + xi_held_) {
            xi_block_.resize(xi_block_records * layout::usersxi_size);
            xi_from_ = at;
            xi_held_ = xi_file_.read_at(at, xi_block_.data(), xi_block_.size());
            if (xi_held_ == 0) return {};
        }
        const uint8_t* in = xi_block_.data() + (at - xi_from_);
        size_t held = static_cast<size_t>(std::min<uint64_t>(field, xi_from_ + xi_held_ - at));
        if (held == field) return text_of(in, in_field);
        std::fill(std::begin(cut_handle_), std::end(cut_handle_), uint8_t{0});
        std::copy(in, in + held, std::begin(cut_handle_));
        return text_of(cut_handle_, in_field);
    }

    // Every record is listed.
    static constexpr fixed::record_fields fields{fixed::u16_at(layout::num_calls), fixed::u16_at(layout::upload_k),
                                                 fixed::u16_at(layout::download_k), fixed::u16_at(layout::msgs_posted)};
    static_assert(layout::download_k + 4 <= layout::users_size && layout::num_calls + 4 <= layout::users_size);
    static constexpr size_t xi_block_records = 16;  // 4 KB a read
    std::optional<std::string> home_;
    std::string dir_;  // the directory the read under way reads
    platform::dos::binary_file xi_file_;
    uint64_t xi_length_ = 0;  // USERSXI.BBS's length when the read began
    std::vector<uint8_t> xi_block_;
    uint64_t xi_from_ = 0;  // the byte of the file xi_block_ starts at
    size_t xi_held_ = 0;    // and how much of it holds
    uint8_t cut_handle_[layout::handle.capacity + 1] = {};  // a handle USERSXI.BBS ends in
};

}  // namespace

bool locate_ra(const std::string& path, base_location& where, std::string& error) {
    if (path.empty()) return true;  // the board's own, found at each read
    if (path.size() > layout::directory_capacity) {
        error = "the directory is longer than the " + std::to_string(layout::directory_capacity) +
                " characters RA 1.1x takes";
        return false;
    }
    std::optional<std::string> users = files::find(path, "USERS.BBS");
    if (!users) {
        std::string why = platform::dos::read_problem(path, true);
        error = why.empty() || why == std::strerror(ENOENT) ? "no USERS.BBS in " + path
                                                            : path + " cannot be read (" + why + ")";
        return false;
    }
    where.files = {*users};
    return true;
}

std::unique_ptr<user_source> open_ra(const base_location& where, const std::optional<std::string>& home) {
    return std::make_unique<ra_source>(where, home);
}

}  // namespace boards
