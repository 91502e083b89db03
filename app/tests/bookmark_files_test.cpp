// The HTML and scanning line handlers over real browser exports, read line by line the way the
// text driver hands them over (line end as detected at the start of the file, tabs expanded to
// columns of 8, each line cut to ASC:LINE): every anchor with an absolute location in a file must
// come out, found independently here with a regular expression over the whole lines.
#include "import_lines.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <regex>
#include <set>
#include <sstream>

namespace linkary {
namespace {

std::filesystem::path bookmarks_dir() {
    if (const char *dir = std::getenv("LINKARY_BOOKMARKS"))
        return dir;
    return LINKARY_BOOKMARKS_DIR;
}

std::string read_file(const std::filesystem::path &path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream all;
    all << in.rdbuf();
    return all.str();
}

std::vector<std::string> split_lines(std::string_view data, std::string_view end) {
    std::vector<std::string> lines;
    while (!data.empty()) {
        size_t at = data.find(end);
        lines.emplace_back(data.substr(0, at));
        data = at == std::string_view::npos ? std::string_view{} : data.substr(at + end.size());
    }
    return lines;
}

// What ASC:LINE holds for a line of the file.
std::string as_record(std::string_view line) {
    std::string out;
    for (char c : line) {
        if (c == '\t')
            out.append(8 - out.size() % 8, ' ');
        else
            out += c;
    }
    out.resize(asc::kRecordLength, ' ');
    return out;
}

std::string location_key(std::string_view location) {  // as URL:K_LOCATION compares them
    std::string key(trim_right(cut_to(trim_left(location), url::LOCATION.width)));
    for (char &c : key)
        if (c >= 'a' && c <= 'z')
            c = char(c - 'a' + 'A');
    return key;
}

struct FileResult {
    std::set<std::string> expected, html, other;
    size_t anchors = 0;
};

FileResult scan(const std::filesystem::path &path) {
    std::string data = read_file(path);
    LineEnd end = detect_line_end(std::string_view(data).substr(0, 4096));
    const char *separator = end == LineEnd::Lf ? "\n" : end == LineEnd::Cr ? "\r" : "\r\n";
    static const std::regex anchor(R"re(<a\s+href="([^"]*)")re", std::regex::icase);
    FileResult r;
    for (const std::string &line : split_lines(data, separator)) {
        for (std::sregex_iterator m(line.begin(), line.end(), anchor), e; m != e; ++m) {
            ++r.anchors;
            std::string link = (*m)[1];
            if (link.find(":/") != std::string::npos && !link.starts_with('#'))
                r.expected.insert(location_key(link));
        }
        std::string record = as_record(line);
        for (const LinkRecord &link : import_html_line(record, ""))
            r.html.insert(location_key(link.location));
        for (const LinkRecord &link : import_other_line(record))
            r.other.insert(location_key(link.location));
    }
    return r;
}

TEST(BookmarkFiles, EveryAbsoluteAnchorIsFound) {
    std::filesystem::path dir = bookmarks_dir();
    if (!std::filesystem::exists(dir))
        GTEST_SKIP() << "no bookmark files at " << dir;
    struct Case {
        const char *file;
        size_t anchors;  // as the files' own description counts them
    } cases[] = {
        {"chrome-export-es.html", 9257}, {"chromium_flat.htm", 9}, {"chromium_nested.htm", 18},
        {"delicious.htm", 5}, {"empty.htm", 0}, {"firefox_flat.htm", 24}, {"firefox_nested.htm", 24},
        {"internet_explorer_11_nested.htm", 27}, {"netscape_basic.htm", 2}, {"netscape_multiline.htm", 3},
        {"netscape_nested.htm", 8}, {"safari_folded.htm", 3},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.file);
        FileResult r = scan(dir / c.file);
        EXPECT_EQ(r.anchors, c.anchors);
        EXPECT_EQ(r.expected.empty(), c.anchors == 0);
        std::cout << c.file << ": " << r.expected.size() << " absolute locations\n";
        EXPECT_EQ(r.html, r.expected);
        std::vector<std::string> missing;
        for (const std::string &key : r.expected)
            if (!r.other.contains(key))
                missing.push_back(key);
        EXPECT_TRUE(missing.empty()) << missing.size() << " missing from the scan, first " << missing.front();
    }
}

// The records themselves, for a small file.
TEST(BookmarkFiles, RecordsOfABasicExport) {
    std::filesystem::path dir = bookmarks_dir();
    if (!std::filesystem::exists(dir))
        GTEST_SKIP() << "no bookmark files at " << dir;
    std::vector<LinkRecord> got;
    for (const std::string &line : split_lines(read_file(dir / "netscape_basic.htm"), "\n"))
        for (LinkRecord &link : import_html_line(as_record(line), "Imported"))
            got.push_back(std::move(link));
    const std::vector<LinkRecord> expected{
        {"https://private.tld", "Secret stuff", "Imported", "https", "", 0},
        {"http://public.tld", "Public stuff", "Imported", "http", "", 0},
    };
    EXPECT_EQ(got, expected);
}

// The line ends of the files are told apart at their start.
TEST(BookmarkFiles, LineEnds) {
    std::filesystem::path dir = bookmarks_dir();
    if (!std::filesystem::exists(dir))
        GTEST_SKIP() << "no bookmark files at " << dir;
    EXPECT_EQ(detect_line_end(read_file(dir / "chrome-export-es.html").substr(0, 4096)), LineEnd::CrLf);
    EXPECT_EQ(detect_line_end(read_file(dir / "firefox_flat.htm").substr(0, 4096)), LineEnd::Lf);
    EXPECT_EQ(detect_line_end(read_file(dir / "empty.htm")), LineEnd::CrLf);
}

} // namespace
} // namespace linkary
