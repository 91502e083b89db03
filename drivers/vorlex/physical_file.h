// VrxFile: one open physical file, shared by every table opened in it.
//
// The object gathers the layers of the engine over one file; each layer lives in its own source:
//   physical_file.cpp   registry, open and close, block reads and writes (with the cipher), flush
//   file_zones.cpp      zones: allocate, free, place and move pages, room below/above, compaction
//   page_cache.cpp      load, touch, trim, evict, mark dirty, discard all
//   page_tree.cpp       root page, find, next, previous, insert with splits, delete
//   shared_access.cpp   lock space, operation lock, read mode, header validation, journal scan
//   commit.cpp          the two commit phases, journal replay and reset, discard
//
// Contracts for the layers above (the table layer, tools):
// - Every item call begins the current operation on first use (validate_header); end it with
//   end_operation(), which commits and releases the operation lock. Calls that change the file
//   need the file out of read mode first: leave_read_mode().
// - Item pointers returned by find/next/previous stay valid until the next call on the file
//   (an answer read from an undecoded page lives in one reused item). Copy what must outlive it.
// - A damaged file throws DamagedFile (error 90 already posted with nx::set_driver_error); the
//   operation's changes are then dropped at its end instead of committed.
#pragma once

#include "file_cipher.h"
#include "file_header.h"
#include "page.h"
#include "page_image.h"
#include "scratch_file.h"
#include "slot_buffer.h"

#include "nxrun/os.h"

#include <array>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace vrx {

class ItemHandle;

// Open-mode bits (the low byte is the system access-and-sharing byte).
inline constexpr uint16_t kAccessMask = 0x03;
inline constexpr uint16_t kAccessRead = 0x00, kAccessWrite = 0x01, kAccessReadWrite = 0x02;
inline constexpr uint16_t kShareMask = 0x70;
inline constexpr uint16_t kShareCompat = 0x00, kShareDenyAll = 0x10, kShareDenyWrite = 0x20,
                          kShareDenyRead = 0x30, kShareDenyNone = 0x40;
inline constexpr uint16_t kCreate = 0x100;

// The lock space: 2^31 plus an amount, modulo 2^32.
inline constexpr uint32_t kLockBase = 0x80000000u;
inline constexpr uint32_t kReaderSlots = 1024;
inline constexpr uint32_t kRecordLocks = 0x400;

// Bytes of slots kept below the page cache (slot_buffer.h).
inline constexpr size_t kSlotBufferBytes = size_t{32} << 20;

class VrxFile {
public:
    // ---- The open-file registry -------------------------------------------------------------
    // Opens `full_path` (already resolved, see file_name.h) or reuses its registry entry. Returns
    // 0, the system's open error, 36 when the header check fails (also: a wrong owner string on
    // an enciphered file), or 90 for a damaged file.
    static int open(const std::string &full_path, std::string_view owner, uint16_t mode, VrxFile *&out);
    // Drops one use; the last one commits, unlocks and closes. Returns the commit's error.
    static int close(VrxFile *file);
    // Use count of a path in the registry (0 when absent).
    static int uses(const std::string &full_path);

    VrxFile(std::string path, uint16_t mode);
    ~VrxFile();
    VrxFile(const VrxFile &) = delete;
    VrxFile &operator=(const VrxFile &) = delete;

    const std::string &path() const { return path_; }

    // ---- Operations on the file (shared_access.cpp, commit.cpp) -----------------------------
    // Begins an operation: takes the operation lock, notices other stations' commits, recovers a
    // pending journal. False when the header's magic is wrong.
    bool validate_header();
    // Commits, then releases the operation lock. Returns the commit's error (90 after damage).
    int end_operation();
    int enter_read_mode();
    int leave_read_mode();
    bool read_mode() const { return read_mode_; }
    // Safe phase, then direct phase. 0 or an error code.
    int commit();
    int commit_safe_phase();
    void commit_direct_phase();
    // Drops every uncommitted change.
    void discard();
    bool dirty() const { return dirty_; }
    // Dirty pages, in memory or in the swap.
    uint32_t dirty_page_count() const { return dirty_list_.size() + static_cast<uint32_t>(swapped_.size()); }
    // The swap. A transaction (or a stream) keeps its changes in dirty pages until its commit.
    // So that its memory does not grow with its size, this call, made between its operations (no
    // page or item of the file held), takes the least recently used dirty leaves beyond the
    // budget: their images, as a commit would build them, go to a scratch file in the data
    // file's folder (scratch_file.h) and the pages leave the cache. A page read again is read
    // from there and is dirty again. The commit places such a page without reading it and copies
    // its image home or to the journal. The data file is not touched before the commit, so crash
    // safety, roll-back and what other stations see stay as they are; a discard forgets the swap.
    void swap_out_dirty_pages();
    uint32_t swapped_page_count() const { return static_cast<uint32_t>(swapped_.size()); }
    // Dirty pages kept in memory before the swap takes some (tests lower it).
    static void set_resident_dirty_pages(uint32_t pages);
    static uint32_t resident_dirty_pages();
    // The greatest journal end a commit may write: the format's 32-bit offsets (tests lower it).
    static void set_largest_journal_end(uint64_t end);
    int sticky_error() const { return sticky_error_; }
    bool lock_shared() const { return lock_shared_; }
    bool deny_write() const { return deny_write_; }

    // Record and table locks (0x80000400 + the four stored bytes read little-endian).
    bool lock_record(const uint8_t stored[4]);
    void unlock_record(const uint8_t stored[4]);

    // ---- Counters and length ----------------------------------------------------------------
    // Raises the last-number counter and returns its four stored (big-endian) bytes.
    std::array<uint8_t, 4> next_number();
    // After an addition that was refused before it changed anything: the number it was given
    // stays used (numbers are never reused), but the file is as clean as it was before
    // (`was_dirty`), so the operation commits nothing; the raised counter reaches the disk with
    // the next change that commits.
    void refused_addition(bool was_dirty);
    // Sets the system file length to the length the zones give.
    int truncate();

    // ---- Items (page_tree.cpp) ----------------------------------------------------------------
    const Item *find(Bytes key);
    const Item *find_with_page(Bytes key, Page *&leaf);
    // The first item strictly above / the last strictly below `key`; never the empty first item.
    const Item *next(Bytes key);
    const Item *previous(Bytes key);
    // Adds an item at level 0. Internal error when the key is present or a prefix relation exists.
    void insert(Bytes key, Bytes data);
    // Removes the item with exactly this key; false when there is none (nothing changes).
    bool remove(Bytes key);
    // Overwrites the data of an item in place (same length); false when absent or sized otherwise.
    bool rewrite_data(Bytes key, Bytes data);

    // ---- Inside the engine and for tests -----------------------------------------------------
    const FileHeader &header() const { return header_; }
    FileHeader &header_image() { return header_; }
    uint32_t clean_page_count() const { return clean_list_.size(); }
    uint32_t cached_page_count() const { return static_cast<uint32_t>(pages_.size()); }
    uint32_t reader_slot() const { return reader_slot_; }
    void set_reader_slot(uint32_t s) { reader_slot_ = s % kReaderSlots; }
    uint32_t clock() const { return clock_; }
    bool journal_in_use() const { return !journal_map_.empty(); }

    // Block I/O (whole 64-byte blocks). read_blocks is true only when every byte was read.
    bool read_blocks(uint64_t offset, std::span<uint8_t> buf);
    bool read_disk_header(FileHeader &disk); // past this computer's caches where they may be stale
    void write_blocks(uint64_t offset, std::span<uint8_t> buf);
    int flush();
    int set_file_length(uint64_t length);
    uint64_t system_length();
    // Reads page n's slot (through the journal map when it holds the page).
    bool read_slot(int32_t n, std::vector<uint8_t> &slot);
    uint64_t slot_offset(int32_t n) const;

    // Zones (file_zones.cpp).
    int32_t allocate_slot(int k);
    void free_slot(int32_t n);
    void place_page(int32_t n, int k);
    void move_page(int32_t from, int32_t to);
    bool room_below(int i, uint32_t need);
    void room_above(int i, uint32_t need);
    void compact_zones();
    int32_t new_temporary_number() { return --temporary_; }

    // Cache (page_cache.cpp).
    // A page with its item tree (decoded if it was read lazily).
    Page *load_page(int32_t n);
    // A page that may still be undecoded (p->lazy): only for the lookups of find.
    Page *load_page_lazy(int32_t n);
    void materialize(Page &p);
    // Page n as read (through the slot buffer), for a lookup that need not cache it as a page.
    SlotBuffer::Image read_flat(int32_t n);
    Page *cached(int32_t n) const;
    void mark_dirty(Page &p);
    void evict(Page &p);
    void discard_all();
    void trim_cache();
    void touch(Page &p);
    Page &make_page(int32_t n);
    // Throws DamagedFile naming page n (or the header for n < 0 with `header`).
    [[noreturn]] void damaged(int64_t page, std::string_view what = {});
    [[noreturn]] void damaged_header(std::string_view what);
    // Posts error 90 saying that the file system of `path` refuses byte-range locks; returns
    // the text.
    static std::string no_lock_support(const std::string &path);

    // Tree (page_tree.cpp).
    void begin_access(); // validates the header for the operation; damaged header: throws
    Page *root_page();
    void insert_item(ItemPtr x, int level);
    // Puts x into p's item tree, marks p dirty and counts the change and the item's cost; the
    // caller splits p when it likes. Returns the item, now owned by p.
    Item *insert_into(Page &p, ItemPtr x);
    void split(Page &p);
    void detach_handles(Page &p);
    void attach(ItemHandle &h, Page &p);
    void note_change() { ++generation_; }
    uint64_t generation() const { return generation_; }

private:
    friend class ItemHandle;

    void make_fresh_root(Page &p);
    void read_page(Page &p);
    // What one removal changed, beyond its own pages, for after its descent: the slots of the
    // pages it emptied and the index pages whose entries it rekeyed (which may now be too big).
    struct Removal {
        bool found = false;
        std::vector<int32_t> freed;
        std::vector<Page *> rekeyed;
    };
    void delete_below(Page &page, Bytes key, int level, Removal &removal);
    void remove_from_page(Page &page, Item *x);
    bool lock_range(uint32_t amount, uint32_t length, bool exclusive);
    void unlock_range(uint32_t amount, uint32_t length);
    void wait_for_writer_region(); // until granted, pausing between tries
    void scan_journal();
    void replay_journal();
    void reset_journal();
    // The commit's writes of pages, gathered: an image that continues the run is appended to it,
    // any other write sends the run first, so pages placed side by side go out in one call.
    void queue_blocks(uint64_t offset, std::span<const uint8_t> bytes);
    void send_queued_blocks();
    // Builds a page's image (its home offset in it) and queues it for `offset`.
    void queue_page(Page &p, uint64_t offset);
    // The dirty pages whose home lies at or beyond `from` (every one when 0), in the order of
    // their homes.
    std::vector<Page *> dirty_pages_by_home(uint64_t from) const;
    uint32_t slot_bytes(Page &p);
    bool swap_out(Page &p);
    // A page in the swap, as read back (the page number names it only for the error text).
    SlotBuffer::Image read_swapped(int32_t n);
    void place_swapped_pages();
    void write_swapped_pages(bool home_only, uint32_t &journal_end);
    void repoint_parent(int32_t from, int32_t to, Bytes first_key);
    int refuse_oversized_commit(uint64_t journal_end);
    bool header_invalid_after_damage() const { return damaged_; }
    void release_operation_lock();
    void cut_spent_journal();

    std::string path_;
    nx::os::Handle handle_ = nx::os::kNoHandle;
    int8_t remote_ = -1;              // on a network or FUSE file system (-1: not yet known)
    bool writable_handle_ = false;
    int sticky_error_ = 0;
    std::optional<CipherKey> key_;
    bool lock_shared_ = false;
    bool deny_write_ = false;
    bool read_mode_ = false;
    bool opened_ = false;
    bool dirty_ = false;
    bool validated_ = false;
    bool damaged_ = false;            // a damaged page was met in this operation
    bool replay_failed_ = false;      // a pending journal could not be written home
    uint32_t reader_slot_ = 0;
    bool holding_slot_ = false, holding_writer_ = false;
    uint64_t saved_length_ = 0;
    uint64_t committed_length_ = kHeaderSize; // length of the version on disk
    int32_t temporary_ = 0;
    FileHeader header_;
    FileHeader disk_header_;          // the header as the last validation read it
    uint32_t journal_at_scan_ = 0;    // journal start of the scanned map
    std::unordered_map<uint32_t, uint32_t> journal_map_; // home offset -> journal offset
    std::unordered_map<int32_t, std::unique_ptr<Page>> pages_;
    // The pages found last, by number modulo the table's size (a power of two that grows with
    // the cache, up to 65,536 entries, 1 MiB): the descents of a transaction's keys look up the
    // same pages again and again, and a hit here costs one read where the map costs two or three
    // cache misses. An entry goes when its page leaves `pages_` or changes its number.
    struct RecentPage {
        int32_t number = 0;
        Page *page = nullptr;
    };
    static constexpr size_t kMostRecentPages = 65536;
    mutable std::vector<RecentPage> recent_ = std::vector<RecentPage>(1024);
    RecentPage &recent_entry(int32_t n) const { return recent_[static_cast<uint32_t>(n) & (recent_.size() - 1)]; }
    void forget_recent(int32_t n)
    {
        if (RecentPage &r = recent_entry(n); r.number == n)
            r.page = nullptr;
    }
    std::vector<std::unordered_map<int32_t, std::unique_ptr<Page>>::node_type> spare_pages_;
    SlotBuffer slots_{kSlotBufferBytes};
    ScratchFile swap_;
    // Dirty leaves whose items were let go: where their image lies in the swap. They are in
    // neither the cache nor the dirty list; a read of such a page reads the swap, and a page
    // loaded from there is dirty again.
    struct Swapped {
        uint64_t at;
        uint32_t size;
    };
    std::unordered_map<int32_t, Swapped> swapped_;
    bool swap_refused_ = false; // the scratch file took no more: not asked again until it is forgotten
    // Dirty pages that may be in memory, by number and serial (stale entries are skipped): the
    // swap's choice without a walk of the whole dirty list.
    std::vector<std::pair<int32_t, uint64_t>> resident_dirty_;
    uint64_t dirty_clock_ = 0;
    std::vector<uint8_t> swap_scratch_; // an image read back from the swap
    std::vector<uint8_t> queued_;       // the run of page images queue_blocks holds
    uint64_t queued_at_ = 0;
    // The last image read back (a lookup before a change reads the same page twice).
    SlotBuffer::Image last_swap_read_;
    uint64_t last_swap_at_ = 0;
    std::span<uint8_t> swapped_bytes(const Swapped &s); // empty when it cannot be read
    RawBytes slot_scratch_; // the slot read_flat reads into
    PageList clean_list_, dirty_list_;
    uint32_t clock_ = 0;
    uint64_t generation_ = 0;
    uint64_t page_serial_ = 0;
    // What find or next answered from an undecoded page: one item of the largest size, reused.
    class Answer {
    public:
        Answer() : item_(make_item(0, kLargestItem)) {}
        ~Answer() { item_->total_len = kLargestItem; } // freed at the size it was made with
        Answer(const Answer &) = delete;
        Answer &operator=(const Answer &) = delete;
        const Item *set(Bytes key, Bytes data);
        const Item *get() const { return item_.get(); }

    private:
        ItemPtr item_;
    };
    Answer found_;
    // Where next stands inside an undecoded leaf, while nothing changed.
    // (the leaf as read, which stays true until the page is changed: mark_dirty drops it)
    SlotBuffer::Image cursor_flat_;
    int32_t cursor_number_ = 0;
    uint64_t cursor_generation_ = 0;
    size_t cursor_index_ = 0;
    const Item *answer_from_cursor();
    // The last item handed out by next/previous: the fast path to its neighbour.
    const Item *last_item_ = nullptr;
    Page *last_page_ = nullptr;
    uint64_t last_generation_ = 0;
};

} // namespace vrx
