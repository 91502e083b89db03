// The bookmark file's lines (pictured in the header).
#include "bookmark_page.h"

#include "link_schemes.h"

namespace linkary {
namespace {

constexpr std::string_view kIndent = "    ";

void add(PageLines &out, std::string line) {
    for (std::string &piece : fit_line(std::move(line)))
        out.push_back(std::move(piece));
}

// The site information on one line: its line ends as character references.
std::string one_line(std::string_view text) {
    std::string out;
    for (const char c : escape_html(text)) {
        if (c == '\n')
            out += "&#10;";
        else if (c == '\r')
            out += "&#13;";
        else
            out += c;
    }
    return out;
}

} // namespace

PageLines BookmarkPage::head(std::string_view) const {
    return {"<!DOCTYPE NETSCAPE-Bookmark-file-1>", "<META HTTP-EQUIV=\"Content-Type\" CONTENT=\"text/html; charset=UTF-8\">",
            "<TITLE>Bookmarks</TITLE>", "<H1>Bookmarks</H1>", "<DL><p>"};
}

PageLines BookmarkPage::record(const LinkRecord &link) {
    PageLines out;
    const std::string category(trim_right(link.category));
    if (category != category_) {
        if (in_folder_)
            out.push_back(std::string(kIndent) + "</DL><p>");
        category_ = category;
        in_folder_ = !category.empty();
        if (in_folder_) {
            add(out, std::string(kIndent) + "<DT><H3>" + escape_html(category) + "</H3>");
            out.push_back(std::string(kIndent) + "<DL><p>");
        }
    }
    const std::string indent = in_folder_ ? std::string(kIndent) + std::string(kIndent) : std::string(kIndent);
    const std::string_view location = trim_right(link.location);
    const std::string_view description = trim_right(link.description);
    const std::string_view text = description.empty() ? location : description;
    if (opens_safely(location))
        add(out, indent + "<DT><A HREF=\"" + escape_html(location) + "\">" + escape_html(text) + "</A>");
    else if (description.empty())
        add(out, indent + "<DT>" + escape_html(location));
    else
        add(out, indent + "<DT>" + escape_html(description) + " (" + escape_html(location) + ")");
    if (const std::string_view site = trim_right(link.siteinfo); !site.empty())
        add(out, indent + "<DD>" + one_line(site));
    return out;
}

PageLines BookmarkPage::foot(std::string_view) const {
    PageLines out;
    if (in_folder_)
        out.push_back(std::string(kIndent) + "</DL><p>");
    out.push_back("</DL><p>");
    return out;
}

} // namespace linkary
