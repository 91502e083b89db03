// A file system for tests that fails where it is told to, wrapping another one (usually posix()).
//
// Writes (write_at) and flushes are counted from 1 since construction or reset(). A planned fault
// fires at the n-th one:
//   fail   that one call returns the code and does nothing; later calls pass through.
//   stop   a simulated crash: that call and every later change (write, flush, truncate, remove,
//          rename, directory sync) does nothing and returns the configured result (0 = pretends
//          success), as if the process had died there; reads still pass through. crashed() and
//          the on_crash callback tell the test when it happened.
//   disk full from the n-th write on: every write fails with the disk-full code (39), writing
//          nothing.
// Locks can be passed through, refused (33) or all granted, the latter simulating a file system
// that grants every lock locally; or every lock call fails as the system call would with a given
// errno (a file system that refuses locks: ENOLCK, EOPNOTSUPP, EINVAL).
#pragma once

#include "nxrun/os.h"

#include <functional>

namespace nx::os {

class FaultyFileSystem : public FileSystem {
public:
    enum class Locks { PassThrough, Refuse, GrantAll };
    static constexpr int kDiskFull = 39;

    explicit FaultyFileSystem(FileSystem &inner) : inner_(inner) {}

    uint64_t writes() const { return writes_; }
    uint64_t flushes() const { return flushes_; }
    uint64_t locks() const { return locks_taken_; } // lock calls, granted or not
    bool crashed() const { return crashed_; }

    void fail_write(uint64_t n, int code = 5) { fail_write_at_ = n, fail_write_code_ = code; }
    void fail_flush(uint64_t n, int code = 5) { fail_flush_at_ = n, fail_flush_code_ = code; }
    void stop_at_write(uint64_t n, int result = 0) { stop_write_at_ = n, stop_result_ = result; }
    void stop_at_flush(uint64_t n, int result = 0) { stop_flush_at_ = n, stop_result_ = result; }
    void disk_full_from_write(uint64_t n) { disk_full_at_ = n; }
    void crash_now(int result = 0);
    void set_locks(Locks mode) { locks_ = mode; }
    // Every later lock call answers what the system's lock call failing with `err` gives (0: none).
    void fail_locks(int err) { lock_errno_ = err; }
    // Called once, when the simulated crash happens.
    std::function<void()> on_crash;

    // Forgets every plan, the counters and the crash.
    void reset();

    int open(const std::string &path, OpenMode mode, Handle &out) override;
    int close(Handle h) override;
    int read_at(Handle h, uint64_t offset, std::span<uint8_t> buf, size_t &got) override;
    int write_at(Handle h, uint64_t offset, std::span<const uint8_t> data) override;
    int size(Handle h, uint64_t &out) override;
    int truncate(Handle h, uint64_t length) override;
    int flush(Handle h) override;
    int lock(Handle h, uint64_t offset, uint64_t length, bool exclusive) override;
    int unlock(Handle h, uint64_t offset, uint64_t length) override;
    int remove(const std::string &path) override;
    int rename(const std::string &from, const std::string &to) override;
    int sync_directory(const std::string &path) override;
    bool exists(const std::string &path) override;
    bool is_directory(const std::string &path) override;

private:
    FileSystem &inner_;
    uint64_t writes_ = 0, flushes_ = 0, locks_taken_ = 0;
    uint64_t fail_write_at_ = 0, fail_flush_at_ = 0, stop_write_at_ = 0, stop_flush_at_ = 0, disk_full_at_ = 0;
    int fail_write_code_ = 5, fail_flush_code_ = 5, stop_result_ = 0;
    bool crashed_ = false;
    Locks locks_ = Locks::PassThrough;
    int lock_errno_ = 0;
};

} // namespace nx::os
