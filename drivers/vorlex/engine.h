// The storage engine's interface for the table layer and the tools.
//
//   resolve_name      "dir/NAME\!TABLE" -> full path + table name        (file_name.h)
//   VrxFile::open     open or reuse a physical file by full path, owner, mode (physical_file.h)
//   VrxFile::close    drop one use; the last commits and closes
//   find / next / previous / insert / remove / rewrite_data   items by byte-string key
//   ItemHandle        set / locate / insert_near / remove            (item_handle.h)
//   next_number       record numbers and table ids (big-endian bytes)
//   leave_read_mode   before the first change of an operation
//   end_operation     at the end of every operation: commit + release the operation lock
//   enter_read_mode   end_operation, then read mode (the end of a table operation)
//   commit / discard  explicit, for streaming and transactions
//   check_file        integrity checker (checker.h)
//   edit_data         change an item's data in place after reading it, in one descent
//   edit_data_together  the same for items that usually share a leaf, one descent for all
//
// Damaged files throw vrx::DamagedFile after posting error 90 and its text through
// nx::set_driver_error; catch it at the driver's C entry point. The engine's own broken
// invariants stop the program with "Internal error : vrxbt line N".
#pragma once

#include "checker.h"
#include "file_name.h"
#include "internal_error.h"
#include "item_handle.h"
#include "item_tree.h"
#include "physical_file.h"

namespace vrx {

// Owns one use of a registry entry; closes it when it goes.
class FileUse {
public:
    FileUse() = default;
    explicit FileUse(VrxFile *f) : file_(f) {}
    ~FileUse() { reset(); }
    FileUse(FileUse &&o) noexcept : file_(o.file_) { o.file_ = nullptr; }
    FileUse &operator=(FileUse &&o) noexcept
    {
        if (this != &o) {
            reset();
            file_ = o.file_;
            o.file_ = nullptr;
        }
        return *this;
    }
    // Opens; 0 or the error of VrxFile::open.
    int open(const std::string &full_path, std::string_view owner, uint16_t mode)
    {
        reset();
        return VrxFile::open(full_path, owner, mode, file_);
    }
    // Closes now and returns the commit's error.
    int reset()
    {
        int rc = 0;
        if (file_)
            rc = VrxFile::close(file_);
        file_ = nullptr;
        return rc;
    }
    VrxFile *get() const { return file_; }
    VrxFile *operator->() const { return file_; }
    explicit operator bool() const { return file_ != nullptr; }

private:
    VrxFile *file_ = nullptr;
};

// Reads and changes an item's data in place, in one descent where find and rewrite_data take
// two: `edit` gets the live data bytes and answers whether it changed them. False when the item is
// absent. Out of read mode only, like rewrite_data.
template <class Edit> bool edit_data(VrxFile &file, Bytes key, Edit &&edit)
{
    if (file.read_mode())
        internal_error(1159);
    Page *leaf = nullptr;
    Item *x = const_cast<Item *>(file.find_with_page(key, leaf));
    if (!x)
        return false;
    if (edit(x->mutable_data()))
        file.mark_dirty(*leaf);
    return true;
}

// edit_data for each key (edit(i, data) for keys[i]; absent items are left out): an item found in
// the leaf of the previous one needs no descent of its own.
template <class Edit> void edit_data_together(VrxFile &file, std::span<const Bytes> keys, Edit &&edit)
{
    if (file.read_mode())
        internal_error(1159);
    Page *leaf = nullptr;
    for (size_t i = 0; i < keys.size(); ++i) {
        Item *x = leaf ? tree::exact(leaf->root, keys[i]) : nullptr;
        if (!x)
            x = const_cast<Item *>(file.find_with_page(keys[i], leaf));
        if (x && edit(i, x->mutable_data()))
            file.mark_dirty(*leaf);
    }
}

} // namespace vrx
