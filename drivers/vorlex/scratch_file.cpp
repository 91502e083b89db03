// The unnamed scratch file. It is private to this process and lives only as long as its
// descriptor, so it goes straight to the system and not through the runtime's file layer: the
// faults injected there are about the data files.
#include "scratch_file.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace vrx {
namespace {

// The bytes gathered before they are written.
constexpr size_t kPendingBytes = size_t(1) << 20;

int make_unnamed_file_in(const std::string &dir)
{
    int fd = -1;
#ifdef O_TMPFILE
    fd = ::open(dir.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd >= 0)
        return fd;
#endif
    std::string name = dir + "/.vrx-swap-XXXXXX";
    fd = ::mkostemp(name.data(), O_CLOEXEC);
    if (fd >= 0)
        ::unlink(name.c_str());
    return fd;
}

// In `folder`, else (a folder that does not exist or cannot be written) in the temporary folder.
int make_unnamed_file(const std::string &folder)
{
    const int fd = make_unnamed_file_in(folder.empty() ? "." : folder);
    if (fd >= 0)
        return fd;
    const char *tmp = std::getenv("TMPDIR");
    return make_unnamed_file_in(tmp && *tmp ? tmp : "/tmp");
}

// Moves all of `bytes` at `at` with pread or pwrite; false at an error or the end of the file.
template <class Transfer, class Byte> bool whole(Transfer transfer, int fd, std::span<Byte> bytes, uint64_t at)
{
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = transfer(fd, bytes.data() + done, bytes.size() - done, static_cast<off_t>(at + done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

} // namespace

ScratchFile::~ScratchFile()
{
    if (fd_ >= 0)
        ::close(fd_);
}

bool ScratchFile::put(const std::string &folder, std::span<const uint8_t> image, uint64_t &at)
{
    if (fd_ < 0) {
        if (failed_)
            return false;
        fd_ = make_unnamed_file(folder);
        if (fd_ < 0) {
            failed_ = true;
            return false;
        }
    }
    if (!pending_.empty() && pending_.size() + image.size() > kPendingBytes && !send_pending())
        return false;
    if (pending_.empty())
        pending_.reserve(kPendingBytes);
    pending_.insert(pending_.end(), image.begin(), image.end());
    at = end_;
    end_ += image.size();
    return true;
}

bool ScratchFile::send_pending()
{
    if (!whole(::pwrite, fd_, std::span<const uint8_t>(pending_), written_))
        return false; // (what was written of it is ignored; the bytes stay in pending_)
    written_ += pending_.size();
    pending_.clear();
    return true;
}

bool ScratchFile::get(uint64_t at, std::span<uint8_t> image) const
{
    if (fd_ < 0 || at + image.size() > end_)
        return false;
    if (at >= written_) {
        std::memcpy(image.data(), pending_.data() + (at - written_), image.size());
        return true;
    }
    if (at + image.size() > written_)
        return false; // (a put never straddles the two)
    return whole(::pread, fd_, image, at);
}

void ScratchFile::clear()
{
    if (fd_ >= 0 && end_ > 0 && ::ftruncate(fd_, 0) != 0) {
        ::close(fd_); // (cannot give the space back: a fresh file next time)
        fd_ = -1;
    }
    end_ = 0;
    written_ = 0;
    pending_.clear();
    failed_ = false;
}

} // namespace vrx
