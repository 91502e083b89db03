// The HTML and scanning line handlers over real browser exports, read line by line the way the
// import hands them over (line end as detected at the start of the file, tabs expanded to columns
// of 8, each line whole): every anchor with an absolute location in a file must come out, found
// independently here with a regular expression over the whole lines, except the locations too long
// for their field and the script locations, which are counted instead; every title a browser
// shows is the record's description.
#include "import_lines.h"
#include "link_schemes.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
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

// The line as the import hands it over: tabs expanded.
std::string as_read(std::string_view line) {
    std::string out;
    for (char c : line) {
        if (c == '\t')
            out.append(8 - out.size() % 8, ' ');
        else
            out += c;
    }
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
    size_t anchors = 0, too_long = 0, scripts = 0, titled = 0;
    std::vector<std::string> lost_titles;  // anchors whose text a browser shows but the record lacks
};

FileResult scan(const std::filesystem::path &path) {
    std::string data = read_file(path);
    LineEnd end = detect_line_end(std::string_view(data).substr(0, 4096));
    const char *separator = end == LineEnd::Lf ? "\n" : end == LineEnd::Cr ? "\r" : "\r\n";
    static const std::regex anchor(R"re(<a\s+href="([^"]*)"[^>]*>([^<]*)</a>|<a\s+href="([^"]*)")re", std::regex::icase);
    FileResult r;
    std::map<std::string, std::string> titles;  // location key -> the first title a browser shows
    AnchorWait wait;
    std::vector<LinkRecord> html;
    for (const std::string &line : split_lines(data, separator)) {
        for (std::sregex_iterator m(line.begin(), line.end(), anchor), e; m != e; ++m) {
            ++r.anchors;
            std::string link = (*m)[1].matched ? (*m)[1] : (*m)[3];
            if (link.find(":/") == std::string::npos || link.starts_with('#'))
                continue;
            if (runs_script(link))
                ++r.scripts;
            else if (trim_right(trim_left(link)).size() > url::LOCATION.width)
                ++r.too_long;
            else
                r.expected.insert(location_key(link)), titles.emplace(location_key(link), (*m)[2]);
        }
        std::string read = as_read(line);
        for (LinkRecord &link : import_html_line(read, "", wait).links)
            html.push_back(std::move(link));
        for (const LinkRecord &link : import_other_line(read).links)
            r.other.insert(location_key(link.location));
    }
    for (LinkRecord &link : end_of_lines(wait).links)
        html.push_back(std::move(link));
    std::set<std::string> seen;
    for (const LinkRecord &link : html) {
        const std::string key = location_key(link.location);
        r.html.insert(key);
        const std::string title(trim_right(trim_left(titles[key])));
        if (title.empty() || !seen.insert(key).second)
            continue;
        ++r.titled;
        // The title as the description holds it: cut at 60 bytes, at a whole character.
        if (title.find('&') == std::string::npos && link.description != trim_right(cut_to(title, url::DESCRIPTION.width)))
            r.lost_titles.push_back(link.location + ": " + link.description);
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
        std::cout << "  " << r.titled << " titled, " << r.too_long << " too long, " << r.scripts << " scripts\n";
        EXPECT_TRUE(r.lost_titles.empty()) << r.lost_titles.size() << " titles lost, first " << r.lost_titles.front();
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
        for (LinkRecord &link : import_html_line(as_read(line), "Imported").links)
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
