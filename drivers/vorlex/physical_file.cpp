// The physical file: the process-wide registry, the system handle, block transfers with the
// cipher, flush and length.
#include "physical_file.h"
#include "transactions.h"

#include "internal_error.h"
#include "item_handle.h"

#include "nxrun/runtime.h"

#include <filesystem>
#include <map>

namespace vrx {
namespace {

struct RegistryEntry {
    std::unique_ptr<VrxFile> file;
    int uses = 0;
};

// Process-wide; the runtime runs one thread at a time, so it needs no lock.
std::map<std::string, RegistryEntry> &registry()
{
    static std::map<std::string, RegistryEntry> entries;
    return entries;
}

} // namespace

VrxFile::VrxFile(std::string path, uint16_t mode) : path_(std::move(path))
{
    const uint16_t share = mode & kShareMask;
    lock_shared_ = share == kShareCompat || share == kShareDenyNone;
    deny_write_ = share == kShareDenyWrite;
    read_mode_ = (mode & kAccessMask) == kAccessRead;
    reader_slot_ = nx::clock_centiseconds() % kReaderSlots;
}

VrxFile::~VrxFile()
{
    forget_enlisted(*this); // a file closed inside a transaction leaves it
    discard_all();
    if (handle_ != nx::os::kNoHandle)
        nx::os::fs().close(handle_);
}

int VrxFile::uses(const std::string &full_path)
{
    auto it = registry().find(full_path);
    return it == registry().end() ? 0 : it->second.uses;
}

int VrxFile::open(const std::string &full_path, std::string_view owner, uint16_t mode, VrxFile *&out)
{
    out = nullptr;
    std::optional<CipherKey> key;
    if (!owner.empty())
        key = cipher_key(owner);

    auto &entries = registry();
    if (auto it = entries.find(full_path); it != entries.end()) {
        VrxFile *f = it->second.file.get();
        // One file has one cipher; an opening with another owner would read nonsense.
        if (f->key_ != key)
            return 36;
        ++it->second.uses;
        if (mode & kAccessReadWrite)
            f->leave_read_mode();
        out = f;
        return 0;
    }

    auto f = std::make_unique<VrxFile>(full_path, mode);
    f->key_ = key;
    nx::os::OpenMode om;
    om.access_share = static_cast<uint8_t>(mode & 0xFF);
    om.create = (mode & kCreate) != 0;
    const bool existed = !om.create || nx::os::fs().exists(full_path);
    if (int rc = nx::os::fs().open(full_path, om, f->handle_))
        return rc == nx::os::kNoLockSupport ? (no_lock_support(full_path), kDamagedError) : rc;
    if (!existed)
        nx::os::fs().sync_directory(full_path); // the new name itself must survive a crash
    f->opened_ = true;
    f->writable_handle_ = (mode & kAccessMask) != kAccessRead;
    // A file this open made goes again when its first operation fails (no locks, for instance).
    auto fail = [&](int rc) {
        f->release_operation_lock();
        if (!existed) {
            f.reset();
            nx::os::fs().remove(full_path);
        }
        return rc;
    };
    try {
        if (!f->validate_header())
            return fail(36);
        f->release_operation_lock();
    } catch (const DamagedFile &) {
        return fail(kDamagedError);
    }
    out = f.get();
    entries[full_path] = RegistryEntry{std::move(f), 1};
    return 0;
}

int VrxFile::close(VrxFile *file)
{
    auto &entries = registry();
    auto it = entries.find(file->path_);
    if (it == entries.end() || it->second.file.get() != file)
        return 0;
    if (stopping())
        return 5; // the process is ending after an internal error: leave everything as it is
    if (--it->second.uses > 0)
        return 0;
    int rc = 0;
    try {
        rc = file->end_operation();
    } catch (const DamagedFile &) {
        file->discard();
        rc = kDamagedError;
    }
    file->cut_spent_journal();
    file->discard_all();
    if (file->handle_ != nx::os::kNoHandle) {
        const int closed = nx::os::fs().close(file->handle_);
        file->handle_ = nx::os::kNoHandle;
        if (closed)
            internal_error(2151);
    }
    entries.erase(it);
    return rc;
}

void VrxFile::cut_spent_journal()
{
    if (!writable_handle_ || handle_ == nx::os::kNoHandle || sticky_error_)
        return;
    // Under the writer's lock, like any change: no reader may be inside the tail.
    read_mode_ = false;
    try {
        if (validate_header() && header_.journal_start() == header_.journal_end() &&
            system_length() > header_.file_length())
            set_file_length(header_.file_length());
    } catch (const DamagedFile &) {
    }
    release_operation_lock();
}

bool VrxFile::read_blocks(uint64_t offset, std::span<uint8_t> buf)
{
    if (buf.size() % kBlock || offset % kBlock)
        internal_error(2222);
    if (handle_ == nx::os::kNoHandle)
        return false;
    size_t got = 0;
    if (nx::os::fs().read_at(handle_, offset, buf, got))
        internal_error(2207);
    if (got != buf.size())
        return false;
    if (key_)
        decipher(buf, *key_);
    return true;
}

void VrxFile::write_blocks(uint64_t offset, std::span<uint8_t> buf)
{
    if (buf.size() % kBlock || offset % kBlock)
        internal_error(2238);
    slots_.forget(offset, buf.size());
    if (stopping() && !sticky_error_)
        sticky_error_ = 5;
    if (sticky_error_)
        return;
    if (handle_ == nx::os::kNoHandle) {
        sticky_error_ = 5;
        return;
    }
    if (key_)
        encipher(buf, *key_);
    const int rc = nx::os::fs().write_at(handle_, offset, buf);
    if (key_)
        decipher(buf, *key_);
    if (rc)
        sticky_error_ = rc;
}

int VrxFile::flush()
{
    if (handle_ == nx::os::kNoHandle)
        return 0;
    // A flush that fails leaves durability unknown: it counts as a failed write, never as success.
    const int rc = nx::os::fs().flush(handle_);
    if (rc && !sticky_error_)
        sticky_error_ = rc;
    return rc;
}

uint64_t VrxFile::system_length()
{
    uint64_t n = 0;
    if (handle_ != nx::os::kNoHandle)
        nx::os::fs().size(handle_, n);
    return n;
}

int VrxFile::set_file_length(uint64_t length)
{
    if (handle_ == nx::os::kNoHandle)
        return 6;
    if (stopping())
        return 5;
    slots_.cut(length);
    if (system_length() == length)
        return 0;
    return nx::os::fs().truncate(handle_, length);
}

uint64_t VrxFile::slot_offset(int32_t n) const
{
    const uint64_t at = home_offset(n);
    if (!journal_map_.empty()) {
        if (auto it = journal_map_.find(static_cast<uint32_t>(at)); it != journal_map_.end())
            return it->second;
    }
    return at;
}

bool VrxFile::read_slot(int32_t n, std::vector<uint8_t> &slot)
{
    const int k = header_.zone_of(n);
    if (k == 0)
        return false;
    slot.resize(size_t{kUnit} * static_cast<unsigned>(k));
    return read_blocks(slot_offset(n), slot);
}

void VrxFile::damaged(int64_t page, std::string_view what)
{
    damaged_ = true;
    std::string text = "damaged page " + std::to_string(page) + " in " + path_;
    if (!what.empty())
        text += std::string(" (") + std::string(what) + ")";
    nx::set_driver_error(kDamagedError, text);
    throw DamagedFile(text);
}

std::string VrxFile::no_lock_support(const std::string &path)
{
    std::string text = "the file system of " + std::filesystem::path(path).parent_path().string() +
                       " does not support byte-range locks";
    nx::set_driver_error(kDamagedError, text);
    return text;
}

void VrxFile::damaged_header(std::string_view what)
{
    damaged_ = true;
    std::string text = "damaged header in " + path_;
    if (!what.empty())
        text += std::string(" (") + std::string(what) + ")";
    nx::set_driver_error(kDamagedError, text);
    throw DamagedFile(text);
}

std::array<uint8_t, 4> VrxFile::next_number()
{
    if (read_mode_)
        internal_error(1128);
    if (!validate_header())
        damaged_header("bad magic");
    uint8_t *c = header_.last_number();
    std::array<uint8_t, 4> next{c[0], c[1], c[2], c[3]};
    for (int i = 3; i >= 0; --i)
        if (++next[i] != 0)
            break;
    if (next[0] >= 0xFE)
        internal_error(1138);
    std::copy(next.begin(), next.end(), c);
    dirty_ = true;
    return next;
}

void VrxFile::refused_addition(bool was_dirty) { dirty_ = was_dirty || dirty_page_count() > 0; }

int VrxFile::truncate()
{
    if (!validate_header())
        damaged_header("bad magic");
    // A read-only station cannot set the length, and one that reads through a pending journal
    // must not cut it off, nor one whose own commit just left its journal pending (its image is
    // forgotten until the next validation replays the journal): the length is left to the next
    // writer.
    if (!writable_handle_ || journal_in_use() || !header_.has_magic())
        return 0;
    return set_file_length(header_.file_length());
}

} // namespace vrx
