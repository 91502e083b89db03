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

using Clock = std::chrono::steady_clock;

constexpr int kDuplicateKey = 40;
constexpr size_t kLineEndSample = 4096;
// A batch's transaction waits this long for the catalogue's lock; when it cannot be had, the
// records go in one committed ADD each, as they would without batches.
constexpr uint16_t kLockSeconds = 2;

LineYield ascii_line(std::string_view line, std::string_view category, AnchorWait &) {
    return import_ascii_line(line, category);
}
LineYield other_line(std::string_view line, std::string_view, AnchorWait &) { return import_other_line(line); }

constexpr std::array<ImportKind, 3> kKinds{{
    {"IMPORTASCII", "IMPORTASCII$PROGRESSWINDOW", true, ascii_line},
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

size_t end_of_record_bytes(LineEnd end) { return end == LineEnd::CrLf ? 2 : 1; }

std::string text_of(uint64_t n) { return std::to_string(n); }

class ImportWork : public ProgressWork {
public:
    ImportWork(const ImportKind &kind, std::string category, ProgressMeter &meter, WholeLines &lines)
        : kind_(kind), category_(std::move(category)), meter_(meter), lines_(lines) {}

    bool begin() override {
        lines_.start();
        const Read first = read_line();
        if (first == Read::End)
            ending_ = Ending::Completed;  // an empty file: nothing to do, and nothing went wrong
        failed_ = first == Read::Failed;
        return first == Read::Line;
    }

    Slice slice() override {
        open_batch();
        uint64_t this_tick = 0;
        while (this_tick < kBytesPerTick) {
            ++counts_.lines;
            if (!add(kind_.handler(lines_.line(), category_, wait_)))
                return stop();
            switch (read_line()) {
            case Read::Line:
                this_tick += lines_.bytes();
                break;
            case Read::End:
                if (!add(end_of_lines(wait_)) || !commit_batch())
                    return stop();
                ending_ = Ending::Completed;
                return Slice::Done;
            case Read::Failed:
                return stop();
            }
        }
        if (Clock::now() - batch_start_ >= kBatchTime && !commit_batch())
            return stop();
        return Slice::More;
    }

    // After the loop, whatever ended it: what the lines read have yielded is added, and the
    // batch is committed.
    void finish() {
        if (!failed_ && ending_ == Ending::Cancelled && !add(end_of_lines(wait_)))
            failed_ = true;
        if (!commit_batch())
            failed_ = true;
    }

    // The summary box.
    void tell(std::string_view file) const {
        const Notice notice = failed_ ? Notice::ImportStopped
                              : ending_ == Ending::Completed ? Notice::ImportCompleted
                                                             : Notice::ImportCancelled;
        show_notice(notice, {file, text_of(counts_.added), text_of(counts_.duplicates), text_of(counts_.too_long),
                             text_of(counts_.scripts), text_of(counts_.lines)});
    }

private:
    using Read = WholeLines::Read;
    enum class Ending { Cancelled, Completed };

    Slice stop() {
        failed_ = true;
        return Slice::Failed;
    }

    Read read_line() {
        const Read r = lines_.next();
        if (r == Read::Failed) {
            // Mend: a read error is a failure, not the end of the file.
            show_notice(Notice::ImportReadError, {get_text(TextFileName), text_of(meter_.done())});
            return r;
        }
        if (r == Read::Line)
            meter_.count(lines_.bytes());
        return r;
    }

    // The records of a tick, or of the ticks of a fraction of a second, go into the catalogue in
    // one transaction: a station sharing it waits at most that long, and a crash loses at most
    // the last batch, which importing the file again adds.
    void open_batch() {
        if (tx_.active())
            return;
        batch_start_ = Clock::now();
        batch_first_line_ = counts_.lines + 1;
        batch_added_ = 0;
        tx_.begin(kLockSeconds, {&linkary_});  // when it cannot begin, each ADD commits itself
    }

    bool commit_batch() {
        if (!tx_.active())
            return true;
        if (tx_.commit() == 0) {
            batch_added_ = 0;
            return true;
        }
        counts_.added -= batch_added_;
        show_notice(Notice::ImportSaveError,
                    {get_text(TextFileName), text_of(batch_first_line_), text_of(counts_.lines)});
        return false;
    }

    bool add(const LineYield &yield) {
        counts_.too_long += yield.too_long;
        counts_.scripts += yield.scripts;
        for (const LinkRecord &link : yield.links) {
            store(link, LinkaryRecord, siteinfo_buffer());
            linkary_.add();
            const int code = nx::Table::error();
            if (code == 0) {
                ++counts_.added, ++batch_added_;
                continue;
            }
            if (code == kDuplicateKey) {
                ++counts_.duplicates;
                continue;
            }
            const std::string failure = last_error_description() + " adding location";
            // What the batch holds is saved before the user may end the program.
            if (!commit_batch())
                return false;
            if (!nx::ui::stop_message(failure))
                nx::ui::end_program(kFatalExitCode);
            open_batch();
        }
        return true;
    }

    struct Counts {
        uint64_t lines = 0, added = 0, duplicates = 0, too_long = 0, scripts = 0;
    };

    const ImportKind &kind_;
    std::string category_;
    ProgressMeter &meter_;
    WholeLines &lines_;
    nx::Table linkary_{LINKARY};
    nx::Transaction tx_;
    AnchorWait wait_;
    Counts counts_;
    Ending ending_ = Ending::Cancelled;
    bool failed_ = false;
    Clock::time_point batch_start_;
    uint64_t batch_first_line_ = 0, batch_added_ = 0;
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
    ImportWork work(kind, category, meter, lines);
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
