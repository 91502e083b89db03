// The report family (the page and the steps are pictured in the header).
#include "reports.h"

#include "procedures.h"
#include "progress.h"
#include "table_use.h"

#include "nxrun/files.h"
#include "nxui/window.h"

namespace linkary {
namespace {

struct ProcedureEntry {
    const char *name;
    ProcedureFunction run;
};

using L = ReportLine;
using nx::ui::Binding;
using nx::ui::ReportItem;

constexpr std::array<ReportMember, 4> kMembers{{
    {"REPORTURLBYLOCATION", "REPORTURLBYLOCATION$PROGRESSWINDOW", &url::K_LOCATION,
     "LINKARY Record List In Location Order", {L::Location, L::Description, L::Category, L::Rating, L::Keyword}},
    {"REPORTURLBYCATEGORY", "REPORTURLBYCATEGORY$PROGRESSWINDOW", &url::K_CATEGORY,
     "LINKARY Record List In Category Order", {L::Category, L::Location, L::Description, L::Rating, L::Keyword}},
    {"REPORTURLBYRATING", "REPORTURLBYRATING$PROGRESSWINDOW", &url::K_RATING,
     "LINKARY Record List In Rating Order", {L::Rating, L::Location, L::Description, L::Category, L::Keyword}},
    {"REPORTURLBYKEYWORD", "REPORTURLBYKEYWORD$PROGRESSWINDOW", &url::K_KEYWORD,
     "LINKARY Record List In Keyword Order", {L::Keyword, L::Location, L::Description, L::Category, L::Rating}},
}};

// Every line keeps its label and picture wherever the member puts it.
struct LineSpec {
    std::string_view label;
    const Field *field;
    std::string_view picture;
};
constexpr LineSpec kLines[] = {
    {"Location = ", &url::LOCATION, "S60"},   {"Description = ", &url::DESCRIPTION, "S60"},
    {"Category = ", &url::CATEGORY, "S15"},   {"Rating = ", &url::RATING, "N2"},
    {"Keyword = ", &url::KEYWORD, "s10"},
};

constexpr int kLineStep = 200, kLabelX = 100, kValueX = 1800;
constexpr int kDetailHeight = 5 * kLineStep;
constexpr nx::ui::ReportFont kReportFont{"Arial", 10, false};
constexpr nx::ui::ReportFont kHeadingFont{"Arial", 12, false};

Binding value_of(const Field &field) {
    if (&field == &url::RATING)
        return Binding::custom([] { return std::to_string(get_decimal(LinkaryRecord, url::RATING)); }, {});
    return Binding::to(std::span<uint8_t>(LinkaryRecord).subspan(field.offset, field.width));
}

class ReportWork : public ProgressWork {
public:
    ReportWork(const ReportMember &member, nx::ui::Report &report, ProgressMeter &meter)
        : member_(member), report_(report), meter_(meter) {}

    bool begin() override {
        linkary_.set(*member_.key);
        if (!read_record())
            return false;  // an empty table: the report is never opened
        report_.open();
        return true;
    }

    Slice slice() override {
        for (uint32_t n = 0; n < kRecordsPerTick; ++n) {
            report_.print();
            if (!read_record())
                return Slice::Done;
        }
        return Slice::More;
    }

private:
    bool read_record() {
        linkary_.next();
        if (nx::Table::error() != 0)
            return false;  // the end of the table, or a read that failed: the reading ends
        meter_.count(1);
        return true;
    }

    const ReportMember &member_;
    nx::ui::Report &report_;
    ProgressMeter &meter_;
    nx::Table linkary_{LINKARY};
};

} // namespace

std::span<const ReportMember> report_members() { return kMembers; }

const ReportMember &report_member(std::string_view procedure) {
    for (const ReportMember &m : kMembers)
        if (m.procedure == procedure)
            return m;
    return kMembers[0];
}

void layout_report(const ReportMember &member, ReportLayout &layout) {
    for (size_t i = 0; i < member.lines.size(); ++i) {
        const LineSpec &line = kLines[static_cast<size_t>(member.lines[i])];
        const int top = static_cast<int>(i) * kLineStep;
        layout.detail[2 * i] = ReportItem{.x = kLabelX, .y = top, .text = line.label};
        layout.detail[2 * i + 1] =
            ReportItem{.x = kValueX, .y = top, .value = value_of(*line.field), .picture = line.picture};
    }
    layout.header[0] = ReportItem{.x = 100, .y = 0, .text = member.heading, .font = kHeadingFont};
    layout.desc = nx::ui::ReportDesc{
        .label = member.procedure,
        .heading = member.heading,
        .area = {1000, 2000, 6000, 7000},
        .font = kReportFont,
        .header = {1000, 1000, 6000, 1000, layout.header},
        // Placed by the engine; five lines of the same 200 each, so the blocks stand apart as
        // evenly as their lines (seven records to a page).
        .detail = {0, 0, 0, kDetailHeight, layout.detail},
        .footer = {1000, 9000, 6000, 1000, {}},
    };
}

void run_report(const ReportMember &member) {
    ReportLayout layout;
    layout_report(member, layout);
    nx::ui::Report report(layout.desc);
    nx::ui::Window window(progress_window(member.label));
    use_table(LINKARY, LinkaryUseCount);
    nx::Table linkary(LINKARY);
    ProgressMeter meter(window, linkary.records());
    meter.reset("Printing Report", "");
    linkary.send("QUICKSCAN=on");

    ReportWork work(member, report, meter);
    const int32_t response = run_progress(window, work, false);

    linkary.send("QUICKSCAN=off");
    report.close();
    release_table(LINKARY, LinkaryUseCount);
    LastResponse = response;
}

void report_url_by_location() { run_report(report_member("REPORTURLBYLOCATION")); }
void report_url_by_category() { run_report(report_member("REPORTURLBYCATEGORY")); }
void report_url_by_rating() { run_report(report_member("REPORTURLBYRATING")); }
void report_url_by_keyword() { run_report(report_member("REPORTURLBYKEYWORD")); }

void register_report_procedures() {
    for (const ProcedureEntry e : {ProcedureEntry{"REPORTURLBYLOCATION", report_url_by_location},
                                   ProcedureEntry{"REPORTURLBYCATEGORY", report_url_by_category},
                                   ProcedureEntry{"REPORTURLBYRATING", report_url_by_rating},
                                   ProcedureEntry{"REPORTURLBYKEYWORD", report_url_by_keyword}})
        if (Procedure *p = find_procedure(e.name))
            p->run = e.run;
}

namespace {
const bool g_registered = (register_report_procedures(), true);
} // namespace

} // namespace linkary
