#include "converted_lines.h"

#include "run_length.h"

#include <cerrno>
#include <cstring>
#include <unistd.h>

namespace vrxtool {
namespace {

constexpr size_t kBlock = size_t(1) << 20;

std::string system_error(const char *what) { return std::string(what) + ": " + std::strerror(errno); }

bool write_all(int fd, const uint8_t *p, size_t n)
{
    while (n) {
        const ssize_t w = ::write(fd, p, n);
        if (w < 0 && errno == EINTR)
            continue;
        if (w <= 0)
            return false;
        p += w;
        n -= size_t(w);
    }
    return true;
}

} // namespace

bool ConvertedLines::keep(Declaration &from, size_t number, std::string &error)
{
    if (lines_.empty())
        store_.reserve(in_memory_ + kBlock); // never doubled past the bound
    image_.assign(from.record().begin(), from.record().end());
    for (size_t m = 0; m < from.definition().memos.size(); ++m)
        image_.insert(image_.end(), from.memo(m).begin(), from.memo(m).end());
    coded_.clear(); // coded on its own: the coder reserves exactly what it appends
    const bool coded = vrx::compress(image_, coded_);
    const std::vector<uint8_t> &kept = coded ? coded_ : image_;
    lines_.push_back({written_ + store_.size(), number, uint32_t(kept.size()), coded});
    store_.insert(store_.end(), kept.begin(), kept.end());
    if (file_ ? store_.size() >= kBlock : store_.size() > in_memory_)
        return spill(error);
    return true;
}

// Writes what is kept in memory to the temporary file (made on first use).
bool ConvertedLines::spill(std::string &error)
{
    if (!file_) {
        file_.reset(std::tmpfile());
        if (!file_) {
            error = system_error("cannot make a temporary file for the records");
            return false;
        }
    }
    if (!write_all(fileno(file_.get()), store_.data(), store_.size())) {
        error = system_error("cannot write the records' temporary file");
        return false;
    }
    written_ += store_.size();
    if (store_.capacity() > 2 * kBlock)
        std::vector<uint8_t>().swap(store_); // what stayed in memory goes
    store_.clear();
    return true;
}

const uint8_t *ConvertedLines::fetch(const Line &l, std::string &error)
{
    if (!file_)
        return store_.data() + l.at;
    if (l.at >= written_) // not written out yet
        return store_.data() + (l.at - written_);
    if (l.at < window_at_ || l.at + l.size > window_at_ + window_.size()) {
        // The next block from this line on: the passes go through the lines in order.
        window_.resize(std::max<size_t>(kBlock, l.size));
        size_t got = 0;
        while (got < window_.size() && l.at + got < written_) {
            const ssize_t r = ::pread(fileno(file_.get()), window_.data() + got, window_.size() - got,
                                      off_t(l.at + got));
            if (r < 0 && errno == EINTR)
                continue;
            if (r <= 0)
                break;
            got += size_t(r);
        }
        window_.resize(got);
        window_at_ = l.at;
        if (got < l.size) {
            error = system_error("cannot read the records' temporary file");
            return nullptr;
        }
    }
    return window_.data() + (l.at - window_at_);
}

bool ConvertedLines::restore(size_t i, Declaration &into, std::string &error)
{
    const Line &l = lines_[i];
    const uint8_t *stored = fetch(l, error);
    if (!stored)
        return false;
    size_t size = into.record().size();
    for (size_t m = 0; m < into.definition().memos.size(); ++m)
        size += into.memo(m).size();
    image_.resize(size);
    if (l.coded)
        vrx::expand({stored, l.size}, image_);
    else
        std::memcpy(image_.data(), stored, l.size);
    const uint8_t *p = image_.data();
    auto take = [&](std::span<uint8_t> buffer) {
        std::memcpy(buffer.data(), p, buffer.size());
        p += buffer.size();
    };
    take(into.record());
    for (size_t m = 0; m < into.definition().memos.size(); ++m)
        take(into.memo(m));
    return true;
}

} // namespace vrxtool
