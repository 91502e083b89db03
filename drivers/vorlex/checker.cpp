// The integrity checker. It reads pages straight from their slots (never from the cache) and
// the header straight from offset 0, and checks every byte the format fixes, in this order:
//   header   own address 0, header size 512, magic, reserved bytes 0, the counter's first byte
//            below FE; without a pending journal, journal start and end both at the file length
//   journal  (pending) its header copy names the same bounds, it begins behind both versions,
//            every entry is the image of a slot of its size in the new version's zones, once,
//            and the header's copy comes last
//   zones    zone 0 empty, zone 1 from page 0, extents multiples of their page size, ascending,
//            compacted; the root in a zone (-1 only while every zone is empty); the file as long
//            as its zones say and within the 32-bit offsets
//   slots    every slot of every zone decodes (sizes, coding, order inside the page) and holds
//            exactly the image the format gives its items: sizes, item coding, the run-length
//            choice and stream, slack bytes of 0xB0
//   tree     levels fall by one per step, every child exists and is referenced once, index keys
//            bound their children, all keys ascend over the whole file without prefixes, the
//            first item is the empty one, size estimates match their items
//   orphans  every slot holds a page that the tree reaches
// Free units between zones are not fixed (they hold whatever moved pages left there). A pending
// journal and bytes behind the end are not damage: they are leftovers for the next writer.
#include "checker.h"

#include "byte_order.h"
#include "internal_error.h"
#include "page.h"
#include "page_image.h"
#include "physical_file.h"

#include <set>

namespace vrx {
namespace {

constexpr size_t kReportedOrphans = 100;
constexpr uint8_t kCounterCeiling = 0xFE; // table-name items begin with FE, the marker with FF

std::string hex_key(Bytes k)
{
    static const char digits[] = "0123456789abcdef";
    std::string s;
    for (size_t i = 0; i < k.size() && i < 24; ++i) {
        s += digits[k[i] >> 4];
        s += digits[k[i] & 15];
    }
    if (k.size() > 24)
        s += "...";
    return s.empty() ? "(empty)" : s;
}

std::string hex_byte(uint8_t b)
{
    static const char digits[] = "0123456789ABCDEF";
    return std::string("0x") + digits[b >> 4] + digits[b & 15];
}

using Problem = std::vector<std::string>;

// The fields of a header image that hold the same value in every file.
void fixed_header_fields(const FileHeader &h, const std::string &which, Problem &out)
{
    if (const uint32_t own = get_le32(h.bytes.data()); own != 0)
        out.push_back(which + ": own address " + std::to_string(own) + " instead of 0");
    if (const uint16_t size = get_le16(h.bytes.data() + 4); size != kHeaderSize)
        out.push_back(which + ": header size " + std::to_string(size) + " instead of 512");
    if (!h.has_magic())
        out.push_back(which + ": magic is wrong");
    if (const uint16_t reserved = get_le16(h.bytes.data() + 18); reserved != 0)
        out.push_back(which + ": reserved bytes 18-19 hold " + std::to_string(reserved) + " instead of 0");
    if (h.last_number()[0] >= kCounterCeiling)
        out.push_back(which + ": the last-number counter's first byte is " + hex_byte(h.last_number()[0]) +
                      " (it stays below 0xFE)");
}

// The journal of a pending commit, entry by entry: where each image goes home.
void journal_entries(VrxFile &file, const FileHeader &disk, const FileHeader &now, Problem &out)
{
    const uint32_t start = disk.journal_start(), end = disk.journal_end();
    if (now.journal_start() != start || now.journal_end() != end)
        out.push_back("the journal's header copy names the journal " + std::to_string(now.journal_start()) + ".." +
                      std::to_string(now.journal_end()) + ", offset 0 names " + std::to_string(start) + ".." +
                      std::to_string(end));
    if (start < disk.file_length() || start < now.file_length())
        out.push_back("the journal at " + std::to_string(start) + " begins inside the file (lengths " +
                      std::to_string(disk.file_length()) + " before the commit, " + std::to_string(now.file_length()) +
                      " after it)");
    std::set<uint32_t> homes;
    uint8_t head[kUnit];
    for (uint32_t at = start; at < end;) {
        // The engine's scan has checked the entries' bounds before the file could be opened.
        if (!file.read_blocks(at, head)) {
            out.push_back("journal entry at " + std::to_string(at) + " cannot be read");
            return;
        }
        const uint32_t home = get_le32(head);
        const uint32_t size = round_unit(get_le16(head + 4));
        const std::string entry = "journal entry at " + std::to_string(at) + " (for offset " + std::to_string(home) + ")";
        if (!homes.insert(home).second)
            out.push_back(entry + " repeats an earlier entry's offset");
        if (home == 0) {
            if (at + size != end)
                out.push_back(entry + ": the header's copy is not the journal's last entry");
        } else {
            const auto n = static_cast<int32_t>((home - kHeaderSize) / kUnit);
            const int k = now.zone_of(n);
            if (k == 0 || (static_cast<uint32_t>(n) - now.zone_start(k)) % static_cast<uint32_t>(k) ||
                size != kUnit * static_cast<uint32_t>(k))
                out.push_back(entry + ": no slot of " + std::to_string(size) + " bytes begins there");
        }
        at += std::max(size, kUnit);
    }
}

// Compares a decoded slot with the image the format gives its items.
void slot_bytes(int32_t n, std::span<const uint8_t> slot, DecodedPage &d, Problem &out)
{
    const std::string page = "page " + std::to_string(n);
    std::vector<uint8_t> want = canonical_image(d.items, d.level, std::max<uint32_t>(d.computed, d.estimate), home_offset(n));
    if (want.empty())
        return; // its items cannot be a page at all: reported by the decode or the estimate
    put_le16(want.data() + 8, d.estimate); // a wrong estimate is reported on its own
    if (want.size() != slot.size()) {
        out.push_back(page + " is stored in a slot of " + std::to_string(slot.size()) + " bytes; coded as the format "
                      "codes its items it takes " + std::to_string(want.size()));
        return;
    }
    const uint32_t stored = get_le16(slot.data() + 4), unpacked = get_le16(slot.data() + 6);
    const uint32_t want_stored = get_le16(want.data() + 4), want_unpacked = get_le16(want.data() + 6);
    const size_t h = kPageHeader + (d.level ? 4 * d.items.size() : 0);
    for (size_t i = h; i < std::min(stored, want_stored); ++i)
        if (slot[i] != want[i]) {
            out.push_back(page + ": the item part is not coded as the format codes its items (from byte " +
                          std::to_string(i) + (stored < unpacked ? " of the run-length stream)" : ")"));
            break;
        }
    if (stored != want_stored || unpacked != want_unpacked) {
        out.push_back(page + ": stored size " + std::to_string(stored) + ", unpacked size " + std::to_string(unpacked) +
                      "; coded as the format codes its items they are " + std::to_string(want_stored) + " and " +
                      std::to_string(want_unpacked));
        return;
    }
    size_t wrong = 0, first = 0;
    for (size_t i = stored; i < slot.size(); ++i)
        if (slot[i] != kSlack && !wrong++)
            first = i;
    if (wrong)
        out.push_back(page + ": " + std::to_string(wrong) + " slack byte" + (wrong == 1 ? " is" : "s are") +
                      " not 0xB0 (the first at byte " + std::to_string(first) + ", " + hex_byte(slot[first]) + ")");
}

struct Walk {
    VrxFile &file;
    CheckReport &report;
    std::set<int32_t> visited;
    std::vector<uint8_t> last_key;
    bool any_key = false;

    void problem(std::string s) { report.problems.push_back(std::move(s)); }

    // Visits page n expected at `level` (-1: any), whose keys must be >= low (when given) and
    // < high (when given).
    void page(int32_t n, int level, const std::vector<uint8_t> *low, const std::vector<uint8_t> *high, int depth)
    {
        if (depth > 64) {
            problem("tree deeper than 64 levels at page " + std::to_string(n));
            return;
        }
        if (!visited.insert(n).second) {
            problem("page " + std::to_string(n) + " is referenced twice");
            return;
        }
        std::vector<uint8_t> slot;
        if (!file.read_slot(n, slot)) {
            problem("page " + std::to_string(n) + " cannot be read (in no zone or beyond the end)");
            return;
        }
        DecodedPage d;
        if (std::string why = decode_image(slot, home_offset(n), d); !why.empty()) {
            problem("page " + std::to_string(n) + ": " + why);
            return;
        }
        ++report.pages;
        if (level >= 0 && d.level != level)
            problem("page " + std::to_string(n) + " has level " + std::to_string(d.level) + ", expected " +
                    std::to_string(level));
        if (depth == 0)
            report.levels = d.level + 1;
        if (d.computed != d.estimate)
            problem("page " + std::to_string(n) + " size estimate " + std::to_string(d.estimate) + ", items give " +
                    std::to_string(d.computed));
        slot_bytes(n, slot, d, report.problems);
        if (low && !d.items.empty() && compare_keys(d.items.front()->key(), *low) < 0)
            problem("page " + std::to_string(n) + " starts below its index key " + hex_key(*low));
        // (the empty key precedes every key, though it compares equal to each as their prefix)
        if (high && !d.items.empty() && d.items.back()->key_len && compare_keys(d.items.back()->key(), *high) >= 0)
            problem("page " + std::to_string(n) + " reaches its right neighbour's key " + hex_key(*high));
        if (d.level == 0) {
            for (auto &x : d.items) {
                ++report.items;
                if (!any_key && x->key_len != 0)
                    problem("the file's first item is not the empty item");
                if (any_key && !keys_ascend(last_key, x->key()))
                    problem("key " + hex_key(x->key()) + " in page " + std::to_string(n) + " is out of order");
                last_key.assign(x->key().begin(), x->key().end());
                any_key = true;
            }
            return;
        }
        for (size_t i = 0; i < d.items.size(); ++i) {
            const std::vector<uint8_t> key(d.items[i]->key().begin(), d.items[i]->key().end());
            std::vector<uint8_t> next;
            const std::vector<uint8_t> *bound = high;
            if (i + 1 < d.items.size()) {
                next.assign(d.items[i + 1]->key().begin(), d.items[i + 1]->key().end());
                bound = &next;
            }
            const int32_t child = d.items[i]->child;
            if (file.header().zone_of(child) == 0) {
                problem("page " + std::to_string(n) + " names child " + std::to_string(child) + " in no zone");
                continue;
            }
            page(child, d.level - 1, &key, bound, depth + 1);
        }
    }
};

// Zone arrays of the header in use; false when they are too broken to read slots by.
bool zone_arrays(const FileHeader &h, Problem &out)
{
    const size_t before = out.size();
    if (h.zone_start(0) != 0 || h.zone_end(0) != 0)
        out.push_back("zone 0 is not empty");
    if (h.zone_start(1) != 0)
        out.push_back("zone 1 starts at page " + std::to_string(h.zone_start(1)) + " instead of 0");
    for (int k = 1; k <= kLargestZone; ++k) {
        if (h.zone_end(k) < h.zone_start(k))
            out.push_back("zone " + std::to_string(k) + " ends before it starts");
        else if ((h.zone_end(k) - h.zone_start(k)) % static_cast<uint32_t>(k))
            out.push_back("zone " + std::to_string(k) + " extent is not a multiple of " + std::to_string(k));
        if (h.zone_start(k) < h.zone_end(k - 1))
            out.push_back("zone " + std::to_string(k) + " starts inside zone " + std::to_string(k - 1));
    }
    if (out.size() != before)
        return false;
    if (h.file_length() > UINT32_MAX)
        out.push_back("the zones reach beyond 4 GiB (" + std::to_string(h.file_length()) + " bytes)");
    // Every commit compacts: less than one page of gap below each zone, none below a zone of at
    // most one page.
    for (int k = 2; k <= kLargestZone; ++k) {
        const uint32_t gap = h.zone_start(k) - h.zone_end(k - 1);
        const uint32_t extent = h.zone_end(k) - h.zone_start(k);
        if (gap >= static_cast<uint32_t>(k) || (extent <= static_cast<uint32_t>(k) && gap != 0))
            out.push_back("zone " + std::to_string(k) + " is not compacted (gap " + std::to_string(gap) + ")");
    }
    return out.size() == before;
}

} // namespace

CheckReport check_file(VrxFile &file)
{
    CheckReport report;
    auto problem = [&](std::string s) { report.problems.push_back(std::move(s)); };
    if (file.dirty()) {
        problem("the file has uncommitted changes");
        return report;
    }
    try {
        if (!file.validate_header()) {
            problem("header magic is wrong");
            return report;
        }
    } catch (const DamagedFile &e) {
        problem(e.what());
        return report;
    }
    const uint64_t system_length = file.system_length();
    if (system_length == 0)
        return report; // a new file: nothing on disk yet
    FileHeader disk;
    if (!file.read_blocks(0, disk.bytes)) {
        problem("the header cannot be read");
        return report;
    }
    const FileHeader &h = file.header(); // the version in use: a pending journal's copy if any
    fixed_header_fields(disk, "header", report.problems);
    report.journal_pending = disk.journal_start() != disk.journal_end();
    uint64_t end_of_data = h.file_length();
    if (report.journal_pending) {
        // The engine's scan has checked the bounds and found the header's copy at the end.
        FileHeader copy;
        if (!file.read_blocks(disk.journal_end() - kHeaderSize, copy.bytes)) {
            problem("the journal's header copy cannot be read");
            return report;
        }
        fixed_header_fields(copy, "the journal's header copy", report.problems);
        journal_entries(file, disk, copy, report.problems);
        end_of_data = std::max<uint64_t>(end_of_data, disk.journal_end());
        const std::string journal = "(" + std::to_string(disk.journal_end() - disk.journal_start()) + " bytes at " +
                                    std::to_string(disk.journal_start()) + ")";
        // Read through, unless it belongs to a commit over several files that never reached its
        // decision: that one is rolled back.
        report.leftovers.push_back(
            file.journal_in_use()
                ? "a commit is pending: its journal " + journal + " holds the file's newest version, which was "
                  "checked; the next station to open the file for writing replays it"
                : "a commit over several files stopped before its decision: its journal " + journal +
                      " is void and the version before it was checked; the next station to open the file for "
                      "writing discards the journal");
    } else if (disk.journal_start() != disk.file_length() || disk.journal_end() != disk.file_length()) {
        problem("header: journal start " + std::to_string(disk.journal_start()) + " and end " +
                std::to_string(disk.journal_end()) + " instead of the file length " + std::to_string(disk.file_length()));
    }
    if (!zone_arrays(h, report.problems))
        return report;
    if (system_length < h.file_length() && h.root() >= 0) {
        problem("file is shorter than its zones (" + std::to_string(system_length) + " < " +
                std::to_string(h.file_length()) + ")");
        return report; // every slot past the end would be reported on its own
    }
    if (system_length > end_of_data) {
        report.bytes_behind = system_length - end_of_data;
        report.leftovers.push_back(std::to_string(report.bytes_behind) + " bytes lie behind the end of the " +
                                   (report.journal_pending ? "journal" : "file") +
                                   ": a spent journal, left by a station that stopped or that still has the file "
                                   "open; the next station to open the file for writing cuts them when it closes it");
    }

    if (h.root() < 0) {
        if (h.root() != -1)
            problem("root page number " + std::to_string(h.root()) + " (only -1 stands for no root)");
        for (int k = 1; k <= kLargestZone; ++k)
            if (h.zone_start(k) != h.zone_end(k))
                problem("no root but zone " + std::to_string(k) + " holds pages");
        return report;
    }
    if (h.zone_of(h.root()) == 0) {
        problem("root page " + std::to_string(h.root()) + " is in no zone");
        return report;
    }
    Walk walk{file, report, {}, {}, false};
    walk.page(h.root(), -1, nullptr, nullptr, 0);
    if (!walk.any_key)
        problem("the tree holds no item");
    size_t orphans = 0;
    for (int k = 1; k <= kLargestZone && orphans <= kReportedOrphans; ++k)
        for (uint32_t n = h.zone_start(k); n < h.zone_end(k) && orphans <= kReportedOrphans; n += static_cast<uint32_t>(k))
            if (!walk.visited.count(static_cast<int32_t>(n)) && ++orphans <= kReportedOrphans)
                problem("slot " + std::to_string(n) + " of zone " + std::to_string(k) + " is not in the tree");
    if (orphans > kReportedOrphans)
        problem("and more slots that are not in the tree");
    return report;
}

} // namespace vrx
