#include "nxrun/faulty_fs.h"

namespace nx::os {

void FaultyFileSystem::crash_now(int result)
{
    stop_result_ = result;
    if (crashed_)
        return;
    crashed_ = true;
    if (on_crash)
        on_crash();
}

void FaultyFileSystem::reset()
{
    writes_ = flushes_ = locks_taken_ = 0;
    fail_write_at_ = fail_flush_at_ = stop_write_at_ = stop_flush_at_ = disk_full_at_ = 0;
    fail_write_code_ = fail_flush_code_ = 5;
    stop_result_ = 0;
    crashed_ = false;
    locks_ = Locks::PassThrough;
    lock_errno_ = 0;
}

int FaultyFileSystem::open(const std::string &path, OpenMode mode, Handle &out)
{
    // Creating or truncating a file changes the disk: after a crash that no longer happens.
    if (crashed_ && (mode.create || mode.truncate) && !inner_.exists(path)) {
        out = kNoHandle;
        return stop_result_ ? stop_result_ : 5;
    }
    if (crashed_ && mode.truncate)
        mode.truncate = false;
    return inner_.open(path, mode, out);
}

int FaultyFileSystem::close(Handle h) { return inner_.close(h); }

int FaultyFileSystem::read_at(Handle h, uint64_t offset, std::span<uint8_t> buf, size_t &got)
{
    return inner_.read_at(h, offset, buf, got);
}

int FaultyFileSystem::write_at(Handle h, uint64_t offset, std::span<const uint8_t> data)
{
    ++writes_;
    if (!crashed_ && stop_write_at_ && writes_ >= stop_write_at_)
        crash_now(stop_result_);
    if (crashed_)
        return stop_result_;
    if (fail_write_at_ == writes_)
        return fail_write_code_;
    if (disk_full_at_ && writes_ >= disk_full_at_)
        return kDiskFull;
    return inner_.write_at(h, offset, data);
}

int FaultyFileSystem::size(Handle h, uint64_t &out) { return inner_.size(h, out); }

int FaultyFileSystem::truncate(Handle h, uint64_t length)
{
    return crashed_ ? stop_result_ : inner_.truncate(h, length);
}

int FaultyFileSystem::flush(Handle h)
{
    ++flushes_;
    if (!crashed_ && stop_flush_at_ && flushes_ >= stop_flush_at_)
        crash_now(stop_result_);
    if (crashed_)
        return stop_result_;
    if (fail_flush_at_ == flushes_)
        return fail_flush_code_;
    return inner_.flush(h);
}

int FaultyFileSystem::lock(Handle h, uint64_t offset, uint64_t length, bool exclusive)
{
    ++locks_taken_;
    if (lock_errno_)
        return code_from_lock_errno(lock_errno_);
    switch (locks_) {
    case Locks::Refuse: return 33;
    case Locks::GrantAll: return 0;
    default: return inner_.lock(h, offset, length, exclusive);
    }
}

int FaultyFileSystem::unlock(Handle h, uint64_t offset, uint64_t length)
{
    return locks_ == Locks::PassThrough ? inner_.unlock(h, offset, length) : 0;
}

int FaultyFileSystem::remove(const std::string &path) { return crashed_ ? stop_result_ : inner_.remove(path); }

int FaultyFileSystem::rename(const std::string &from, const std::string &to)
{
    return crashed_ ? stop_result_ : inner_.rename(from, to);
}

int FaultyFileSystem::sync_directory(const std::string &path)
{
    return crashed_ ? stop_result_ : inner_.sync_directory(path);
}

bool FaultyFileSystem::exists(const std::string &path) { return inner_.exists(path); }

bool FaultyFileSystem::is_directory(const std::string &path) { return inner_.is_directory(path); }

} // namespace nx::os
