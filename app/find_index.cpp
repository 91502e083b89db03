// The search index (its layout is pictured in the header).
#include "find_index.h"

#include "nxrun/files.h"
#include "nxui/field_text.h"

#include <QString>

#include <algorithm>
#include <fstream>
#include <numeric>

namespace linkary {
namespace {

std::string_view field(const LinkaryImage &r, const Field &f) {
    std::string_view s(reinterpret_cast<const char *>(r.data()) + f.offset, f.width);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\0'))
        s.remove_suffix(1);
    return s;
}

// Location order: the key's, letters folded to capitals (ASCII) and bytes compared; records
// without a location (not in that key) last.
std::string location_key(const LinkaryImage &r) {
    std::string k(field(r, url::LOCATION));
    for (char &c : k)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    return k;
}

} // namespace

std::string fold_for_search(std::string_view text) {
    // Plain ASCII (most locations, and most texts of many catalogues) folds byte by byte, as the
    // full rule would fold it.
    if (std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
        std::string out(text);
        for (char &c : out) {
            if (c >= 'A' && c <= 'Z')
                c = static_cast<char>(c - 'A' + 'a');
            else if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
                c = ' ';
        }
        return out;
    }
    const QString shown = QString::fromStdString(nx::ui::field_to_text(text));
    const QString decomposed = shown.normalized(QString::NormalizationForm_KD);
    QString out;
    out.reserve(decomposed.size());
    for (const QChar c : decomposed) {
        if (c.isMark())
            continue;
        out.append(c.unicode() < 0x20 || c.unicode() == 0x7F ? QChar(u' ') : c);
    }
    return out.toCaseFolded().toStdString();
}

void LocationIndex::clear() {
    entries_.clear();
    pending_primary_.clear();
    pending_secondary_.clear();
    primary_ = {};
    secondary_ = {};
}

void LocationIndex::add(const LinkaryImage &record, std::string_view memo, std::string position) {
    entries_.push_back({record, std::move(position)});
    std::string p = fold_for_search(field(record, url::LOCATION));
    p += '\0';
    p += fold_for_search(field(record, url::DESCRIPTION));
    p += '\0';
    pending_primary_.push_back(std::move(p));
    std::string s = fold_for_search(field(record, url::CATEGORY));
    s += '\0';
    s += fold_for_search(field(record, url::KEYWORD));
    s += '\0';
    while (!memo.empty() && (memo.back() == ' ' || memo.back() == '\0'))
        memo.remove_suffix(1);
    s += fold_for_search(memo);
    s += '\0';
    pending_secondary_.push_back(std::move(s));
}

void LocationIndex::finish() {
    std::vector<uint32_t> order(entries_.size());
    std::iota(order.begin(), order.end(), 0u);
    std::vector<std::string> keys(entries_.size());
    for (size_t i = 0; i < entries_.size(); ++i)
        keys[i] = location_key(entries_[i].record);
    std::stable_sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) {
        if (keys[a].empty() != keys[b].empty())
            return keys[b].empty();
        return keys[a] < keys[b];
    });
    std::vector<Entry> sorted;
    sorted.reserve(entries_.size());
    primary_ = {};
    secondary_ = {};
    for (const uint32_t i : order) {
        sorted.push_back(std::move(entries_[i]));
        primary_.starts.push_back(static_cast<uint32_t>(primary_.text.size()));
        primary_.text += pending_primary_[i];
        secondary_.starts.push_back(static_cast<uint32_t>(secondary_.text.size()));
        secondary_.text += pending_secondary_[i];
    }
    primary_.starts.push_back(static_cast<uint32_t>(primary_.text.size()));
    secondary_.starts.push_back(static_cast<uint32_t>(secondary_.text.size()));
    entries_ = std::move(sorted);
    pending_primary_.clear();
    pending_secondary_.clear();
}

void LocationIndex::scan(const Texts &t, std::string_view folded, std::vector<uint8_t> &hit, uint8_t rank) const {
    const std::string_view text(t.text);
    size_t at = 0;
    while ((at = text.find(folded, at)) != std::string_view::npos) {
        const auto next = std::upper_bound(t.starts.begin(), t.starts.end(), static_cast<uint32_t>(at));
        const size_t entry = static_cast<size_t>(next - t.starts.begin()) - 1;
        if (!hit[entry])
            hit[entry] = rank;
        at = *next;  // on to the next record: one hit is enough
    }
}

std::vector<uint32_t> LocationIndex::search(std::string_view text) const {
    const std::string folded = fold_for_search(text);
    const size_t first = folded.find_first_not_of(' ');
    if (first == std::string::npos)
        return {};
    const std::string_view q = std::string_view(folded).substr(first, folded.find_last_not_of(' ') - first + 1);
    std::vector<uint8_t> hit(entries_.size(), 0);  // 0 none, 1 location or description, 2 other
    scan(primary_, q, hit, 1);
    scan(secondary_, q, hit, 2);
    std::vector<uint32_t> out;
    for (const uint8_t rank : {1, 2})
        for (uint32_t i = 0; i < hit.size(); ++i)
            if (hit[i] == rank)
                out.push_back(i);
    return out;
}

void read_location_index(LocationIndex &index) {
    index.clear();
    nx::Table links(LINKARY);
    links.send("QUICKSCAN=on");
    links.set();  // file order: records without a location are read too
    while (links.next() == 0 && nx::Table::error() == 0) {
        const std::span<char> memo = siteinfo_buffer();
        index.add(LinkaryRecord, std::string_view(memo.data(), memo.size()), links.position());
    }
    links.send("QUICKSCAN=off");
    index.finish();
}

std::string linkary_file_name() { return nx::Table(LINKARY).name(); }

int64_t change_counter_of(const std::string &file) {
    // The header's first bytes: the magic at 14 and the change counter (32 bits, little-endian)
    // at 24. Peeked at without the driver, so that a refresh costs no file statement.
    std::ifstream f(file, std::ios::binary);
    std::array<unsigned char, 28> head{};
    if (!f.read(reinterpret_cast<char *>(head.data()), head.size()))
        return -1;
    if (std::string_view(reinterpret_cast<const char *>(head.data()) + 14, 4) != "vOrL")
        return -1;
    return static_cast<int64_t>(head[24]) | static_cast<int64_t>(head[25]) << 8 |
           static_cast<int64_t>(head[26]) << 16 | static_cast<int64_t>(head[27]) << 24;
}

} // namespace linkary
