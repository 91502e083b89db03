// The integrity checker. It reads pages straight from their slots (never from the cache) and
// checks, in this order:
//   header   magic, size, zone 0 empty, zones ascending, extents multiples of their page size,
//            the root inside a zone, the file at least as long as its zones say
//   slots    every slot of every zone decodes (sizes, coding, order inside the page)
//   tree     levels fall by one per step, every child exists and is referenced once, index keys
//            bound their children, all keys ascend over the whole file without prefixes, the
//            first item is the empty one, size estimates match their items
//   orphans  every slot holds a page that the tree reaches
#include "checker.h"

#include "internal_error.h"
#include "page.h"
#include "page_image.h"
#include "physical_file.h"

#include <set>
#include <unordered_map>

namespace vrx {
namespace {

constexpr size_t kReportedOrphans = 100;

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
        uint32_t estimate = kPageHeader;
        for (auto &x : d.items)
            estimate += x->total_len + (d.level ? 9u : 5u);
        if (estimate != d.estimate)
            problem("page " + std::to_string(n) + " size estimate " + std::to_string(d.estimate) + ", items give " +
                    std::to_string(estimate));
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
    const FileHeader &h = file.header();
    if (h.zone_start(0) != 0 || h.zone_end(0) != 0)
        problem("zone 0 is not empty");
    for (int k = 1; k <= kLargestZone; ++k) {
        if (h.zone_end(k) < h.zone_start(k))
            problem("zone " + std::to_string(k) + " ends before it starts");
        else if ((h.zone_end(k) - h.zone_start(k)) % static_cast<uint32_t>(k))
            problem("zone " + std::to_string(k) + " extent is not a multiple of " + std::to_string(k));
        if (h.zone_start(k) < h.zone_end(k - 1))
            problem("zone " + std::to_string(k) + " starts inside zone " + std::to_string(k - 1));
    }
    if (!report.problems.empty())
        return report;
    // Every commit compacts: less than one page of gap below each zone, none below a zone of at
    // most one page.
    for (int k = 2; k <= kLargestZone && !file.journal_in_use(); ++k) {
        const uint32_t gap = h.zone_start(k) - h.zone_end(k - 1);
        const uint32_t extent = h.zone_end(k) - h.zone_start(k);
        if (gap >= static_cast<uint32_t>(k) || (extent <= static_cast<uint32_t>(k) && gap != 0))
            problem("zone " + std::to_string(k) + " is not compacted (gap " + std::to_string(gap) + ")");
    }
    if (!file.journal_in_use() && file.system_length() < h.file_length() && h.root() >= 0) {
        problem("file is shorter than its zones (" + std::to_string(file.system_length()) + " < " +
                std::to_string(h.file_length()) + ")");
        return report; // every slot past the end would be reported on its own
    }

    const bool fresh = h.root() < 0;
    if (fresh) {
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
