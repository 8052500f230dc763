// DOS files on Linux: DOS-style paths (backslashes, drive letters, any case)
// resolved to the files a Linux board wrote, binary files read and written by
// offset without locks, and DOS text files read and replaced atomically.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform::dos {

// The Linux path for a DOS path: '\' becomes '/', a drive "X:" maps to
// $DOOR_DRIVE_X or is dropped, and every component is matched
// case-insensitively in its directory (an exact match first). A name that
// matches nothing keeps the spelling given.
std::string resolve(std::string_view dos_path);

// The names in the directory of `dos_path` that are its last part under any
// case (DOOR.SYS and door.sys both there): the one spelt as given first, the
// others in byte order. None when there is no such entry.
std::vector<std::string> spellings(std::string_view dos_path);

enum class access { read_only, read_write, write_existing };

// Which file a name or an open file is, as the system tells them apart, with
// its length and when it was last written (nanoseconds since 1970).
struct file_stamp {
    uint64_t device = 0;
    uint64_t inode = 0;
    int64_t size = 0;
    int64_t modified_ns = 0;

    bool same_file(const file_stamp& other) const { return device == other.device && inode == other.inode; }
};

// A binary file opened deny-none (no locks). Closed on destruction.
class binary_file {
public:
    binary_file() = default;
    ~binary_file();
    binary_file(const binary_file&) = delete;
    binary_file& operator=(const binary_file&) = delete;
    binary_file(binary_file&& other) noexcept;
    binary_file& operator=(binary_file&& other) noexcept;

    // Opens an existing file; never creates or truncates.
    bool open(std::string_view dos_path, access mode);
    // As open, for a file read again and again: the file open from the same
    // path is kept while its name still leads to it (a stat of the name and
    // of the open file, no directory searched), and a name that was not
    // there is looked for again only once its directory has changed since
    // (or had changed within seconds of the last look, too lately for its
    // time to tell). A file put at the name, or one that appears, is taken
    // at the next call.
    bool keep_open(std::string_view dos_path, access mode);
    void close();
    bool is_open() const { return fd_ >= 0; }
    // Bytes read or written at the offset; short on end of file or error.
    size_t read_at(uint64_t offset, void* dest, size_t count);
    size_t write_at(uint64_t offset, const void* source, size_t count);
    int64_t length() const;
    // Which file is open, its length and last write; nothing when none is.
    std::optional<file_stamp> stamp() const;
    // The open file's stamp as the last keep_open found it (no stat of its
    // own); nothing when that call left no file open.
    const std::optional<file_stamp>& kept_stamp() const { return kept_stamp_; }

    // A shared (read) byte-range lock on [offset, offset + count), as a
    // board's own readers take one around a record: it keeps out writers'
    // exclusive locks, not other readers. Locks belong to this open file, so
    // they conflict with locks taken through any other open of the file,
    // from this process or another. Never waits.
    enum class lock_result { taken, refused, unsupported };
    lock_result try_lock_shared(uint64_t offset, uint64_t count);
    void unlock(uint64_t offset, uint64_t count);

private:
    int fd_ = -1;
    // For keep_open: the path last asked for and the file it led to (or the
    // directory it was missing from, and when that was seen).
    std::string kept_path_;
    access kept_mode_ = access::read_only;
    std::string host_path_;
    std::optional<file_stamp> missing_from_;
    int64_t missing_seen_ns_ = 0;
    std::optional<file_stamp> kept_stamp_;
};

// How much of a text file is read: drop files are a few KB, so anything
// past this is damage (a sparse file, junk appended), never the board's data.
constexpr size_t text_read_limit = 64 * 1024;

// The bytes of a file before its first Ctrl-Z, line ends as they are, at
// most `limit` of them; `*cut` (when given) says whether the file held more
// before a Ctrl-Z. Nothing when the file does not open or is not a regular
// file (a FIFO, a device, a directory): those are never read.
std::optional<std::string> read_bytes(std::string_view dos_path, size_t limit = text_read_limit,
                                      bool* cut = nullptr);

// Why the file (or, with `directory`, the directory) at `dos_path` cannot
// be read: the system's reason ("No such file or directory", "Permission
// denied"), or "is a directory", "is a file, not a directory", "is not a
// regular file"; empty when it can. For messages to the sysop.
std::string read_problem(std::string_view dos_path, bool directory = false);

// When the file was last written, in whole seconds since 1970: which of
// several drop files a board wrote last. Nothing when it is not there.
std::optional<int64_t> modified_seconds(std::string_view dos_path);

// The text of a DOS text file: CR bytes dropped, cut at the first Ctrl-Z.
// Lines stay separated by LF. Nothing when the file does not open; at most
// `limit` bytes of the file are read.
std::optional<std::string> read_text(std::string_view dos_path, size_t limit = text_read_limit);

// How a file is replaced. A file that is there keeps its owner, group and
// permission bits; one the process may not write itself is not replaced
// (false, errno EACCES or as the system says), even where the directory
// would let it be renamed over. Where the new copy cannot be given the old
// file's owner (another user's file that this user may write), the file is
// rewritten in place instead, its room taken first so that a full disk
// fails before any byte changes.
struct replace_options {
    bool must_exist = false;  // never create the file
    int new_mode = -1;        // a new file's permission bits; -1: 0666 less the umask
};

// Replace (or create) a text file atomically: every '\n' in `text` is
// written as CR LF into a file beside it, which is then renamed over the old
// one. False, with the old file intact, when anything fails; errno then
// says why (as for write_bytes and replace_existing).
bool write_text(std::string_view dos_path, std::string_view text);

// Replace (or create) a file atomically as write_text does, with `bytes`
// as they are.
bool write_bytes(std::string_view dos_path, std::string_view bytes);

// Replace an existing binary file with `bytes` the same atomic way; never
// creates one. False, with the old file intact, when anything fails.
bool replace_existing(std::string_view dos_path, std::string_view bytes);

// The same replace for a Linux path, taken as it is (no DOS rules).
bool replace_file(const std::string& path, std::string_view bytes, const replace_options& options = {});

// Removes the temporary files that an earlier run, killed while replacing a
// file, left beside the file at `dos_path` (in its directory and, for a
// link, in its target's): only those whose process is gone.
void remove_stale_temporaries(std::string_view dos_path);
// The same for a Linux path, taken as it is.
void remove_stale_temporaries_beside(const std::string& path);

}  // namespace platform::dos
