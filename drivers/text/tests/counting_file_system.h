// The real file system with a count of disk reads and writes, and writes that can be made to fail.
#pragma once

#include "nxrun/os.h"

namespace nx::text::testing {

// Passes file operations on to the real POSIX file system and counts the calls to read_at and
// write_at, so a test can check how often a driver goes to the disk. Handles come from the real
// system and are handed back to it unchanged. Setting fail_writes makes write_at and truncate
// answer 5 without touching the file, while reads, flushes and closes still go through. The
// counters only grow, so a test that wants a fresh count makes a new object.
class CountingFileSystem : public os::FileSystem {
public:
    int reads = 0;
    int writes = 0;
    bool fail_writes = false;

    int open(const std::string &path, os::OpenMode mode, os::Handle &out) override {
        return real().open(path, mode, out);
    }
    int close(os::Handle h) override { return real().close(h); }
    int read_at(os::Handle h, uint64_t offset, std::span<uint8_t> buf, size_t &got) override {
        ++reads;
        return real().read_at(h, offset, buf, got);
    }
    int write_at(os::Handle h, uint64_t offset, std::span<const uint8_t> data) override {
        ++writes;
        // The attempt is counted before this choice, so a refused write still raises writes.
        return fail_writes ? 5 : real().write_at(h, offset, data);
    }
    int size(os::Handle h, uint64_t &out) override { return real().size(h, out); }
    int truncate(os::Handle h, uint64_t length) override {
        return fail_writes ? 5 : real().truncate(h, length);
    }
    int flush(os::Handle h) override { return real().flush(h); }
    int lock(os::Handle h, uint64_t offset, uint64_t length, bool exclusive) override {
        return real().lock(h, offset, length, exclusive);
    }
    int unlock(os::Handle h, uint64_t offset, uint64_t length) override {
        return real().unlock(h, offset, length);
    }
    int remove(const std::string &path) override { return real().remove(path); }
    int rename(const std::string &from, const std::string &to) override { return real().rename(from, to); }
    int sync_directory(const std::string &path) override { return real().sync_directory(path); }
    bool exists(const std::string &path) override { return real().exists(path); }
    bool is_directory(const std::string &path) override { return real().is_directory(path); }

private:
    static os::FileSystem &real() { return os::posix(); }
};

} // namespace nx::text::testing
