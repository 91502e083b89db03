// The batches, the adding and the summary of every import (the steps are pictured in the header).
#include "import_work.h"

#include "dictionary.h"
#include "show_warning.h"

#include "nxui/program.h"

#include <vector>

namespace linkary {
namespace {

constexpr int kDuplicateKey = 40;
// A batch's transaction waits this long for the catalogue's lock; when it cannot be had, the
// records go in one committed ADD each, as they would without batches.
constexpr uint16_t kLockSeconds = 2;

std::string text_of(uint64_t n) { return std::to_string(n); }

// As CAT:K_CATEGORY compares: ASCII letters folded, everything else as it stands.
std::string category_key(std::string_view name) {
    std::string key(trim_right(name));
    for (char &c : key)
        if (c >= 'a' && c <= 'z')
            c = char(c - 'a' + 'A');
    return key;
}

} // namespace

ImportWork::ImportWork(ImportSource &source, ImportSummary summary, bool folders_as_categories, std::string name)
    : source_(source), summary_(summary), folders_(folders_as_categories), name_(std::move(name)) {
    wait_.folders.use = folders_as_categories;
}

bool ImportWork::begin() {
    const Read first = source_.first();
    if (first == Read::End)
        ending_ = Ending::Completed;  // an empty source: nothing to do, and nothing went wrong
    failed_ = first == Read::Failed;
    return first == Read::Unit;
}

ProgressWork::Slice ImportWork::slice() {
    open_batch();
    uint64_t this_tick = 0;
    while (this_tick < source_.budget()) {
        ++counts_.units;
        if (!add(source_.records(wait_)))
            return stop();
        switch (source_.next()) {
        case Read::Unit:
            this_tick += source_.weight();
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

void ImportWork::finish() {
    if (!failed_ && ending_ == Ending::Cancelled && !add(end_of_lines(wait_)))
        failed_ = true;
    if (!commit_batch())
        failed_ = true;
}

void ImportWork::tell(std::string_view file, std::initializer_list<std::string_view> more) const {
    const Notice notice = failed_ ? summary_.stopped
                          : ending_ == Ending::Completed ? summary_.completed
                                                         : summary_.cancelled;
    const std::string counts[] = {text_of(counts_.added), text_of(counts_.duplicates), text_of(counts_.too_long),
                                  text_of(counts_.scripts), text_of(counts_.units), text_of(counts_.categories)};
    std::vector<std::string_view> texts{file, counts[0], counts[1], counts[2], counts[3], counts[4]};
    texts.insert(texts.end(), more.begin(), more.end());
    texts.push_back(counts[5]);
    show_notice(notice, texts);
}

ProgressWork::Slice ImportWork::stop() {
    failed_ = true;
    return Slice::Failed;
}

// The records of a tick, or of the ticks of a fraction of a second, go into the catalogue in one
// transaction: a station sharing it waits at most that long, and a crash loses at most the last
// batch, which importing the source again adds.
void ImportWork::open_batch() {
    if (tx_.active())
        return;
    batch_start_ = Clock::now();
    batch_first_unit_ = counts_.units + 1;
    batch_ = Counts{};
    // When it cannot begin, each ADD commits itself.
    if (folders_)
        tx_.begin(kLockSeconds, {&linkary_, &categories_});
    else
        tx_.begin(kLockSeconds, {&linkary_});
}

bool ImportWork::commit_batch() {
    if (!tx_.active())
        return true;
    if (tx_.commit() == 0) {
        batch_ = Counts{};
        return true;
    }
    counts_.added -= batch_.added;
    counts_.categories -= batch_.categories;
    show_notice(summary_.save_error,
                {name_, text_of(batch_first_unit_), text_of(counts_.units)});
    return false;
}

// A category CATEGORIES already holds is refused as a duplicate and changes nothing.
void ImportWork::ensure_category(std::string_view category) {
    if (!categories_met_.insert(category_key(category)).second)
        return;
    put_string(CategoriesRecord, cat::CATEGORY, category);
    categories_.add();
    if (nx::Table::error() == 0)
        ++counts_.categories, ++batch_.categories;
}

bool ImportWork::add(const LineYield &yield) {
    counts_.too_long += yield.too_long;
    counts_.scripts += yield.scripts;
    for (const LinkRecord &link : yield.links) {
        if (folders_)
            ensure_category(link.category);
        store(link, LinkaryRecord, siteinfo_buffer());
        linkary_.add();
        const int code = nx::Table::error();
        if (code == 0) {
            ++counts_.added, ++batch_.added;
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

} // namespace linkary
