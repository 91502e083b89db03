// The import line handlers over tables of lines. Each case lists the records a line yields as
// location | description | category | keyword | site information.
#include "import_lines.h"

#include <gtest/gtest.h>

#include <iostream>

namespace linkary {
namespace {

LinkRecord rec(std::string location, std::string description, std::string category, std::string keyword,
               std::string siteinfo = "") {
    return LinkRecord{std::move(location), std::move(description), std::move(category), std::move(keyword),
                      std::move(siteinfo), 0};
}

std::string padded(std::string line) {  // as ASC:LINE holds it
    line.resize(512, ' ');
    return line;
}

struct Case {
    const char *name;
    std::string line;
    std::vector<LinkRecord> expected;
    std::string category = "";
    uint32_t too_long = 0, scripts = 0;  // locations left out
};

void check(const Case &c, const LineYield &yield) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(yield.too_long, c.too_long);
    EXPECT_EQ(yield.scripts, c.scripts);
    const std::vector<LinkRecord> &got = yield.links;
    ASSERT_EQ(got.size(), c.expected.size());
    for (size_t i = 0; i < got.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(got[i].location, c.expected[i].location);
        EXPECT_EQ(got[i].description, c.expected[i].description);
        EXPECT_EQ(got[i].category, c.expected[i].category);
        EXPECT_EQ(got[i].keyword, c.expected[i].keyword);
        EXPECT_EQ(got[i].siteinfo, c.expected[i].siteinfo);
        EXPECT_EQ(got[i].rating, 0);
    }
}

const std::string k121(121, 'k');  // "http://" and these are 128 bytes: the longest location
const std::string zh = "ulimit \xE7\x9A\x84\xE5\x8A\x9F\xE8\x83\xBD";  // ulimit and three Chinese characters
const std::string d70(70, 'd');
const std::string s600(600, 's');

TEST(ImportAscii, Lines) {
    const Case cases[] = {
        {"three fields", R"("ftp://ftp.x.org/pub","FTP site","files here")",
         {rec("ftp://ftp.x.org/pub", "FTP site", "NEW", "ftp", "files here")}},
        {"picked category", R"("http://a.b/","A","B")", {rec("http://a.b/", "A", "Work", "http", "B")}, "Work"},
        {"blank picked category", R"("http://a.b/","A")", {rec("http://a.b/", "A", "NEW", "http")}, "               "},
        {"two fields, no scheme", R"("www.example.com","Example")", {rec("www.example.com", "Example", "NEW", "?")}},
        {"leading blanks", R"("  http://a.b/ ","  Desc","  info")", {rec("http://a.b/", "Desc", "NEW", "http", "  info")}},
        {"padded line", padded(R"("http://a.b/","A","B")"), {rec("http://a.b/", "A", "NEW", "http", "B")}},
        {"one field", R"("http://a.b/")", {}},
        {"no quote", "http://a.b/,A,B", {}},
        {"empty", "", {}},
        {"hash location", R"("#top","Anchor","x")", {}},
        // After a "#" location the rest of the line is parsed again from its next quote.
        {"hash, then the rest again", R"("#top","Anchor","x")" R"(,"http://a.b/","A")",
         {rec(R"(,"http://a.b/)", "A", "NEW", R"(,"http)")}},
        {"long scheme", R"("verylongscheme://x","d")", {rec("verylongscheme://x", "d", "NEW", "verylongsc")}},
        {"text around the fields", R"(see "http://a/","b","c" and "d","e")", {rec("http://a/", "b", "NEW", "http", "c")}},
        {"description without closing quote", R"("http://a/","Rest of line)", {rec("http://a/", "Rest of line", "NEW", "http")}},
        {"site information without closing quote", R"("http://a/","b","unterminated)", {rec("http://a/", "b", "NEW", "http")}},
        {"quotes are not escaped", R"("http://a/","say "hi"","x")", {rec("http://a/", "say", "NEW", "http", "")}},
        {"cut to the fields", "\"http://" + k121 + "\",\"" + d70 + "\",\"" + s600 + "\"",
         {rec("http://" + k121, d70.substr(0, 60), "NEW", "http", s600.substr(0, 500))}},
        {"a location too long for its field", "\"http://" + k121 + "x\",\"d\"", {}, "", 1},
        {"script locations", R"x("javascript:alert(1)","d")x", {}, "", 0, 1},
        {"cut at a character", "\"http://a/\",\"" + std::string(59, 'x') + "\xC3\xA9\"",
         {rec("http://a/", std::string(59, 'x'), "NEW", "http")}},
        {"blank location is kept", R"("","nameless")", {rec("", "nameless", "NEW", "?")}},
    };
    for (const Case &c : cases)
        check(c, import_ascii_line(c.line, c.category));
}

TEST(ImportHtml, Lines) {
    const Case cases[] = {
        {"two anchors", R"(<a href="http://a.com/">A</a> and <A HREF="ftp://b.org/x">B</A> - remark)",
         {rec("http://a.com/", "A", "NEW", "http", R"(and <A HREF="ftp://b.org/x">B</A> - remark)"),
          rec("ftp://b.org/x", "B", "NEW", "ftp", "- remark")}},
        {"upper-case markup keeps the location's case", R"(<DT><A HREF="http://Example.COM/Path" ADD_DATE="1">Text</A>)",
         {rec("http://Example.COM/Path", "Text", "NEW", "http")}},
        {"relative link, then an absolute one", R"(<a href="page.html">rel</a><a href="http://x.y/">abs</a>)",
         {rec("http://x.y/", "abs", "NEW", "http")}},
        {"anchor text runs to the next line", R"(<a href="http://x.y/">Start of the text)",
         {rec("http://x.y/", "Start of the text", "NEW", "http")}},
        {"site information starting with markup", R"(<a href="http://x.y/">T</a>  <br>more)",
         {rec("http://x.y/", "T", "NEW", "http")}},
        {"site information with a remark", R"(<a href="http://x.y/">T</a> - a remark <b>x</b>)",
         {rec("http://x.y/", "T", "NEW", "http", "- a remark <b>x</b>")}},
        {"colon slash without two slashes", R"(<a href="file:/home/a.html">F</a>)",
         {rec("file:/home/a.html", "F", "NEW", "?")}},
        {"two blanks before href", R"(<a  href="http://x/">X</a>)", {}},
        {"other attribute before href", R"(<a class="c" href="http://x/">X</a>)", {}},
        {"page-internal link", R"(<a href="#top">Top</a>)", {}},
        {"blank link", R"(<a href="">x</a><a href="  ">y</a>)", {}},
        {"no line", "", {}},
        {"unquoted link, nothing quoted after it", R"(<a href=http://x.y/>X</a> text)", {}},
        {"unquoted link, a quoted one after it", R"(<a href=http://x.y/>X</a> <a href="http://z.w/">Z</a>)",
         {rec("http://z.w/", "Z", "NEW", "http")}},
        {"link cut by the line's end", R"(<DT><A HREF="http://x.y/very/long)",
         {rec("http://x.y/very/long", "", "NEW", "http")}},
        {"opening tag cut by the line's end", R"(<DT><A HREF="https://x.y/" ICON="data:image/png;base64,iVBO)",
         {rec("https://x.y/", "", "NEW", "https")}},
        {"picked category", R"(<a href="http://x/">X</a>)", {rec("http://x/", "X", "Tools", "http")}, "Tools"},
        {"padded line", padded(R"(<a href="http://x/">X</a> info)"), {rec("http://x/", "X", "NEW", "http", "info")}},
        {"leading blanks", R"(<a href="  http://x/">   padded</a>   after)", {rec("http://x/", "padded", "NEW", "http", "after")}},
        {"cut to the fields", "<a href=\"http://" + k121 + "\">" + d70 + "</a>" + s600,
         {rec("http://" + k121, d70.substr(0, 60), "NEW", "http", s600.substr(0, 500))}},
        {"a location too long for its field, counted", "<a href=\"http://" + k121 + "/\">long</a><a href=\"http://b/\">B</a>",
         {rec("http://b/", "B", "NEW", "http")}, "", 1},
        {"a title cut at a whole character", "<a href=\"http://x/\">" + std::string(47, 't') + zh + "</a>",
         {rec("http://x/", std::string(47, 't') + "ulimit \xE7\x9A\x84\xE5\x8A\x9F", "NEW", "http")}},
        {"script locations, whatever their case and what stands before them",
         "<a href=\"javascript://%0aalert(document.domain)\">1</a><a href=\" JaVaScRiPt://%0aalert(1)\">2</a>"
         "<a href=\"\x01java\tscript://%0ax\">3</a><a href=\"vbscript://%0amsgbox(1)\">4</a>"
         "<a href=\"data:text/html,http://x/\">5</a><a href=\"https://ok/\">6</a><a href=\"javascript:go()\">7</a>",
         {rec("https://ok/", "6", "NEW", "https")}, "", 0, 5},
        {"Windows-1252 text", "<a href=\"http://x/\">Caf\xE9</a> cr\xE8me",
         {rec("http://x/", "Caf\xE9", "NEW", "http", "cr\xE8me")}},
        {"character references", R"(<A HREF="http://x/?a=1&amp;b=2">Tom &amp; Jerry&#39;s &#xE9;t&#233; &eacute; &amp</A> a &lt;b&gt;)",
         {rec("http://x/?a=1&b=2", "Tom & Jerry's \xC3\xA9t\xC3\xA9 &eacute; &amp", "NEW", "http", "a <b>")}},
        {"references that are none", R"(<a href="http://x/">&#0; &#xD800; &#1114112; &#; &#x; &#12</a>)",
         {rec("http://x/", "&#0; &#xD800; &#1114112; &#; &#x; &#12", "NEW", "http")}},
        {"long scheme", R"(<a href="chrome-extension://abc/">E</a>)", {rec("chrome-extension://abc/", "E", "NEW", "chrome-ext")}},
    };
    for (const Case &c : cases)
        check(c, import_html_line(c.line, c.category));
}

// A <DD> after an anchor without site information, on the lines after it, is its site
// information, up to the next <DT>, <DD> or </DL>.
TEST(ImportHtml, DescriptionsOfBookmarkFiles) {
    struct File {
        const char *name;
        std::vector<std::string> lines;
        std::vector<LinkRecord> expected;
    };
    const std::string s600(600, 's');
    const File files[] = {
        {"a description on the next line",
         {R"(<DT><A HREF="http://a/" ADD_DATE="1">A</A>)", "<DD>About &amp; around", "<DT><A HREF=\"http://b/\">B</A>"},
         {rec("http://a/", "A", "NEW", "http", "About & around"), rec("http://b/", "B", "NEW", "http")}},
        {"over several lines, up to </DL>",
         {R"(<DT><A HREF="http://a/">A</A>)", "   <DD>first line", "second line  ", "</DL><p>"},
         {rec("http://a/", "A", "NEW", "http", "first line second line")}},
        {"on the anchor's line", {R"(<DT><A HREF="http://a/">A</A><DD>same line<DT>)"},
         {rec("http://a/", "A", "NEW", "http", "same line")}},
        {"at the end of the file", {R"(<DT><A HREF="http://a/">A</A>)", "<DD>last"},
         {rec("http://a/", "A", "NEW", "http", "last")}},
        {"cut at 500", {R"(<DT><A HREF="http://a/">A</A>)", "<DD>" + s600},
         {rec("http://a/", "A", "NEW", "http", s600.substr(0, 500))}},
        {"site information after the anchor wins", {R"(<A HREF="http://a/">A</A> - mine)", "<DD>theirs"},
         {rec("http://a/", "A", "NEW", "http", "- mine")}},
        {"something else between", {R"(<DT><A HREF="http://a/">A</A>)", "<HR>", "<DD>not for a"},
         {rec("http://a/", "A", "NEW", "http")}},
        {"a <DD> that follows no anchor", {"<DL><DD>a folder's description", R"(<DT><A HREF="http://a/">A</A>)"},
         {rec("http://a/", "A", "NEW", "http")}},
        {"a <DDX> tag is none", {R"(<DT><A HREF="http://a/">A</A>)", "<DDX>x"}, {rec("http://a/", "A", "NEW", "http")}},
    };
    for (const File &f : files) {
        SCOPED_TRACE(f.name);
        AnchorWait wait;
        std::vector<LinkRecord> got;
        for (const std::string &line : f.lines)
            for (LinkRecord &l : import_html_line(line, "", wait).links)
                got.push_back(std::move(l));
        for (LinkRecord &l : end_of_lines(wait).links)
            got.push_back(std::move(l));
        EXPECT_EQ(got, f.expected);
    }
}

TEST(ImportOther, Lines) {
    const Case cases[] = {
        {"no pattern", "just some text, nothing to find", {}},
        {"two locations", "http://a.com/ http://b.com/ rest",
         {rec("http://a.com/", "http://b.com/ rest", "NEW", "http", "http://b.com/ rest"),
          rec("http://b.com/", "rest", "NEW", "http", "rest")}},
        {"scheme in capitals", "See HTTP://A.COM/ now", {}},
        {"comma ends the location", "http://a.com/x,next", {rec("http://a.com/x", "next", "NEW", "http", "next")}},
        {"< ends the location", "http://a.com/<b>bold", {rec("http://a.com/", "b>bold", "NEW", "http", "b>bold")}},
        {"the schemes, earliest first",
         "gopher://g.org/ news://n.org/ telnet://t.org/ ftp://f.org/",
         {rec("gopher://g.org/", "news://n.org/ telnet://t.org/ ftp://f.org/", "NEW", "gopher",
              "news://n.org/ telnet://t.org/ ftp://f.org/"),
          rec("news://n.org/", "telnet://t.org/ ftp://f.org/", "NEW", "news", "telnet://t.org/ ftp://f.org/"),
          rec("telnet://t.org/", "ftp://f.org/", "NEW", "telnet", "ftp://f.org/"),
          rec("ftp://f.org/", "", "NEW", "ftp", "")}},
        {"characters of an address", "http://u:p@h.com:8080/a-b_c~d/e?f=1&g=2;h+i%20(x)#frag! end",
         {rec("http://u:p@h.com:8080/a-b_c~d/e?f=1&g=2;h+i%20(x)#frag!", "end", "NEW", "http", "end")}},
        {"quotes end it", R"(x "http://q.com/" 'http://r.com/' y)",
         {rec("http://q.com/", R"('http://r.com/' y)", "NEW", "http", R"('http://r.com/' y)"),
          rec("http://r.com/", "y", "NEW", "http", "y")}},
        {"tab ends it", "http://t.com/\tx", {rec("http://t.com/", "x", "NEW", "http", "x")}},
        {"control character ends it", "http://t.com/\x01x", {rec("http://t.com/", "x", "NEW", "http", "x")}},
        {"> ends it", "<http://t.com/>x", {rec("http://t.com/", "x", "NEW", "http", "x")}},
        {"non-ASCII belongs", "http://es.wikipedia.org/wiki/Espa\xC3\xB1" "a m\xC3\xA1s",
         {rec("http://es.wikipedia.org/wiki/Espa\xC3\xB1" "a", "m\xC3\xA1s", "NEW", "http", "m\xC3\xA1s")}},
        {"a href yields its quoted link", R"(<A HREF="http://x.y/">X</A>)",
         {rec("http://x.y/", ">X</A>", "NEW", "http", ">X</A>")}},
        {"a href before a later scheme", R"(<a href="ftp://f/"> and http://h/ end)",
         {rec("ftp://f/", "> and http://h/ end", "NEW", "ftp", "> and http://h/ end"),
          rec("http://h/", "end", "NEW", "http", "end")}},
        {"a href with a relative link", R"(<a href="page.html">P</a>)", {rec("page.html", ">P</a>", "NEW", "?", ">P</a>")}},
        {"a href with a page-internal link", R"(<a href="#top">Top</a>)", {}},
        {"a href without quotes", "a href=http://x.y/ ok", {rec("http://x.y/", "ok", "NEW", "http", "ok")}},
        {"a href with a blank link", R"(<a href="">e</a> http://x/)", {rec("http://x/", "", "NEW", "http", "")}},
        {"a scheme alone", "http://", {rec("http://", "", "NEW", "http", "")}},
        {"padded line", padded("go to http://p.com/ now"), {rec("http://p.com/", "now", "NEW", "http", "now")}},
        {"cut to the fields", "http://" + k121 + " " + d70 + s600,
         {rec("http://" + k121, (d70 + s600).substr(0, 60), "NEW", "http", (d70 + s600).substr(0, 500))}},
        {"a location too long for its field", "http://" + k121 + "x and http://b/", {rec("http://b/", "", "NEW", "http")}, "", 1},
        {"a href with a script", R"x(<a href="javascript:go()">J</a>)x", {}, "", 0, 1},
    };
    for (const Case &c : cases)
        check(c, import_other_line(c.line));
}

// Binary and broken input: whatever the bytes, every record fits its fields, no character is cut in
// half when the text is UTF-8, and a location never begins with "#".
TEST(ImportLines, ArbitraryBytes) {
    const std::string pieces[] = {"a href", "A HREF", "\"", "\",\"", ">", "</a>", "</A>", "http://", "ftp://",
                                  "://", ":/", "#", " ", ",", "<", "\xC3\xA9", "\xE2\x82\xAC", "\xE9", "x", "\0",
                                  "\r", "\x1A", std::string(70, 'y')};
    uint32_t seed = 12345;
    auto next = [&] {
        seed = seed * 1103515245 + 12345;
        return seed >> 8;
    };
    auto valid_utf8_end = [](const std::string &s) {  // no lead byte without its continuation bytes
        size_t i = s.size(), back = 0;
        while (i > 0 && back < 4 && (uint8_t(s[i - 1]) & 0xC0) == 0x80)
            --i, ++back;
        if (i == 0)
            return true;
        uint8_t b = uint8_t(s[i - 1]);
        size_t need = b >= 0xF0 ? 3 : b >= 0xE0 ? 2 : b >= 0xC0 ? 1 : 0;
        return b < 0xC0 || back >= need;
    };
    size_t records = 0;
    for (int n = 0; n < 3000; ++n) {
        std::string line;  // whole pieces, blank-padded like ASC:LINE
        for (const std::string *p = &pieces[next() % std::size(pieces)]; line.size() + p->size() <= 512;
             p = &pieces[next() % std::size(pieces)])
            line += *p;
        line.resize(512, ' ');
        std::vector<LinkRecord> all = import_ascii_line(line, "Cat").links;
        for (LinkRecord &r : import_html_line(line, "").links)
            all.push_back(std::move(r));
        for (LinkRecord &r : import_other_line(line).links)
            all.push_back(std::move(r));
        records += all.size();
        for (const LinkRecord &r : all) {
            EXPECT_LE(r.location.size(), 128u);
            EXPECT_LE(r.description.size(), 60u);
            EXPECT_LE(r.category.size(), 15u);
            EXPECT_LE(r.keyword.size(), 10u);
            EXPECT_LE(r.siteinfo.size(), 500u);
            EXPECT_FALSE(r.location.starts_with('#'));
            EXPECT_EQ(r.rating, 0);
            if (line.find('\xE9') == std::string::npos) {  // UTF-8 only
                EXPECT_TRUE(valid_utf8_end(r.description)) << r.description;
                EXPECT_TRUE(valid_utf8_end(r.siteinfo));
            }
        }
        if (HasFailure())
            break;
    }
    std::cout << records << " records from 3000 lines\n";
    EXPECT_GT(records, 3000u) << "the lines should yield records, or the checks above prove nothing";
}

TEST(LineEnds, DetectedFromTheStartOfTheFile) {
    struct Case {
        std::string head;
        LineEnd end;
        std::string command;
    } cases[] = {
        {"<html>\n<body>\r\n", LineEnd::Lf, "ENDOFRECORD=1,10"},
        {"\n", LineEnd::Lf, "ENDOFRECORD=1,10"},
        {"<html>\r\n<body>\n", LineEnd::CrLf, ""},
        {"<html>\r<body>\r", LineEnd::Cr, "ENDOFRECORD=1,13"},
        {"one line only", LineEnd::CrLf, ""},
        {"", LineEnd::CrLf, ""},
        {"cut after a CR\r", LineEnd::CrLf, ""},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(detect_line_end(c.head), c.end) << c.head;
        EXPECT_EQ(end_of_record_command(c.end), c.command) << c.head;
    }
}

} // namespace
} // namespace linkary
