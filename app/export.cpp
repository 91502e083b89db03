// EXPORT and EXPORTTOHTML (the steps are pictured in the header).
#include "export.h"

#include "dictionary.h"
#include "export_page.h"
#include "procedures.h"
#include "progress.h"
#include "settings.h"
#include "table_use.h"

#include "nxrun/files.h"
#include "nxrun/picture.h"
#include "nxrun/runtime.h"
#include "nxui/dialogs.h"
#include "nxui/window.h"

#include <array>
#include <filesystem>
#include <fstream>

namespace linkary {
namespace {

using nx::ui::Binding;
using nx::ui::Control;
using nx::ui::ControlKind;

const std::array<Control, 7> &export_controls() {
    static const std::array<Control, 7> controls{{
        {.id = kExportText1, .kind = ControlKind::Text, .text = "This will export your entire URL location database ",
         .x = 10, .y = 6},
        {.id = kExportText2, .kind = ControlKind::Text, .text = "to a standard HTML document.  Note that the file",
         .x = 10, .y = 15},
        {.id = kExportText3, .kind = ControlKind::Text, .text = "you specify will be overwritten if it exists.",
         .x = 11, .y = 25},
        {.id = kExportPrompt, .kind = ControlKind::Prompt, .text = "Export to file:", .x = 10, .y = 41},
        {.id = kExportFile, .kind = ControlKind::Entry, .x = 60, .y = 40, .w = 115, .h = 12, .picture = "s255",
         .bind = Binding::to(std::span<char>(TextFileName))},
        {.id = kExportOk, .kind = ControlKind::Button, .text = "OK", .x = 52, .y = 65, .w = 35, .h = 14,
         .flags = nx::ui::kDefault},
        {.id = kExportCancel, .kind = ControlKind::Button, .text = "Cancel", .x = 97, .y = 65, .w = 36, .h = 14},
    }};
    return controls;
}

constexpr int kNoMoreRecords = 33;

class ExportWork : public ProgressWork {
public:
    ExportWork(ProgressMeter &meter, PageMaker &page) : meter_(meter), page_(page) {}

    bool begin() override {
        linkary_.set(url::K_CATEGORY);
        if (!write(page_.head(nx::format_date("d4", nx::today()))))
            return false;
        return read_record();
    }

    Slice slice() override {
        for (uint32_t n = 0; n < kRecordsPerTick; ++n) {
            if (!write(page_.record(load(LinkaryRecord, siteinfo_buffer()))))
                return Slice::Failed;
            if (!read_record())
                return failed_ ? Slice::Failed : Slice::Done;
        }
        return Slice::More;
    }

    // The foot, whatever ended the loop; nothing more is written after a failed line.
    void finish(std::string_view feedback_address) {
        if (!failed_)
            write(page_.foot(feedback_address));
    }

    bool failed() const { return failed_; }

private:
    bool read_record() {
        linkary_.next();
        const int code = nx::Table::error();
        if (code == kNoMoreRecords)
            return false;
        if (code != 0) {
            failed_ = true;
            report_failure("Export Error", "Error: (" + last_error_description() + ") reading the catalogue after " +
                                               std::to_string(meter_.done()) + " records.  The page " +
                                               std::string(get_text(TextFileName)) + " is incomplete.");
            return false;
        }
        meter_.count(1);
        return true;
    }

    // Mend: a line that cannot be written (a full disk, a lost network folder) is a failure, not
    // a page completed.
    bool write(const PageLines &lines) {
        for (const std::string &line : lines) {
            if (failed_)
                return false;
            put_string(TextFileRecord, asc::LINE, line);
            text_.add();
            ++lines_written_;
            if (nx::Table::error() != 0) {
                failed_ = true;
                report_failure("Export Error", "Error: (" + last_error_description() + ") writing line " +
                                                   std::to_string(lines_written_) + " of " +
                                                   std::string(get_text(TextFileName)) +
                                                   ".  The page is incomplete.");
                return false;
            }
        }
        return true;
    }

    ProgressMeter &meter_;
    PageMaker &page_;
    nx::Table text_{TEXTFILE}, linkary_{LINKARY};
    uint64_t lines_written_ = 0;
    bool failed_ = false;
};

// A page this program wrote before: its first line is the page's first line and its second starts
// with the heading before the date.
bool earlier_export(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    const PageLines head = ExportPage().head("");
    std::string heading = head[1].substr(0, head[1].rfind("</h3>"));
    std::string line;
    for (size_t i = 0; i < 2; ++i) {
        if (!std::getline(in, line))
            return false;
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (i == 0 ? line != head[0] : !line.starts_with(heading))
            return false;
    }
    return true;
}

// The name proposed is the file last imported, so Enter alone would replace the user's own
// file with the page. Another file of that name is replaced only when the user says so.
bool may_replace(const std::string &path) {
    std::error_code ec;
    if (path.empty() || !std::filesystem::exists(path, ec) || earlier_export(path))
        return true;
    return nx::ui::message(path + " exists and is not a page exported by Linkary.  Do you want to replace it?",
                           "Replace File", nx::ui::Icon::Question, nx::ui::kYes | nx::ui::kNo,
                           nx::ui::kNo) == nx::ui::kYes;
}

} // namespace

void export_dialog() {
    const nx::ui::WindowDesc desc{.label = kExportLabel, .caption = "Export to HTML Document",
                                  .kind = nx::ui::WindowKind::Separate, .w = 185, .h = 86, .centred = true,
                                  .resizable = false, .controls = export_controls()};
    nx::ui::Window window(desc);
    while (window.accept()) {
        if (window.event() != nx::ui::Event::Accepted)
            continue;
        if (window.control() == kExportOk) {
            window.update(kExportFile);
            if (!may_replace(std::string(get_text(TextFileName)))) {
                window.select(kExportFile);
                continue;
            }
            export_to_html();
            window.post(nx::ui::Event::CloseWindow);
        } else if (window.control() == kExportCancel) {
            window.post(nx::ui::Event::CloseWindow);
        }
    }
    LastResponse = resp::Completed;
}

void export_to_html() {
    ExportPage page;
    run_export(kExportProgressLabel, page);
}

void run_export(std::string_view label, PageMaker &page) {
    nx::ui::Window window(progress_window(label));
    nx::Table text(TEXTFILE);
    if (TextFileUseCount == 0) {
        text.remove();  // failures here show when the file is opened
        text.create();
    }
    if (!use_text_file(kReadWriteShared)) {
        window.close();
        LastResponse = resp::Cancelled;
        return;
    }
    use_table(LINKARY, LinkaryUseCount);
    nx::Table linkary(LINKARY);
    ProgressMeter meter(window, linkary.records());
    meter.reset(kProcessingRecords, "");
    linkary.send("QUICKSCAN=on");

    ExportWork work(meter, page);
    int32_t response = run_progress(window, work);
    work.finish(load_settings().feedback_address);
    if (work.failed())
        response = resp::Cancelled;  // a page that could not be written whole is no completed export

    linkary.send("QUICKSCAN=off");
    release_text_file();
    release_table(LINKARY, LinkaryUseCount);
    LastResponse = response;
}

void register_export_procedures() {
    if (Procedure *p = find_procedure("EXPORT"))
        p->run = export_dialog;
}

namespace {
const bool g_registered = (register_export_procedures(), true);
} // namespace

} // namespace linkary
