// Shared access to one file: the lock space, the operation lock, read mode and header validation.
//
// Lock space (offsets 2^31 + amount, modulo 2^32, never covering data):
//   writer region   0x80000000, 1024 bytes   a station that changes a lock-shared file
//   reader slot s   0x80000000 + s, 1 byte    a station that reads a lock-shared file
//   record/table    0x80000400 + v, 1 byte    v = the four stored bytes read little-endian
//
// States of a file within one station:
//   IDLE          no operation: no operation lock, header not validated
//   READING       validated in read mode: reader slot held (lock-shared files)
//   WRITING       validated out of read mode: writer region held (lock-shared files)
//   PENDING       (on disk) the header at offset 0 points at a journal: a safe phase finished
//                 but its direct phase did not
// validate_header() moves IDLE to READING or WRITING and recovers PENDING; end_operation()
// commits and moves back to IDLE; enter_read_mode() / leave_read_mode() end the operation and
// switch between reading and writing.
//
// Locks are exclusive where the handle was opened for writing. A read-only handle cannot hold a
// write lock on Linux, so its reader slot is a shared lock: it still excludes every writer, and
// readers never need to exclude each other.
#include "internal_error.h"
#include "physical_file.h"
#include "transactions.h"

#include "byte_order.h"

#include "nxrun/lock_wait.h"
#include "nxrun/shared_folder.h"

#include <fcntl.h>
#include <sys/statfs.h>
#include <unistd.h>

namespace vrx {
namespace {

// File systems whose clients may answer a read from what this computer cached before another
// computer's commit.
bool cached_by_client(int fd)
{
    struct statfs s{};
    return fstatfs(fd, &s) == 0 && nx::remote_file_system(static_cast<unsigned long>(s.f_type));
}

} // namespace

// The header at offset 0 as the file's server has it. On a network or FUSE file system this
// computer's caches may still hold the header of an older commit: there it is read through a
// descriptor of its own, opened for direct I/O at each read (the fresh open also makes a FUSE
// client drop its cached pages of the file). Elsewhere, and where no such descriptor can be had,
// the file's own handle reads it.
bool VrxFile::read_disk_header(FileHeader &disk)
{
    if (remote_ < 0)
        remote_ = handle_ != nx::os::kNoHandle && cached_by_client(handle_);
    if (remote_ > 0) {
        int fd = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC | O_DIRECT);
        if (fd < 0)
            fd = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd >= 0) {
            alignas(4096) std::array<uint8_t, kHeaderSize> buf;
            ssize_t n;
            while ((n = ::pread(fd, buf.data(), buf.size(), 0)) < 0 && errno == EINTR) {
            }
            ::close(fd);
            if (n >= 0) {
                if (size_t(n) != buf.size())
                    return false; // a fresh, empty file
                disk.bytes = buf;
                if (key_)
                    decipher(disk.bytes, *key_);
                return true;
            }
        }
    }
    return read_blocks(0, disk.bytes);
}

bool VrxFile::lock_range(uint32_t amount, uint32_t length, bool exclusive)
{
    if (handle_ == nx::os::kNoHandle)
        return true;
    const uint32_t offset = kLockBase + amount;
    const int rc = nx::os::fs().lock(handle_, offset, length, exclusive && writable_handle_);
    if (rc == 0 || rc == 1)
        return true;
    if (rc == 33)
        return false;
    if (rc == nx::os::kNoLockSupport) {
        // Not a broken invariant: the folder cannot be shared safely. The operation ends with 90
        // and the text (DamagedFile is the engine's way to end one with its posted error).
        throw DamagedFile(no_lock_support(path_));
    }
    internal_error(2174);
}

void VrxFile::wait_for_writer_region()
{
    nx::LockWait::until([&] { return lock_range(0, kReaderSlots, true); });
}

void VrxFile::unlock_range(uint32_t amount, uint32_t length)
{
    if (handle_ != nx::os::kNoHandle)
        nx::os::fs().unlock(handle_, kLockBase + amount, length);
}

bool VrxFile::lock_record(const uint8_t stored[4]) { return lock_range(kRecordLocks + get_le32(stored), 1, true); }
void VrxFile::unlock_record(const uint8_t stored[4]) { unlock_range(kRecordLocks + get_le32(stored), 1); }

void VrxFile::release_operation_lock()
{
    if (holding_writer_)
        unlock_range(0, kReaderSlots);
    if (holding_slot_)
        unlock_range(reader_slot_, 1);
    holding_writer_ = holding_slot_ = false;
    validated_ = false;
}

bool VrxFile::validate_header()
{
    if (validated_)
        return true;
    if (lock_shared_) {
        if (read_mode_) {
            // (a full circle of busy slots means a writer holds the region: keep going round)
            nx::LockWait::until([&] {
                if (lock_range(reader_slot_, 1, true))
                    return true;
                reader_slot_ = (reader_slot_ + 1) % kReaderSlots;
                return false;
            });
            holding_slot_ = true;
        } else {
            wait_for_writer_region();
            holding_writer_ = true;
        }
    }
    validated_ = true;
    if (!lock_shared_ && header_.has_magic())
        return true;

    FileHeader &disk = disk_header_; // read whole by every operation: no fresh image each time
    if (!read_disk_header(disk)) {
        // An empty (fresh) file: nothing on disk to compare with. After a discard the image may
        // hold placements that never reached the disk, so it starts over, keeping only the
        // counter of issued numbers.
        if (!header_.has_magic() || replay_failed_) {
            FileHeader fresh;
            std::copy(header_.last_number(), header_.last_number() + 4, fresh.last_number());
            header_ = fresh;
            discard_all();
        }
        header_.set_magic();
        committed_length_ = kHeaderSize;
        return true;
    }
    if (!disk.has_magic())
        return false;

    // Nothing changed since this station last read the file: keep the cache. A journal map is
    // kept only while the disk still shows the journal it was built from: another station may
    // have finished that commit and written the next journal at the same place since.
    // A station that leaves read mode while it reads through a pending journal must replay it
    // before it changes anything: it reloads.
    bool same_journal = journal_map_.empty();
    if (!same_journal && read_mode_ && disk.journal_start() != disk.journal_end() &&
        disk.journal_start() == journal_at_scan_ && disk.journal_end() >= disk.journal_start() + kHeaderSize) {
        FileHeader copy;
        same_journal = read_blocks(disk.journal_end() - kHeaderSize, copy.bytes) && copy.bytes == header_.bytes;
    }
    // While a journal is pending, offset 0 still carries the old version's change counter: a
    // station whose image is that version must not take it for unchanged, or it would read the
    // old version and later write over a commit that is already durable.
    const bool unread_journal = disk.journal_start() != disk.journal_end() && journal_map_.empty();
    if (header_.has_magic() && disk.change_counter() <= header_.change_counter() && same_journal &&
        !replay_failed_ && !unread_journal)
        return true;
    if (remote_ > 0) // pages this computer cached may be older than the header just read
        posix_fadvise(handle_, 0, 0, POSIX_FADV_DONTNEED);
    discard_all();
    header_ = disk;
    committed_length_ = header_.file_length();
    if (header_.journal_start() == header_.journal_end())
        return true;

    scan_journal();
    // The header as the journal has it (its home offset is 0).
    if (!read_blocks(journal_map_.at(0), header_.bytes) || !header_.has_magic())
        damaged_header("journal header");
    // A commit over several files that never reached its decision is rolled back
    // (transactions.cpp); every other pending journal is rolled forward.
    if (pending_journal_rolls_back(*this)) {
        discard_all();
        header_ = disk;
        committed_length_ = header_.file_length();
        if (!read_mode_) {
            reset_journal();
            const auto length = static_cast<uint32_t>(header_.file_length());
            header_.set_journal(length, length);
        }
        return true;
    }
    if (read_mode_)
        return true; // read through the journal, change nothing
    discard_all();
    if (deny_write_)
        wait_for_writer_region();
    sticky_error_ = 0;
    replay_journal();
    reset_journal();
    if (deny_write_)
        unlock_range(0, kReaderSlots);
    if (sticky_error_) {
        // The journal could not be written home: go on reading through it, and refuse commits
        // until a later validation manages the replay.
        replay_failed_ = true;
        scan_journal();
        header_.bytes = disk.bytes;
        read_blocks(journal_map_.at(0), header_.bytes);
    } else {
        replay_failed_ = false;
        committed_length_ = header_.file_length();
        header_.set_journal(static_cast<uint32_t>(header_.file_length()), static_cast<uint32_t>(header_.file_length()));
    }
    return true;
}

void VrxFile::scan_journal()
{
    journal_map_.clear();
    const uint32_t start = header_.journal_start(), end = header_.journal_end();
    journal_at_scan_ = start;
    if (end < start || start % kBlock || end % kBlock || end > system_length())
        damaged_header("journal bounds");
    uint8_t head[kHeaderSize];
    uint32_t at = start;
    while (at < end) {
        if (end - at < kUnit || !read_blocks(at, std::span<uint8_t>(head, kUnit)))
            damaged_header("journal entry at " + std::to_string(at));
        const uint32_t home = get_le32(head);
        const uint32_t size = round_unit(get_le16(head + 4));
        const bool header_entry = home == 0;
        if (size == 0 || size > kLargestSlot || (header_entry ? size != kHeaderSize : home < kHeaderSize || (home - kHeaderSize) % kUnit))
            damaged_header("journal entry at " + std::to_string(at));
        if (size > end - at)
            damaged_header("journal entry at " + std::to_string(at));
        journal_map_[home] = at;
        at += size;
    }
    if (!journal_map_.count(0))
        damaged_header("journal without header");
}

void VrxFile::replay_journal()
{
    std::vector<uint8_t> buf(kLargestSlot);
    const uint32_t end = header_.journal_end();
    for (uint32_t at = header_.journal_start(); at < end;) {
        if (!read_blocks(at, std::span<uint8_t>(buf.data(), kUnit)))
            damaged_header("journal entry at " + std::to_string(at));
        const uint32_t home = get_le32(buf.data());
        const uint32_t size = round_unit(get_le16(buf.data() + 4));
        if (size < kUnit || size > kLargestSlot || size > end - at)
            damaged_header("journal entry at " + std::to_string(at));
        if (size > kUnit && !read_blocks(at + kUnit, std::span<uint8_t>(buf.data() + kUnit, size - kUnit)))
            damaged_header("journal entry at " + std::to_string(at));
        write_blocks(home, std::span<uint8_t>(buf.data(), size));
        at += size;
    }
}

void VrxFile::reset_journal()
{
    flush();
    FileHeader disk;
    if (!read_blocks(0, disk.bytes))
        return;
    const auto length = static_cast<uint32_t>(disk.file_length());
    disk.set_journal(length, length);
    write_blocks(0, disk.bytes);
    flush();
}

int VrxFile::end_operation()
{
    int rc = commit();
    if (validated_)
        release_operation_lock();
    return rc;
}

int VrxFile::enter_read_mode()
{
    const int rc = end_operation();
    read_mode_ = true;
    return rc;
}

int VrxFile::leave_read_mode()
{
    int rc = 0;
    if (read_mode_)
        rc = end_operation();
    read_mode_ = false;
    return rc;
}

} // namespace vrx
