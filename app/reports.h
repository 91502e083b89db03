// The four reports: one family described by data (ReportMember: the key that sets the order, the
// heading, the order of the five labelled lines), one procedure over the runtime's report engine
// and the progress window of progress.h.
//
//   page      header band 1000,1000 6000x1000: the heading at 100, Arial 12
//             report area 1000,2000 6000x7000: one detail band per record
//             footer band 1000,9000 6000x1000: empty
//   detail    five lines at 0, 200, 400, 600, 800; labels at 100, values at 1800, Arial 10
//
//   window opened: first record ─ none ─► nothing printed, Resp:Cancelled
//                                └─ the report opens; ticks: 25 detail bands each
//   no more records ─► Resp:Completed; Cancel ─► Resp:Cancelled (what was printed stays)
//   after the loop the report is closed, which hands its pages over
#pragma once

#include "dictionary.h"

#include "nxui/report.h"

#include <array>
#include <span>
#include <string_view>

namespace linkary {

enum class ReportLine { Location, Description, Category, Rating, Keyword };

struct ReportMember {
    std::string_view procedure;  // "REPORTURLBYLOCATION"
    std::string_view label;      // "REPORTURLBYLOCATION$PROGRESSWINDOW"
    KeyDescriptor *key;
    std::string_view heading;
    std::array<ReportLine, 5> lines;  // top to bottom
};

std::span<const ReportMember> report_members();
const ReportMember &report_member(std::string_view procedure);

// The report description of a member; it points into the item arrays beside it.
struct ReportLayout {
    ReportLayout() = default;
    ReportLayout(const ReportLayout &) = delete;
    ReportLayout &operator=(const ReportLayout &) = delete;
    std::array<nx::ui::ReportItem, 10> detail;
    std::array<nx::ui::ReportItem, 1> header;
    nx::ui::ReportDesc desc;
};
void layout_report(const ReportMember &member, ReportLayout &layout);

void run_report(const ReportMember &member);
void report_url_by_location();
void report_url_by_category();
void report_url_by_rating();
void report_url_by_keyword();

void register_report_procedures();

} // namespace linkary
