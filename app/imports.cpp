// The three imports as one procedure over their line handlers (the steps are pictured in the header).
#include "imports.h"

#include "import_lines.h"
#include "messages.h"
#include "procedures.h"
#include "progress.h"
#include "select_category.h"
#include "show_warning.h"
#include "table_use.h"
#include "whole_lines.h"
#include "import_work.h"

#include "nxrun/files.h"
#include "nxui/dialogs.h"
#include "nxui/program.h"

#include <array>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <system_error>

namespace linkary {
namespace {

struct ProcedureEntry {
    const char *name;
    ProcedureFunction run;
};

constexpr size_t kLineEndSample = 4096;

LineYield ascii_line(std::string_view line, std::string_view category, AnchorWait &) {
    return import_ascii_line(line, category);
}
LineYield other_line(std::string_view line, std::string_view, AnchorWait &) { return import_other_line(line); }

constexpr std::array<ImportKind, 3> kKinds{{
    {"IMPORTASCII", "IMPORTASCII$PROGRESSWINDOW", true, false, ascii_line},
    {"IMPORTHTML", "IMPORTHTML$PROGRESSWINDOW", true, true, import_html_line},
    {"IMPORTOTHER", "IMPORTOTHER$PROGRESSWINDOW", false, false, other_line},
}};

} // namespace

// The file dialog may have moved the current directory; the tables live in the start-up one.
void restore_working_directory() {
    const std::string_view dir = get_text(StartupDirectory);
    std::error_code ignored;
    if (!dir.empty())
        std::filesystem::current_path(std::filesystem::path(std::string(dir)), ignored);
}

std::string pick_category() {
    put_string(CategoriesRecord, cat::CATEGORY, "");
    PendingRequest = req::Select;
    select_category();
    std::string picked;
    if (LastResponse == resp::Completed)
        picked = std::string(get_string(CategoriesRecord, cat::CATEGORY));
    LastResponse = resp::Cancelled;
    return picked;
}

namespace {

// The first bytes of the file, to tell how its lines end before the driver reads a line.
std::string file_head(const std::string &name) {
    std::ifstream in(name, std::ios::binary);
    std::string head(kLineEndSample, '\0');
    in.read(head.data(), static_cast<std::streamsize>(head.size()));
    head.resize(static_cast<size_t>(std::max<std::streamsize>(in.gcount(), 0)));
    return head;
}

size_t end_of_record_bytes(LineEnd end) { return end == LineEnd::CrLf ? 2 : 1; }

std::string text_of(uint64_t n) { return std::to_string(n); }

// The lines of the text file, read whole, as the units of the import.
class LineSource : public ImportSource {
public:
    LineSource(const ImportKind &kind, std::string category, ProgressMeter &meter, WholeLines &lines)
        : kind_(kind), category_(std::move(category)), meter_(meter), lines_(lines) {}

    Read first() override {
        lines_.start();
        return read();
    }
    Read next() override { return read(); }
    LineYield records(AnchorWait &wait) override { return kind_.handler(lines_.line(), category_, wait); }
    uint64_t weight() const override { return lines_.bytes(); }
    uint64_t budget() const override { return kBytesPerTick; }

private:
    Read read() {
        switch (lines_.next()) {
        case WholeLines::Read::Line:
            meter_.count(lines_.bytes());
            return Read::Unit;
        case WholeLines::Read::End:
            return Read::End;
        case WholeLines::Read::Failed:
            break;
        }
        // Mend: a read error is a failure, not the end of the file.
        show_notice(Notice::ImportReadError, {get_text(TextFileName), text_of(meter_.done())});
        return Read::Failed;
    }

    const ImportKind &kind_;
    std::string category_;
    ProgressMeter &meter_;
    WholeLines &lines_;
};

constexpr ImportSummary kLineSummary{Notice::ImportCompleted, Notice::ImportCancelled, Notice::ImportStopped,
                                     Notice::ImportSaveError};

} // namespace

std::span<const ImportKind> import_kinds() { return kKinds; }

const ImportKind &import_kind(std::string_view procedure) {
    for (const ImportKind &k : kKinds)
        if (k.procedure == procedure)
            return k;
    return kKinds[0];
}

void run_import(const ImportKind &kind) {
    nx::ui::Window window(progress_window(kind.label));
    const std::optional<std::string> chosen = nx::ui::open_file(kSelectFileTitle, kImportFilter);
    const std::string name = chosen.value_or(std::string());
    restore_working_directory();
    if (trim_right(name).empty()) {
        window.post(nx::ui::Event::CloseWindow);  // nothing to import
        while (window.accept()) {
        }
        LastResponse = resp::Cancelled;
        return;
    }
    put_text(TextFileName, name);
    // A bookmark file's folders may become the categories; the category picked is then the one
    // of the bookmarks outside every folder.
    const bool folders = kind.offers_folders && show_notice(Notice::UseBookmarkFolders, {}) == button::Yes;
    const std::string category = kind.picks_category ? pick_category() : std::string();

    // A name longer than TextFileName holds would open another file: it cannot be used.
    const bool usable = name.size() <= kTextFileNameLength;
    if (!usable)
        show_notice(Notice::ImportNameTooLong, {name});
    if (!usable || !use_text_file(kReadShared)) {  // use_text_file has told the user
        window.close();
        LastResponse = resp::Cancelled;
        return;
    }
    use_table(CATEGORIES, CategoriesUseCount);
    use_table(LINKARY, LinkaryUseCount);

    nx::Table text(TEXTFILE);
    const uint64_t total = text.bytes();
    ProgressMeter meter(window, total);
    meter.reset(kProcessingRecords, kReadingFile);
    // Mend: the platform's text files mostly end their lines with LF alone, which the driver's
    // default end of record (CR LF) would read as one overlong line.
    const LineEnd line_end = detect_line_end(file_head(name));
    const std::string end_of_record = end_of_record_command(line_end);
    if (!end_of_record.empty())
        text.send(end_of_record);
    text.send(kKeepTabs);
    text.send("QUICKSCAN=on");

    WholeLines lines(text, end_of_record_bytes(line_end), total);
    LineSource source(kind, category, meter, lines);
    ImportWork work(source, kLineSummary, folders, name);
    const int32_t response = run_progress(window, work);
    work.finish();
    work.tell(get_text(TextFileName));

    text.send("QUICKSCAN=off");
    release_text_file();
    release_table(CATEGORIES, CategoriesUseCount);
    release_table(LINKARY, LinkaryUseCount);
    LastResponse = response;
}

void import_ascii() { run_import(import_kind("IMPORTASCII")); }
void import_html() { run_import(import_kind("IMPORTHTML")); }
void import_other() { run_import(import_kind("IMPORTOTHER")); }

void register_import_procedures() {
    for (const ProcedureEntry e : {ProcedureEntry{"IMPORTASCII", import_ascii},
                                   ProcedureEntry{"IMPORTHTML", import_html},
                                   ProcedureEntry{"IMPORTOTHER", import_other}})
        if (Procedure *p = find_procedure(e.name))
            p->run = e.run;
}

namespace {
// The procedure table is constant-initialised data, so it is there before this runs.
const bool g_registered = (register_import_procedures(), true);
} // namespace

} // namespace linkary
