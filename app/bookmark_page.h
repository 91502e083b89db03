// The catalogue as a bookmark file, the format browsers export their bookmarks in and import them
// from:
//
//   <!DOCTYPE NETSCAPE-Bookmark-file-1>
//   <META HTTP-EQUIV="Content-Type" CONTENT="text/html; charset=UTF-8">
//   <TITLE>Bookmarks</TITLE>
//   <H1>Bookmarks</H1>
//   <DL><p>
//       <DT><A HREF="LOCATION">DESCRIPTION</A>        records with a blank category, at the top
//       <DT><H3>CATEGORY</H3>                          one folder per category, in category order
//       <DL><p>
//           <DT><A HREF="LOCATION">DESCRIPTION</A>    the description, or the location when blank
//           <DD>SITE INFORMATION                       when not blank
//       </DL><p>
//   </DL><p>
//
// A new folder starts wherever the category changes, letter case included, as the export page's
// sections do. Every text is escaped (escape_html), line ends in the site information as "&#10;"
// and "&#13;" so that it stays one <DD>; a location whose scheme a browser does not open safely
// (opens_safely) is no link: its <DT> holds the description and the location as text.
#pragma once

#include "export_page.h"

namespace linkary {

class BookmarkPage : public PageMaker {
public:
    PageLines head(std::string_view date) const override;   // the date is not written
    PageLines record(const LinkRecord &link) override;
    PageLines foot(std::string_view feedback_address) const override;  // nor the address

private:
    std::string category_;
    bool in_folder_ = false;
};

} // namespace linkary
