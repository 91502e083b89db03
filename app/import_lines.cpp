// The three import line handlers. Each walks its line with an offset instead of cutting a copy
// down, which is the same as the "replace the line by the text after ..." steps of the imports
// without copying. Markup is searched in a lower-case copy of the line (ASCII letters only, so the
// offsets of both copies agree) and extracted from the line itself, which keeps its letter case.
#include "import_lines.h"

#include "link_schemes.h"

#include <array>

namespace linkary {
namespace {

constexpr size_t npos = std::string_view::npos;

std::string lower_ascii(std::string_view s) {
    std::string out(s);
    for (char &c : out)
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
    return out;
}

std::string field(std::string_view text, size_t width) {
    return std::string(trim_right(cut_to(text, width)));
}

} // namespace

// The location is judged as it stands, before any cut; the callers strip the site information
// where they must.
std::optional<LinkRecord> make_link(LineYield &out, std::string_view location, std::string_view description,
                                    std::string_view siteinfo, std::string_view category) {
    location = trim_right(trim_left(location));
    if (location.starts_with('#'))
        return std::nullopt;
    if (runs_script(location)) {
        ++out.scripts;
        return std::nullopt;
    }
    if (location.size() > url::LOCATION.width) {
        ++out.too_long;
        return std::nullopt;
    }
    LinkRecord link;
    link.location = std::string(location);
    link.description = field(trim_left(description), url::DESCRIPTION.width);
    link.siteinfo = field(siteinfo, url::kSiteInfoSize);
    std::string_view picked = trim_right(category);
    link.category = field(picked.empty() ? kNewCategory : picked, url::CATEGORY.width);
    size_t scheme = link.location.find("://");
    link.keyword = scheme == npos ? "?" : field(std::string_view(link.location).substr(0, scheme),
                                                url::KEYWORD.width);
    return link;
}

namespace {

void append_utf8(std::string &out, uint32_t c) {
    if (c < 0x80) {
        out += char(c);
    } else if (c < 0x800) {
        out += char(0xC0 | c >> 6);
        out += char(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += char(0xE0 | c >> 12);
        out += char(0x80 | (c >> 6 & 0x3F));
        out += char(0x80 | (c & 0x3F));
    } else {
        out += char(0xF0 | c >> 18);
        out += char(0x80 | (c >> 12 & 0x3F));
        out += char(0x80 | (c >> 6 & 0x3F));
        out += char(0x80 | (c & 0x3F));
    }
}

// The character a reference at the start of `text` stands for ("&amp;", "&#39;", "&#xE9;"), with its
// length; 0 when it is none of those.
size_t decode_reference(std::string_view text, std::string &out) {
    static constexpr std::pair<std::string_view, char> kNamed[] = {
        {"&amp;", '&'}, {"&lt;", '<'}, {"&gt;", '>'}, {"&quot;", '"'}, {"&apos;", '\''}};
    for (auto [name, c] : kNamed) {
        if (text.size() >= name.size() && lower_ascii(text.substr(0, name.size())) == name) {
            out += c;
            return name.size();
        }
    }
    if (!text.starts_with("&#"))
        return 0;
    size_t at = 2;
    bool hex = at < text.size() && (text[at] == 'x' || text[at] == 'X');
    if (hex)
        ++at;
    uint32_t value = 0;
    size_t digits = 0;
    for (; at < text.size() && digits < 8; ++at, ++digits) {
        char c = text[at];
        int d = c >= '0' && c <= '9' ? c - '0'
                : hex && c >= 'a' && c <= 'f' ? c - 'a' + 10
                : hex && c >= 'A' && c <= 'F' ? c - 'A' + 10
                : -1;
        if (d < 0)
            break;
        value = value * (hex ? 16 : 10) + uint32_t(d);
    }
    if (digits == 0 || at >= text.size() || text[at] != ';' || value == 0 || value > 0x10FFFF ||
        (value >= 0xD800 && value <= 0xDFFF))
        return 0;
    append_utf8(out, value);
    return at + 1;
}

} // namespace

// The export writes "&" as "&amp;" again, so a browser's bookmarks go round without growing
// "&amp;amp;".
std::string decode_html(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size();) {
        size_t used = text[i] == '&' ? decode_reference(text.substr(i), out) : 0;
        if (used == 0)
            out += text[i++];
        else
            i += used;
    }
    return out;
}

void LineYield::take(LineYield &&more) {
    for (LinkRecord &l : more.links)
        links.push_back(std::move(l));
    too_long += more.too_long;
    scripts += more.scripts;
}

// ---- IMPORTASCII ------------------------------------------------------------------------------
LineYield import_ascii_line(std::string_view line, std::string_view category) {
    LineYield out;
    std::string_view rest = trim_right(line);
    for (;;) {
        size_t quote = rest.find('"');
        if (quote == npos)
            return out;
        rest.remove_prefix(quote + 1);
        size_t separator = rest.find("\",\"");
        if (separator == npos)
            return out;  // fewer than two quoted fields: skipped
        std::string_view location = rest.substr(0, separator);
        rest.remove_prefix(separator + 3);

        // A description without its closing quote runs to the end of the line.
        std::string_view description = rest;
        quote = rest.find('"');
        if (quote == npos) {
            rest = {};
        } else {
            description = rest.substr(0, quote);
            rest.remove_prefix(quote + 1);
        }

        std::string_view siteinfo;
        quote = rest.find('"');
        if (quote != npos) {
            rest.remove_prefix(quote + 1);
            size_t closing = rest.find('"');
            if (closing != npos)
                siteinfo = rest.substr(0, closing);
        }

        if (trim_left(location).starts_with('#'))
            continue;  // the rest of the line is parsed again
        if (std::optional<LinkRecord> link = make_link(out, location, description, siteinfo, category))
            out.links.push_back(std::move(*link));
        return out;
    }
}

// ---- IMPORTHTML -------------------------------------------------------------------------------
namespace {

// The next <DT>, <DD> or </DL> at or after `from` in the lower-case line: where a description
// ends. Tags are told by their name followed by ">" or a blank.
size_t next_list_tag(std::string_view lower, size_t from) {
    size_t best = npos;
    for (std::string_view tag : {"<dt", "<dd", "</dl"}) {
        for (size_t at = lower.find(tag, from); at != npos; at = lower.find(tag, at + 1)) {
            const size_t after = at + tag.size();
            if (after == lower.size() || lower[after] == '>' || uint8_t(lower[after]) <= 0x20) {
                best = std::min(best, at);
                break;
            }
        }
    }
    return best;
}

void give_up(AnchorWait &wait, LineYield &out) {
    if (wait.link) {
        if (wait.in_description)
            wait.link->siteinfo = field(decode_html(trim_right(wait.description)), url::kSiteInfoSize);
        out.links.push_back(std::move(*wait.link));
    }
    wait.link.reset();  // the folders stay where they are
    wait.in_description = false;
    wait.description.clear();
}

} // namespace

// ---- Folders -----------------------------------------------------------------------------------
namespace {

// The first of `tags` at or after `from` and before `to`, told by its name followed by ">" or a
// blank; npos when none is.
std::pair<size_t, size_t> first_tag(std::string_view lower, size_t from, size_t to,
                                    std::initializer_list<std::string_view> tags) {
    std::pair<size_t, size_t> best{npos, 0};
    size_t which = 0;
    for (std::string_view tag : tags) {
        for (size_t at = lower.find(tag, from); at != npos && at < to; at = lower.find(tag, at + 1)) {
            const size_t after = at + tag.size();
            if (after == lower.size() || lower[after] == '>' || uint8_t(lower[after]) <= 0x20) {
                if (at < best.first)
                    best = {at, which};
                break;
            }
        }
        ++which;
    }
    return best;
}

} // namespace

void FolderTrail::read(std::string_view line, std::string_view lower, size_t from, size_t to) {
    enum { Heading, List, ListEnd };
    to = std::min(to, line.size());
    while (from < to) {
        const auto [at, which] = first_tag(lower, from, to, {"<h3", "<dl", "</dl"});
        if (at == npos)
            return;
        from = at + 3;
        if (which == List) {
            open.push_back(heading.value_or(std::string()));
            heading.reset();
        } else if (which == ListEnd) {
            if (!open.empty())
                open.pop_back();
            heading.reset();
        } else {
            const size_t tag_end = lower.find('>', at);
            if (tag_end == npos)
                return;
            const std::string_view tag = lower.substr(at, tag_end - at);
            const bool root = tag.find("personal_toolbar_folder") != npos || tag.find("unfiled_bookmarks_folder") != npos;
            const size_t end = lower.find("</h3>", tag_end);
            const std::string_view text = line.substr(tag_end + 1, end == npos ? npos : end - tag_end - 1);
            heading = root ? std::string() : std::string(trim_right(trim_left(decode_html(text))));
            from = end == npos ? line.size() : end + 5;
        }
    }
}

std::string_view FolderTrail::category(std::string_view top) const {
    return open.empty() || open.back().empty() ? top : std::string_view(open.back());
}

LineYield import_html_line(std::string_view line, std::string_view category, AnchorWait &wait) {
    LineYield out;
    line = trim_right(line);
    const std::string lower = lower_ascii(line);
    size_t at = 0, folders_at = 0;
    for (;;) {
        size_t anchor = lower.find("a href", at);
        if (const size_t upto = anchor == npos ? line.size() : anchor; upto > folders_at) {
            wait.folders.read(line, lower, folders_at, upto);
            folders_at = upto;
        }
        if (wait.in_description) {
            // The description runs to the next list tag or anchor, over as many lines as it takes.
            const size_t anchor_tag = anchor != npos && anchor > at && lower[anchor - 1] == '<' ? anchor - 1 : anchor;
            const size_t end = std::min(next_list_tag(lower, at), anchor_tag);
            std::string_view text = trim_right(trim_left(line.substr(at, end == npos ? npos : end - at)));
            // Bounded: far more than the site information keeps, even after decoding.
            if (wait.description.size() < 16 * url::kSiteInfoSize) {
                if (!wait.description.empty() && !text.empty())
                    wait.description += ' ';
                wait.description += text;
            }
            if (end == npos)
                return out;
            give_up(wait, out);
            at = end;
            continue;
        }
        if (wait.link) {
            const size_t next = line.find_first_not_of(" \t", at);
            if (next == npos)
                return out;  // still waiting, on the next line
            if (next_list_tag(lower, next) == next && lower.compare(next, 3, "<dd") == 0) {
                wait.in_description = true;
                at = lower.find('>', next);
                at = at == npos ? line.size() : at + 1;
                continue;
            }
            give_up(wait, out);
        }
        if (anchor == npos)
            return out;
        size_t open = lower.find('"', anchor);
        if (open == npos) {  // a link without quotes: not imported, go on behind "a href"
            at = anchor + 6;
            continue;
        }
        at = open + 1;
        // A link whose closing quote is missing runs to the end of the line.
        size_t close = lower.find('"', at);
        std::string location = decode_html(line.substr(at, close == npos ? npos : close - at));
        if (trim_left(location).empty() || location.find(":/") == npos)
            continue;  // relative, blank or page-internal: go on just after the opening quote
        at = close == npos ? line.size() : close + 1;

        std::string_view description, siteinfo;
        size_t tag_end = lower.find('>', at);
        size_t after = line.size();  // where a <DD> may follow the anchor
        if (tag_end == npos) {
            at = line.size();  // the opening tag runs past the line: no anchor text on it
        } else {
            at = tag_end + 1;
            size_t end = lower.find("</a>", at);
            if (end == npos) {
                description = line.substr(at);  // the anchor text runs on to the next line
                after = npos;
            } else {
                description = line.substr(at, end - at);
                siteinfo = trim_left(line.substr(end + 4));
                if (siteinfo.starts_with('<'))
                    siteinfo = {};
                at = end + 1;
                after = end + 4;
            }
        }
        std::optional<LinkRecord> link = make_link(out, location, decode_html(description), decode_html(siteinfo),
                                                   wait.folders.use ? wait.folders.category(category) : category);
        if (!link)
            continue;
        if (!link->siteinfo.empty() || after == npos) {
            out.links.push_back(std::move(*link));
            continue;
        }
        wait.link = std::move(link);
        at = after;
    }
}

LineYield import_html_line(std::string_view line, std::string_view category) {
    AnchorWait wait;
    LineYield out = import_html_line(line, category, wait);
    out.take(end_of_lines(wait));
    return out;
}

LineYield end_of_lines(AnchorWait &wait) {
    LineYield out;
    give_up(wait, out);
    return out;
}

// ---- IMPORTOTHER ------------------------------------------------------------------------------
bool ends_location(char ch) {
    auto c = uint8_t(ch);
    if (c < 0x20 || c == 0x7F)
        return true;  // tab and the other control characters
    switch (c) {
    case ' ': case ',': case '<': case '>': case '"': case '\'':
    case '\\': case '^': case '`': case '{': case '|': case '}':
        return true;
    default:
        return false;  // letters, digits, the URL punctuation, and bytes of non-ASCII characters
    }
}

LineYield import_other_line(std::string_view line) {
    struct Pattern {
        std::string_view text;
        bool any_case;
    };
    static constexpr std::array<Pattern, 6> kPatterns{{
        {"a href", true}, {"http://", false}, {"ftp://", false},
        {"telnet://", false}, {"news://", false}, {"gopher://", false},
    }};
    constexpr size_t kAnchor = 0;

    LineYield out;
    line = trim_right(line);
    const std::string lower = lower_ascii(line);
    size_t at = 0;
    for (;;) {
        size_t start = npos, which = 0;
        for (size_t i = 0; i < kPatterns.size(); ++i) {
            std::string_view in = kPatterns[i].any_case ? std::string_view(lower) : line;
            size_t found = in.find(kPatterns[i].text, at);
            if (found < start) {
                start = found;
                which = i;
            }
        }
        if (start == npos)
            return out;

        std::string_view location;
        size_t after;  // just behind the character that ended the location
        if (which == kAnchor) {
            // "a href" stands for the quoted link that follows it.
            size_t open = line.find('"', start + 6);
            if (open == npos) {
                at = start + 6;
                continue;
            }
            size_t close = line.find('"', open + 1);
            location = line.substr(open + 1, close == npos ? npos : close - open - 1);
            after = close == npos ? line.size() : close + 1;
            if (trim_left(location).empty()) {
                at = after;
                continue;
            }
        } else {
            size_t end = start;
            while (end < line.size() && !ends_location(line[end]))
                ++end;
            location = line.substr(start, end - start);
            after = end < line.size() ? end + 1 : end;
        }
        std::string_view rest = trim_left(line.substr(after));
        if (std::optional<LinkRecord> link = make_link(out, location, rest, rest, kNewCategory))
            out.links.push_back(std::move(*link));
        at = after;
    }
}

// ---- Line ends --------------------------------------------------------------------------------
LineEnd detect_line_end(std::string_view head) {
    size_t end = head.find_first_of("\r\n");
    if (end == npos || (head[end] == '\r' && end + 1 == head.size()))
        return LineEnd::CrLf;  // no line end seen, or undecided: the driver's default
    if (head[end] == '\n')
        return LineEnd::Lf;
    return head[end + 1] == '\n' ? LineEnd::CrLf : LineEnd::Cr;
}

std::string end_of_record_command(LineEnd end) {
    switch (end) {
    case LineEnd::CrLf: return {};
    case LineEnd::Lf: return "ENDOFRECORD=1,10";
    case LineEnd::Cr: return "ENDOFRECORD=1,13";
    }
    return {};
}

} // namespace linkary
