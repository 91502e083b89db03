// The page EXPORTTOHTML writes: the catalogue in category order as one HTML document, produced
// line by line so that the procedure can write the head when its window opens, the records a tick
// at a time and the foot whatever ended the loop.
//
//   head     1-4   title (and the character set, UTF-8), heading with the date, "Jump to Index", <ul>
//   records        per new category S1-S3 (section n, its 15-character category text), then per
//                  record R1 (the link), R2 (site information, when not blank), R3 (rating, when
//                  not 0); blank categories come first and open no section
//   foot     F1-F5 and one <li> per section (only when a section was started), F6, F7, F8 (only
//            when a feedback address is set), F9
//
// R1 is a link only for a location whose scheme a browser opens without running anything (http,
// https, ftp, gopher, mailto, news, file): any other location, a script above all, is written as
// text, "<li>" + description + " (" + location + ")", or the location alone when it stands for the
// description.
//
// Every text taken from the catalogue (location, description, category, site information) and the
// feedback address is escaped ("&", "<", ">", '"'), so a record cannot put markup or script into the
// page. Lines are at most ASC:LINE long; a longer one (only possible through escaping) is carried
// on the next line at a blank where it has one, never inside an escape or a character.
#pragma once

#include "dictionary.h"

#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace linkary {

using PageLines = std::vector<std::string>;

// What an export writes, a line at a time: the head when its window opens, the lines of each
// record read in URL:K_CATEGORY order, the foot whatever ended it.
class PageMaker {
public:
    virtual ~PageMaker() = default;
    virtual PageLines head(std::string_view date) const = 0;
    virtual PageLines record(const LinkRecord &link) = 0;
    virtual PageLines foot(std::string_view feedback_address) const = 0;
};

class ExportPage : public PageMaker {
public:
    // Lines 1-4; `date` is today's date as the picture "d4" renders it.
    PageLines head(std::string_view date) const override;
    // The lines of one record, read in URL:K_CATEGORY order.
    PageLines record(const LinkRecord &link) override;
    // The foot; `feedback_address` is the setting written in line F8.
    PageLines foot(std::string_view feedback_address) const override;

    int sections() const { return section_; }

private:
    std::string category_ = std::string(url::CATEGORY.width, ' ');  // of the section being written
    int section_ = 0;
    std::vector<std::string> index_;
};

// The whole page at once.
PageLines export_page(std::span<const LinkRecord> links, std::string_view date,
                      std::string_view feedback_address);

// "&", "<", ">" and '"' as character references.
std::string escape_html(std::string_view text);

// Splits a line that is longer than `width` bytes as described above.
PageLines fit_line(std::string line, size_t width = asc::kRecordLength);

} // namespace linkary
