// The three imports as one procedure over their line handlers (the steps are pictured in the header).
#include "imports.h"

#include "import_lines.h"
#include "messages.h"
#include "procedures.h"
#include "progress.h"
#include "select_category.h"
#include "table_use.h"

#include "nxrun/files.h"
#include "nxui/dialogs.h"
#include "nxui/program.h"

#include <array>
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

constexpr int kDuplicateKey = 40;
constexpr int kNoMoreLines = 33;     // the text driver's end of file
constexpr size_t kLineEndSample = 4096;

std::vector<LinkRecord> other_line(std::string_view line, std::string_view) { return import_other_line(line); }

constexpr std::array<ImportKind, 3> kKinds{{
    {"IMPORTASCII", "IMPORTASCII$PROGRESSWINDOW", true, import_ascii_line},
    {"IMPORTHTML", "IMPORTHTML$PROGRESSWINDOW", true, import_html_line},
    {"IMPORTOTHER", "IMPORTOTHER$PROGRESSWINDOW", false, other_line},
}};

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

// The first bytes of the file, to tell how its lines end before the driver reads a line.
std::string file_head(const std::string &name) {
    std::ifstream in(name, std::ios::binary);
    std::string head(kLineEndSample, '\0');
    in.read(head.data(), static_cast<std::streamsize>(head.size()));
    head.resize(static_cast<size_t>(std::max<std::streamsize>(in.gcount(), 0)));
    return head;
}

class ImportWork : public ProgressWork {
public:
    ImportWork(const ImportKind &kind, std::string category, ProgressMeter &meter)
        : kind_(kind), category_(std::move(category)), meter_(meter) {}

    bool begin() override {
        text_.set();
        return read_line() == Read::Line;
    }

    Slice slice() override {
        uint64_t this_tick = 0;
        while (this_tick < kBytesPerTick) {
            add_records();
            const uint64_t before = meter_.done();
            switch (read_line()) {
            case Read::Line:
                this_tick += meter_.done() - before;
                break;
            case Read::End:
                return Slice::Done;
            case Read::Failed:
                return Slice::Failed;
            }
        }
        return Slice::More;
    }

private:
    enum class Read { Line, End, Failed };

    Read read_line() {
        text_.next();
        const int code = nx::Table::error();
        if (code == kNoMoreLines)
            return Read::End;
        if (code != 0) {
            // Mend: a read error is a failure, not the end of the file.
            report_failure("Import Error", "Error: (" + last_error_description() + ") reading " +
                                               std::string(get_text(TextFileName)) + " after " +
                                               std::to_string(meter_.done()) +
                                               " bytes.  The records added so far are kept.");
            return Read::Failed;
        }
        meter_.count(text_.bytes());
        return Read::Line;
    }

    void add_records() {
        const std::string_view line(reinterpret_cast<const char *>(TextFileRecord.data()), TextFileRecord.size());
        for (const LinkRecord &link : kind_.handler(line, category_)) {
            store(link, LinkaryRecord, siteinfo_buffer());
            linkary_.add();
            const int code = nx::Table::error();
            if (code == 0 || code == kDuplicateKey)
                continue;
            if (!nx::ui::stop_message(last_error_description() + " adding location"))
                nx::ui::end_program(kFatalExitCode);
        }
    }

    const ImportKind &kind_;
    std::string category_;
    ProgressMeter &meter_;
    nx::Table text_{TEXTFILE}, linkary_{LINKARY};
};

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
    const std::string category = kind.picks_category ? pick_category() : std::string();

    // A name longer than TextFileName holds would open another file: it cannot be used.
    const bool usable = name.size() <= kTextFileNameLength;
    if (!usable)
        report_failure("File Access Error", "File (" + name + ") could not be opened.  Its name is too long.");
    if (!usable || !use_text_file(kReadShared)) {  // use_text_file has told the user
        window.close();
        LastResponse = resp::Cancelled;
        return;
    }
    use_table(CATEGORIES, CategoriesUseCount);
    use_table(LINKARY, LinkaryUseCount);

    nx::Table text(TEXTFILE);
    ProgressMeter meter(window, text.bytes());
    meter.reset(kProcessingRecords, kReadingFile);
    // Mend: the platform's text files mostly end their lines with LF alone, which the driver's
    // default end of record (CR LF) would read as one overlong line.
    const std::string end_of_record = end_of_record_command(detect_line_end(file_head(name)));
    if (!end_of_record.empty())
        text.send(end_of_record);
    text.send("QUICKSCAN=on");

    ImportWork work(kind, category, meter);
    const int32_t response = run_progress(window, work);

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
