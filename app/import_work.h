// The work of every import's progress window, whatever the records come from: the units of the
// source (a text file's lines, a browser's bookmarks) a tick at a time, every record a unit yields
// added to LINKARY, the records of the ticks of a quarter of a second in one transaction, and the
// summary box at the end.
//
//   begin: the first unit ─ none ─► nothing to do (an empty source is completed, a failure is not)
//   tick:  a batch begins when none is open; while the tick's budget lasts: the unit's records are
//          added (a duplicate location is counted; another failure asks to end or go on), the next
//          unit read; the end ─► what the units still hold, commit, Done; a read error ─► Failed
//          a batch 250 ms old is committed at the end of its tick
//   finish: what the units still hold, the last batch committed
//
// With folders as categories, every category a record carries that CATEGORIES does not hold yet
// (compared without letter case, as its key compares) is added to it in the same transaction as
// the record, just before it.
#pragma once

#include "import_lines.h"
#include "messages.h"
#include "progress.h"

#include "nxrun/files.h"

#include <chrono>
#include <cstdint>
#include <set>
#include <string>
#include <string_view>

namespace linkary {

// The records of the ticks that start within this time go into the catalogue in one transaction.
inline constexpr std::chrono::milliseconds kBatchTime{250};

// Where an import's records come from.
class ImportSource {
public:
    enum class Read { Unit, End, Failed };
    virtual ~ImportSource() = default;
    // The first unit, and the ones after it; the source counts them on the window's meter and
    // tells the user of a read error itself.
    virtual Read first() = 0;
    virtual Read next() = 0;
    // The records of the current unit; `wait` carries what a unit leaves to the ones after it.
    virtual LineYield records(AnchorWait &wait) = 0;
    virtual uint64_t weight() const = 0;  // of the unit just read, against the tick's budget
    virtual uint64_t budget() const = 0;  // of one tick
};

// The boxes that end an import, by how it ended.
struct ImportSummary {
    Notice completed, cancelled, stopped;
    Notice save_error;  // a batch that could not be saved: file, its first and last unit
};

class ImportWork : public ProgressWork {
public:
    // `name`: the file read, as the boxes name it.
    ImportWork(ImportSource &source, ImportSummary summary, bool folders_as_categories, std::string name);

    bool begin() override;
    Slice slice() override;
    // After the loop, whatever ended it: what the units read have yielded is added, and the batch
    // is committed.
    void finish();
    // The summary box: {1} `file`, {2} added, {3} duplicates, {4} too long, {5} scripts, {6} units
    // read, then `more` from {7} on, and the categories added after them.
    void tell(std::string_view file, std::initializer_list<std::string_view> more = {}) const;

    // What the units' handling needs beside them.
    AnchorWait &wait() { return wait_; }

private:
    using Read = ImportSource::Read;
    using Clock = std::chrono::steady_clock;
    enum class Ending { Cancelled, Completed };

    Slice stop();
    void open_batch();
    bool commit_batch();
    bool add(const LineYield &yield);
    void ensure_category(std::string_view category);

    struct Counts {
        uint64_t units = 0, added = 0, duplicates = 0, too_long = 0, scripts = 0, categories = 0;
    };

    ImportSource &source_;
    ImportSummary summary_;
    bool folders_;
    std::string name_;
    nx::Table linkary_{LINKARY}, categories_{CATEGORIES};
    nx::Transaction tx_;
    AnchorWait wait_;
    Counts counts_;
    Counts batch_;  // what the open batch has added
    std::set<std::string> categories_met_;  // upper-cased, as CAT:K_CATEGORY compares
    Ending ending_ = Ending::Cancelled;
    bool failed_ = false;
    Clock::time_point batch_start_;
    uint64_t batch_first_unit_ = 0;
};

} // namespace linkary
