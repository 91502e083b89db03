// The operating-system layer of the runtime core: POSIX files, sharing modes and byte-range locks.
//
// Everything above this layer (the kit, both drivers, the file copy primitives) reaches the disk
// through the current FileSystem, so that tests can put a fault-injecting stand-in in its place
// (see FaultyFileSystem). Errors are returned as the system's numbering (errno mapped by
// code_from_errno): 0 success, 2 not found, 3 path not found, 4 too many open files, 5 access
// denied (also a short write), 6 invalid handle, 8 not enough memory, 17 not the same device,
// 32 sharing violation, 33 lock violation, 39 disk full, 50 no byte-range locks on this file system.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

namespace nx::os {

using Handle = int;
inline constexpr Handle kNoHandle = -1;

// The access and sharing byte of OPEN/SHARE (low two bits access, 0x70 sharing).
struct OpenMode {
    uint8_t access_share = 0x42;
    bool create = false;    // create when missing
    bool truncate = false;  // create and truncate to zero length (the copy target)
};

class FileSystem {
public:
    virtual ~FileSystem() = default;

    // Opens a file with the access and sharing of `mode`. Sharing is emulated with
    // open-file-description locks on a reserved range below 2^31 held until close: an open that
    // conflicts with another open's sharing mode fails with 32 (and truncates nothing), one on a
    // file system without byte-range locks with kNoLockSupport. A file that a failed open
    // created is removed again (unless another open has it: 32). Writes
    // through a handle without write access, and reads through one without read access, are 5.
    virtual int open(const std::string &path, OpenMode mode, Handle &out) = 0;
    virtual int close(Handle h) = 0;
    // Reads up to buf.size() bytes at `offset`; `got` is the count read (short at end of file).
    virtual int read_at(Handle h, uint64_t offset, std::span<uint8_t> buf, size_t &got) = 0;
    // Writes all of `data` at `offset`; a short write is 5.
    virtual int write_at(Handle h, uint64_t offset, std::span<const uint8_t> data) = 0;
    virtual int size(Handle h, uint64_t &out) = 0;
    virtual int truncate(Handle h, uint64_t length) = 0;
    // Makes the file's data durable (fdatasync).
    virtual int flush(Handle h) = 0;
    // Byte-range locks: open-file-description locks, never blocking. 33 when another open file
    // description holds a conflicting lock. A file system without lock support grants every lock.
    virtual int lock(Handle h, uint64_t offset, uint64_t length, bool exclusive) = 0;
    virtual int unlock(Handle h, uint64_t offset, uint64_t length) = 0;

    // A file that another handle has open is neither removed nor renamed (32). Rename never
    // replaces an existing target (5).
    virtual int remove(const std::string &path) = 0;
    virtual int rename(const std::string &from, const std::string &to) = 0;
    // fsync of the directory that holds `path`, after a create, rename or delete.
    virtual int sync_directory(const std::string &path) = 0;
    virtual bool exists(const std::string &path) = 0;
    virtual bool is_directory(const std::string &path) = 0;
};

// The real POSIX file system.
FileSystem &posix();

// The file system every caller uses; posix() unless a test installed another.
FileSystem &fs();

// Installs `replacement` as fs() for its lifetime (tests). Nests.
class ScopedFileSystem {
public:
    explicit ScopedFileSystem(FileSystem &replacement);
    ~ScopedFileSystem();
    ScopedFileSystem(const ScopedFileSystem &) = delete;
    ScopedFileSystem &operator=(const ScopedFileSystem &) = delete;

private:
    FileSystem *previous_;
};

// The one errno-to-code table.
int code_from_errno(int err);

// A lock call that the file system refuses outright (ENOLCK, EOPNOTSUPP, EINVAL, ENOSYS), as
// opposed to a lock another holder has (33): nothing that needs byte-range locks can work there.
inline constexpr int kNoLockSupport = 50;
// The code of a failed lock call: 33 for a conflict, kNoLockSupport, or code_from_errno's.
int code_from_lock_errno(int err);

// The last operating-system error seen by this layer, in the system's numbering.
int last_error();

// Current directory (absolute, no trailing slash except for "/"); empty string on failure.
std::string current_directory();
int set_current_directory(const std::string &path);

} // namespace nx::os
