// The report engine. A report is data: the report area and the page header, detail and page footer
// bands, each with texts and values, all in thousandths of an inch. open() begins the job, print()
// lays out one detail band for the current values of its variables, close() hands the pages over.
// Pages are broken by the engine: a band that would cross the bottom of the report area starts a
// new page, and the header and footer bands print on every page.
#pragma once

#include "nxui/binding.h"

#include <memory>
#include <span>
#include <string>
#include <string_view>

namespace nx::ui {

struct ReportFont {
    std::string_view family = "Arial";
    int points = 10;
    bool bold = false;
};

struct ReportItem {
    int x = 0, y = 0;              // from the band's left and top edge
    std::string_view text;         // a fixed text, or
    Binding value;                 // a value shown with `picture`
    std::string_view picture;
    ReportFont font{"", 0, false}; // empty family: the report's font
};

struct Band {
    int left = 0, top = 0, width = 0, height = 0; // detail band: height 0 = as tall as its items
    std::span<const ReportItem> items;
};

struct Rect { int left = 0, top = 0, width = 0, height = 0; };

struct ReportDesc {
    std::string_view label;
    std::string_view heading;      // names the PDF file when there is no printer
    Rect area;
    ReportFont font;
    Band header, detail, footer;
};

class Report {
public:
    explicit Report(const ReportDesc &desc);
    ~Report();                     // closes when still open
    Report(const Report &) = delete;
    Report &operator=(const Report &) = delete;

    bool open();                   // false when the output cannot be started
    void print();                  // the detail band
    void print(const Band &band);
    // Ends the job. Without a chosen printer the pages are a PDF in the start-up directory named
    // after the heading; the user is told where (when `tell_user`). Returns that file (empty when
    // printed to a printer or when nothing was opened).
    std::string close(bool tell_user = true);
    int pages() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

} // namespace nx::ui
