// Rows like the catalogue's LINKARY table holds, the same for every benchmark that needs them.
#pragma once

#include <algorithm>
#include <random>
#include <string>
#include <vector>

namespace linkary_bench {

struct Row {
    std::string location, description, category, keyword, memo;
    int rating = 0;
};

// A row like the catalogue's: mostly web sites, some ftp and news locations; `i` makes the
// location unique. One generator makes a run of rows (make_rows) or rows one at a time.
inline Row make_row(std::mt19937 &rng, size_t i) {
    static const char *kWords[] = {"open", "source", "linux", "music", "travel", "garden", "news",  "daily",
                                   "maps", "photo", "code",  "books", "film",   "radio",  "sport", "science",
                                   "kids", "food",  "art",   "shop",  "games",  "space",  "ocean", "history"};
    static const char *kTlds[] = {"com", "org", "net", "de", "fr", "co.uk", "edu", "io"};
    static const char *kCats[] = {"News", "Software", "Music", "Travel", "Reference", "Shopping", "Science",
                                  "Kids", "Sport", "Art", "Food", "Games", "Education", "Media", "Misc"};
    auto word = [&] { return std::string(kWords[rng() % 24]); };
    Row r;
    const unsigned scheme = rng() % 20;
    r.location = (scheme == 0 ? "ftp://ftp." : scheme == 1 ? "news://news." : "https://www.") + word() + word() +
                 std::to_string(i) + "." + kTlds[rng() % 8] + "/";
    for (unsigned p = rng() % 3; p > 0; --p)
        r.location += word() + "/";
    if (rng() % 3 == 0)
        r.location += "index.html";
    r.description = "The " + word() + " and " + word() + " pages of " + word();
    r.category = kCats[rng() % 15];
    r.rating = int(rng() % 100);
    r.keyword = word();
    const size_t memo = rng() % 4 == 0 ? 0 : 40 + rng() % 360;
    while (r.memo.size() < memo)
        r.memo += word() + " ";
    r.memo.resize(std::min<size_t>(memo, 500));
    while (!r.memo.empty() && r.memo.back() == ' ')
        r.memo.pop_back();
    return r;
}

inline std::vector<Row> make_rows(size_t n, uint32_t seed) {
    std::mt19937 rng(seed);
    std::vector<Row> rows;
    rows.reserve(n);
    for (size_t i = 0; i < n; ++i)
        rows.push_back(make_row(rng, i));
    return rows;
}

} // namespace linkary_bench
