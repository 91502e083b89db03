// A write or a flush that fails while ADDs commit, at every write (flush) of several ADDs in
// turn, through the VORLEX dispatch entry on the catalogue's declaration.
//
// What must hold, whichever one fails:
//  - one of the safe phase before the pointer at offset 0 (pages, the journal's header copy, the
//    pointer itself, the flush before it) fails the ADD that met it with the system's error, and
//    its record is in no later view of the file;
//  - the flush behind the pointer fails the ADD too, but whether the pointer is durable is then
//    unknown: the record may stand (the next validation rolls the journal forward), as long as
//    every view agrees;
//  - one of the direct phase comes after the new version is durable in the journal: the ADD
//    succeeded, and its record is there (the next validation replays the journal);
//  - every other ADD succeeds, the records committed before stay, and the station itself, a
//    fresh opener of a copy of the disk (read-only, through the journal, and read-write, after
//    its replay) and a reopening after close all see the same records in a file the checker
//    accepts.
#include "tables_fixture.h"

#include "engine.h"
#include "nxrun/faulty_fs.h"
#include "vorlex_driver.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

namespace vrx::test {
namespace {

using linkary::kLocation;

// Notes every write (its offset) and flush asked for, a failing one too, before passing it on.
class WriteLog : public nx::os::FaultyFileSystem {
public:
    static constexpr uint64_t kFlush = ~uint64_t{0};
    using FaultyFileSystem::FaultyFileSystem;
    int write_at(nx::os::Handle h, uint64_t offset, std::span<const uint8_t> data) override {
        events.push_back(offset);
        if (offset == 0 && fail_at_zero > 0 && --fail_at_zero == 0)
            return 5;
        return FaultyFileSystem::write_at(h, offset, data);
    }
    int flush(nx::os::Handle h) override {
        events.push_back(kFlush);
        return FaultyFileSystem::flush(h);
    }
    std::vector<uint64_t> events;
    int fail_at_zero = 0; // when set, the fail_at_zero-th write at offset 0 from now fails
};

enum class Fault { Write, Flush };

// Where in its commit the failed call came: before the pointer to the journal reached offset 0
// (or that write itself), on the flush right behind it, or in the direct phase. The pointer is
// the commit's first write at offset 0; every page and the journal's header copy lie beyond it.
enum class Phase { BeforePointer, BehindPointer, Direct };
Phase phase_of(std::span<const uint64_t> commit_events) {
    // commit_events: the ADD's calls up to and including the failed one
    const size_t last = commit_events.size() - 1;
    const size_t pointer = size_t(std::find(commit_events.begin(), commit_events.end(), 0) - commit_events.begin());
    if (pointer >= last)
        return Phase::BeforePointer;
    return pointer + 1 == last && commit_events[last] == WriteLog::kFlush ? Phase::BehindPointer : Phase::Direct;
}

constexpr int kBefore = 30, kAdds = 4;

std::string location(int i) { return "http://site" + std::to_string(100 + i) + ".example/"; }

// A long memo that does not compress: the ADDs split pages, so their commits also write new
// pages at their home offsets beyond the old end of the file.
std::string memo(int i) {
    std::string s;
    uint32_t x = 2654435761u * uint32_t(i + 1);
    for (int k = 0; k < 480; ++k) {
        x = x * 1103515245 + 12345;
        s.push_back(char('a' + (x >> 16) % 26));
    }
    return s;
}

int add(Declaration &t, int i) {
    t.put(kLocation, 128, location(i));
    t.put(linkary::kDescription, 60, "site " + std::to_string(i));
    t.put(linkary::kCategory, 15, "news");
    linkary::put_rating(t, i % 100);
    t.put(linkary::kKeyword, 10, "kw");
    t.set_memo(0, memo(i));
    t.call(NX_OP_ADD);
    return t.error();
}

// The locations of an open table in key order; every record's memo must be its own.
std::set<std::string> stored(Declaration &t) {
    std::set<std::string> out;
    t.with_key(NX_OP_SET_KEY, 0);
    for (t.call(NX_OP_NEXT); t.error() == 0; t.call(NX_OP_NEXT)) {
        const std::string loc = t.get(kLocation, 128);
        out.insert(loc);
        const int i = std::stoi(loc.substr(11)) - 100;
        EXPECT_EQ(t.memo_text(0), memo(i)) << loc;
    }
    EXPECT_EQ(t.error(), 33);
    EXPECT_EQ(t.call(NX_OP_RECORDS), int32_t(out.size()));
    return out;
}

void expect_sound(Declaration &t) {
    VrxFile &f = static_cast<VrxTable *>(t.td()->driver_object)->vf();
    const CheckReport report = check_file(f);
    f.end_operation();
    EXPECT_TRUE(report.ok()) << report.problems.front();
}

struct Mode {
    const char *name;
    uint16_t open_mode;
};
constexpr Mode kModes[] = {
    {"deny none", kShareDenyNone | kAccessReadWrite},
    {"deny write", kShareDenyWrite | kAccessReadWrite},
    {"exclusive", kShareDenyAll | kAccessReadWrite},
};

// The station's own view, a copy of the disk as a fresh process would find it (read-only,
// through a pending journal, then read-write, after replaying it) and a reopening after close:
// the same records everywhere, in a file the checker accepts.
void expect_everywhere(const ScratchDir &dir, Declaration &t, uint16_t mode, const std::set<std::string> &expected) {
    EXPECT_EQ(stored(t), expected);
    const std::string copy = dir.file("COPY.VRX");
    std::filesystem::copy_file(dir.file("LINKARY.VRX"), copy);
    for (const uint16_t copy_mode : {uint16_t(kShareDenyNone | kAccessRead), mode}) {
        SCOPED_TRACE(copy_mode == mode ? "copy opened read-write" : "copy opened read-only");
        auto fresh = linkary::declare(copy);
        fresh->open(copy_mode);
        EXPECT_EQ(fresh->error(), 0);
        EXPECT_EQ(stored(*fresh), expected);
        expect_sound(*fresh);
        fresh->call(NX_OP_CLOSE);
    }
    // The last use leaves the registry: the reopening reads the disk.
    t.call(NX_OP_CLOSE);
    EXPECT_EQ(t.error(), 0);
    t.open(mode);
    EXPECT_EQ(t.error(), 0);
    EXPECT_EQ(stored(t), expected);
    expect_sound(t);
}

// A fresh catalogue table created and opened on the scratch disk, every write and flush logged.
struct LoggedTable {
    ScratchDir dir;
    UnflushedFileSystem inner;
    WriteLog log{inner};
    nx::os::ScopedFileSystem installed{log};
    std::unique_ptr<Declaration> table = linkary::declare(dir.file("LINKARY"));
    explicit LoggedTable(const Mode &mode) {
        table->call(NX_OP_CREATE);
        table->open(mode.open_mode);
    }
};

// One run: kBefore records committed, then the n-th write (flush) from here fails during kAdds
// ADDs. False when the ADDs made fewer than n of them.
bool run(const Mode &mode, Fault fault, uint64_t n) {
    SCOPED_TRACE(std::string(fault == Fault::Write ? "failed write " : "failed flush ") + std::to_string(n));
    LoggedTable station(mode);
    WriteLog &log = station.log;
    auto &t = station.table;
    EXPECT_EQ(t->error(), 0);
    std::set<std::string> expected;
    for (int i = 0; i < kBefore; ++i) {
        EXPECT_EQ(add(*t, i), 0);
        expected.insert(location(i));
    }

    log.reset();
    log.events.clear();
    if (fault == Fault::Write)
        log.fail_write(n);
    else
        log.fail_flush(n);
    const auto count = [&] { return fault == Fault::Write ? log.writes() : log.flushes(); };
    int met = -1; // the ADD whose commit asked for the failed call
    Phase phase = Phase::Direct;
    std::vector<int> errors;
    for (int a = 0; a < kAdds; ++a) {
        const size_t first = log.events.size();
        const uint64_t before = count();
        errors.push_back(add(*t, kBefore + a));
        if (met < 0 && count() >= n) {
            met = a;
            size_t failed_at = first; // the index of the failed call among the events
            for (uint64_t seen = before; failed_at < log.events.size(); ++failed_at)
                if ((log.events[failed_at] == WriteLog::kFlush) == (fault == Fault::Flush) && ++seen == n)
                    break;
            phase = phase_of(std::span<const uint64_t>(log.events).subspan(first, failed_at + 1 - first));
        }
    }
    if (met < 0)
        return false;

    static const char *const kPhaseNames[] = {"before the pointer", "behind the pointer", "direct phase"};
    for (int a = 0; a < kAdds; ++a) {
        const bool failed = a == met && phase != Phase::Direct;
        EXPECT_EQ(errors[a], failed ? 5 : 0) << "ADD " << a << (a == met ? kPhaseNames[int(phase)] : "");
        if (!failed)
            expected.insert(location(kBefore + a));
    }

    if (phase == Phase::BehindPointer && stored(*t).contains(location(kBefore + met)))
        expected.insert(location(kBefore + met)); // durability unknown: the new version may stand
    expect_everywhere(station.dir, *t, mode.open_mode, expected);
    return true;
}

TEST(WriteFailure, EveryWriteAndFlushOfSeveralAddsInTurn) {
    for (const Fault fault : {Fault::Write, Fault::Flush})
        for (const Mode &mode : kModes) {
            SCOPED_TRACE(mode.name);
            uint64_t n = 1;
            while (run(mode, fault, n) && !::testing::Test::HasFailure())
                ++n;
            EXPECT_GT(n, uint64_t(kAdds) * 4) << "the ADDs made too few calls to cover their commits";
        }
}

// A direct phase whose write failed leaves its journal pending, and the next ADD replays it at its
// first access: a write failing there (or later in that ADD), at every write in turn. The replay
// that fails refuses the ADD's commit; the journalled ADD stays, and the ADD after it replays
// the journal and commits as usual.
TEST(WriteFailure, EveryWriteOfTheAddThatReplaysAJournal) {
    for (const Mode &mode : kModes) {
        SCOPED_TRACE(mode.name);
        bool reached = true;
        for (uint64_t k = 1; reached && !::testing::Test::HasFailure(); ++k) {
            SCOPED_TRACE("failed write " + std::to_string(k) + " of the replaying ADD");
            LoggedTable station(mode);
            WriteLog &log = station.log;
            auto &t = station.table;
            std::set<std::string> expected;
            for (int i = 0; i <= kBefore; ++i) {
                if (i == kBefore)
                    log.fail_at_zero = 2; // the commit's header going home, in its direct phase
                EXPECT_EQ(add(*t, i), 0);
                expected.insert(location(i));
            }
            EXPECT_EQ(log.fail_at_zero, 0);
            const uint64_t base = log.writes();
            log.fail_write(base + k);
            const int replaying = add(*t, kBefore + 1);
            reached = log.writes() >= base + k;
            log.fail_write(0); // the last run: the ADD made fewer writes, none fails
            if (k == 1) // the replay's first write
                EXPECT_EQ(replaying, 5);
            else
                EXPECT_TRUE(replaying == 0 || replaying == 5) << replaying;
            if (replaying == 0)
                expected.insert(location(kBefore + 1));
            EXPECT_EQ(add(*t, kBefore + 2), 0);
            expected.insert(location(kBefore + 2));
            expect_everywhere(station.dir, *t, mode.open_mode, expected);
        }
    }
}

} // namespace
} // namespace vrx::test
