// Several stations on one file: holds, watches, the table lock, streaming, reader slots, change
// detection and sharing modes. Each station is a process of its own (shared_harness.h); the test
// process plays one more station where it must look inside its file.
#include "shared_harness.h"
#include "shared_station.h"
#include "vorlex_driver.h"

#include <fcntl.h>

#include <chrono>
#include <vector>

namespace vrx::test {
namespace {

class Stations : public ::testing::Test {
protected:
    ScratchDir dir;
    std::string path = dir.file("CAT.VRX");

    // A station with slot 0 open on the shared file.
    std::unique_ptr<Station> station(const char *mode = "42")
    {
        auto s = std::make_unique<Station>();
        EXPECT_EQ(s->ask("decl 0 " + path), "0");
        EXPECT_EQ(s->ask(std::string("open 0 ") + mode), "0");
        return s;
    }

    void SetUp() override
    {
        Station s;
        ASSERT_EQ(s.ask("decl 0 " + path), "0");
        ASSERT_EQ(s.ask("create 0"), "0");
        ASSERT_EQ(s.ask("open 0 42"), "0");
        for (const char *k : {"r1", "r2", "r3"})
            ASSERT_EQ(s.ask(std::string("add 0 ") + k + " first"), "0");
        ASSERT_EQ(s.ask("close 0"), "0");
    }
};

// How long a waiting station is given to show that it waits (it never answers while it does).
constexpr int kWaitMs = 300;

TEST_F(Stations, HoldMakesAnotherStationsNextWaitUntilRelease)
{
    auto holder = station(), reader = station();
    ASSERT_EQ(holder->ask("hold 0"), "0");
    ASSERT_EQ(holder->ask("get 0 r1"), "0 r1|first|1");

    ASSERT_EQ(reader->ask("setkey 0"), "0");
    ASSERT_EQ(reader->ask("hold 0"), "0");
    reader->send("next 0");
    EXPECT_FALSE(reader->answers_within(kWaitMs));
    // The reader ended its operation before retrying, so the holder can still change the file.
    ASSERT_EQ(holder->ask("put 0 second"), "0");
    ASSERT_EQ(holder->ask("release 0"), "0");
    EXPECT_EQ(reader->answer(), "0 r1|second|1");
}

TEST_F(Stations, TimedHoldGivesUpWithItsPositionKept)
{
    auto holder = station(), reader = station();
    ASSERT_EQ(holder->ask("hold 0"), "0");
    ASSERT_EQ(holder->ask("get 0 r1"), "0 r1|first|1");

    ASSERT_EQ(reader->ask("setkey 0"), "0");
    ASSERT_EQ(reader->ask("holdt 0 2"), "0");
    const long before = std::stol(reader->ask("clock").substr(2));
    EXPECT_EQ(reader->ask("next 0"), "43");
    const long after = std::stol(reader->ask("clock").substr(2));
    EXPECT_GT(after - before, 200);
    // The hold is disarmed and the position unchanged: the next read is r1 again.
    EXPECT_EQ(reader->ask("next 0"), "0 r1|first|1");
}

struct WatchCase {
    const char *name;
    bool other_put;
    const char *put_answer, *stored_after;
};
void PrintTo(const WatchCase &c, std::ostream *os) { *os << c.name; }

class Watch : public Stations, public ::testing::WithParamInterface<WatchCase> {};

TEST_P(Watch, PutAfterWatch)
{
    const WatchCase &c = GetParam();
    auto mine = station(), other = station();
    ASSERT_EQ(mine->ask("watch 0"), "0");
    ASSERT_EQ(mine->ask("get 0 r2"), "0 r2|first|1");
    if (c.other_put) {
        ASSERT_EQ(other->ask("get 0 r2"), "0 r2|first|1");
        ASSERT_EQ(other->ask("put 0 theirs"), "0");
    }
    EXPECT_EQ(mine->ask("put 0 mine"), c.put_answer);
    EXPECT_EQ(other->ask("get 0 r2"), std::string("0 r2|") + c.stored_after + "|1");
}

INSTANTIATE_TEST_SUITE_P(Stations, Watch,
                         ::testing::Values(WatchCase{"ChangedByAnother", true, "89", "theirs"},
                                           WatchCase{"Unchanged", false, "0", "mine"}));

// HOLD or WATCH armed before a read that finds nothing applies to that read only.
TEST_F(Stations, ArmingIsGoneAfterAReadThatFindsNothing)
{
    auto mine = station(), other = station();
    ASSERT_EQ(mine->ask("hold 0"), "0");
    ASSERT_EQ(mine->ask("watch 0"), "0");
    ASSERT_EQ(mine->ask("get 0 nothere"), "35");
    ASSERT_EQ(mine->ask("get 0 r1"), "0 r1|first|1"); // not held by this read
    ASSERT_EQ(other->ask("hold 0"), "0");
    ASSERT_EQ(other->ask("get 0 r1"), "0 r1|first|1"); // so the other station can hold it
    ASSERT_EQ(other->ask("release 0"), "0");
    ASSERT_EQ(other->ask("get 0 r1"), "0 r1|first|1");
    ASSERT_EQ(other->ask("put 0 theirs"), "0");
    EXPECT_EQ(mine->ask("put 0 mine"), "0"); // no watch was active
}

TEST_F(Stations, TableLockWaitsForUnlockOrTheEndOfItsHolder)
{
    auto first = station(), second = station(), third = station();
    ASSERT_EQ(first->ask("lock 0"), "0");
    second->send("lock 0");
    EXPECT_FALSE(second->answers_within(kWaitMs));
    // The lock is advisory: record operations of every station go on.
    EXPECT_EQ(third->ask("add 0 r4 during"), "0");
    EXPECT_EQ(first->ask("get 0 r4"), "0 r4|during|1");
    EXPECT_EQ(first->ask("put 0 locked"), "0");
    ASSERT_EQ(first->ask("unlock 0"), "0");
    EXPECT_EQ(second->answer(), "0");

    EXPECT_EQ(third->ask("lockt 0 1"), "32");
    third->send("lock 0");
    EXPECT_FALSE(third->answers_within(kWaitMs));
    second->kill_now();
    EXPECT_EQ(third->answer(), "0");
}

TEST_F(Stations, CollidingReaderSlotsMoveOn)
{
    auto first = station(), second = station();
    // A streaming table keeps its operation lock between operations: the first reader stays
    // inside its slot while the second reads.
    ASSERT_EQ(first->ask("slot 0 7"), "0 7");
    ASSERT_EQ(first->ask("stream 0"), "0");
    ASSERT_EQ(first->ask("setkey 0"), "0");
    ASSERT_EQ(first->ask("next 0"), "0 r1|first|1");
    ASSERT_EQ(second->ask("slot 0 7"), "0 7");
    ASSERT_EQ(second->ask("get 0 r2"), "0 r2|first|1");
    EXPECT_EQ(second->ask("slotof 0"), "0 8");
    EXPECT_EQ(first->ask("slotof 0"), "0 7");
}

// A reader waits while a writer changes the file, then sees the new version (its cache of the
// old one dropped because the change counter rose).
TEST_F(Stations, AReaderWaitsForAWriterThenSeesTheNewVersion)
{
    auto writer = station(), reader = station();
    ASSERT_EQ(reader->ask("get 0 r3"), "0 r3|first|1");
    ASSERT_EQ(writer->ask("stream 0"), "0");
    ASSERT_EQ(writer->ask("get 0 r3"), "0 r3|first|1");
    ASSERT_EQ(writer->ask("put 0 changed"), "0");
    reader->send("get 0 r3");
    EXPECT_FALSE(reader->answers_within(kWaitMs));
    ASSERT_EQ(writer->ask("flush 0"), "0");
    EXPECT_EQ(reader->answer(), "0 r3|changed|1");
}

uint32_t change_counter(const std::string &path)
{
    uint8_t b[4] = {};
    const int fd = ::open(path.c_str(), O_RDONLY);
    EXPECT_EQ(::pread(fd, b, 4, 24), 4);
    ::close(fd);
    return uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
}

// A streaming table commits at the end of the first operation that leaves 40 dirty pages.
TEST_F(Stations, StreamingCommitsOnceFortyPagesAreDirty)
{
    auto t = linkary::declare(path);
    ASSERT_EQ((t->open(0x42), t->error()), 0);
    ASSERT_EQ((t->call(NX_OP_STREAM), t->error()), 0);
    VrxFile &f = static_cast<VrxTable *>(t->td()->driver_object)->vf();
    const uint32_t at_start = change_counter(path);
    uint32_t dirty_before = 0;
    int i = 0;
    for (; i < 5000 && change_counter(path) == at_start; ++i) {
        dirty_before = f.dirty_page_count();
        // Spread out keys with long memos, so that each addition dirties pages of its own.
        const std::string k = std::to_string((i * 7919) % 5000) + std::string(100, 'k');
        fill(*t, k, "streamed");
        t->set_memo(0, std::string(480, char('a' + i % 26)));
        ASSERT_EQ((t->call(NX_OP_ADD), t->error()), 0);
        if (change_counter(path) == at_start) {
            ASSERT_LT(f.dirty_page_count(), 40u) << "no commit with 40 dirty pages, after addition " << i;
        }
    }
    ASSERT_NE(change_counter(path), at_start) << "never committed";
    EXPECT_EQ(f.dirty_page_count(), 0u);
    EXPECT_LT(dirty_before, 40u);
    EXPECT_GT(i, 1);
    // Everything streamed so far is on disk for another station.
    auto other = station("40");
    EXPECT_EQ(other->ask("records 0"), "0 " + std::to_string(3 + i));
}

// Sharing modes between stations, as the original system's file sharing would answer.
struct SharingCase {
    const char *first, *second;
    const char *second_answer;
};
void PrintTo(const SharingCase &c, std::ostream *os) { *os << c.first << "_then_" << c.second; }

class Sharing : public Stations, public ::testing::WithParamInterface<SharingCase> {};

TEST_P(Sharing, SecondOpen)
{
    auto first = station(GetParam().first);
    Station second;
    ASSERT_EQ(second.ask("decl 0 " + path), "0");
    EXPECT_EQ(second.ask(std::string("open 0 ") + GetParam().second), GetParam().second_answer);
}

INSTANTIATE_TEST_SUITE_P(Stations, Sharing,
                         ::testing::Values(SharingCase{"22", "42", "32"},  // deny write, then a writer
                                           SharingCase{"22", "40", "0"},   // deny write, then a reader
                                           SharingCase{"42", "22", "32"},  // a writer, then deny write
                                           SharingCase{"40", "22", "0"},   // a reader, then deny write
                                           SharingCase{"12", "40", "32"},  // deny all, then a reader
                                           SharingCase{"40", "12", "32"},  // a reader, then deny all
                                           SharingCase{"42", "42", "0"})); // deny none twice

// A deny-write station takes no operation lock between its commits: a deny-none reader reads
// while the writer's changes are still in memory, and sees them once committed.
TEST_F(Stations, DenyWriteTakesTheWriterRegionOnlyToWriteHome)
{
    auto writer = station("22"), reader = station("40");
    ASSERT_EQ(writer->ask("stream 0"), "0");
    ASSERT_EQ(writer->ask("get 0 r1"), "0 r1|first|1");
    ASSERT_EQ(writer->ask("put 0 pending"), "0");
    reader->send("get 0 r1");
    ASSERT_TRUE(reader->answers_within(20000)); // it does not wait for the writer
    EXPECT_EQ(reader->answer(), "0 r1|first|1");
    ASSERT_EQ(writer->ask("flush 0"), "0");
    EXPECT_EQ(reader->ask("get 0 r1"), "0 r1|pending|1");
}

// A station that waits for a lock sleeps between its tries: while another station holds the lock
// for a second, the waiter uses a small part of that second's processor time, and it still has
// the lock within a few tens of milliseconds of its release.
struct WaitCase {
    const char *name;
    std::vector<std::string> take;  // the holder takes its lock
    std::vector<std::string> arm;   // the waiter prepares
    const char *wait, *release, *granted;
};
void PrintTo(const WaitCase &c, std::ostream *os) { *os << c.name; }

class Waits : public Stations, public ::testing::WithParamInterface<WaitCase> {};

TEST_P(Waits, SleepBetweenTriesAndEndPromptly)
{
    using Clock = std::chrono::steady_clock;
    const WaitCase &c = GetParam();
    auto holder = station(), waiter = station();
    for (const std::string &cmd : c.take)
        ASSERT_EQ(holder->ask(cmd).substr(0, 1), "0") << cmd;
    for (const std::string &cmd : c.arm)
        ASSERT_EQ(waiter->ask(cmd), "0") << cmd;
    const long cpu_before = std::stol(waiter->ask("cpu").substr(2));
    const auto start = Clock::now();
    waiter->send(c.wait);
    EXPECT_FALSE(waiter->answers_within(1000));
    ASSERT_EQ(holder->ask(c.release), "0");
    const auto released = Clock::now();
    EXPECT_EQ(waiter->answer(), c.granted);
    const auto granted = Clock::now();
    const long cpu = std::stol(waiter->ask("cpu").substr(2)) - cpu_before;
    const auto wall = std::chrono::duration_cast<std::chrono::microseconds>(granted - start).count();
    EXPECT_LT(cpu, wall / 10) << "processor time while waiting, in microseconds, of " << wall;
    EXPECT_LT(granted - released, std::chrono::milliseconds(80));
}

INSTANTIATE_TEST_SUITE_P(
    Stations, Waits,
    ::testing::Values(
        WaitCase{"ReaderForWriter", {"stream 0", "get 0 r1", "put 0 pending"}, {}, "get 0 r2", "flush 0",
                 "0 r2|first|1"},
        WaitCase{"WriterForWriter", {"logout 0", "add 0 x1 theirs"}, {}, "add 0 x2 mine", "commit 0", "0"},
        WaitCase{"HeldRecord", {"hold 0", "get 0 r1"}, {"setkey 0", "hold 0"}, "next 0", "release 0",
                 "0 r1|first|1"},
        WaitCase{"HeldRecordWithLimit", {"hold 0", "get 0 r1"}, {"setkey 0", "holdt 0 30"}, "next 0",
                 "release 0", "0 r1|first|1"},
        WaitCase{"TableLock", {"lock 0"}, {}, "lock 0", "unlock 0", "0"},
        WaitCase{"TableLockWithLimit", {"lock 0"}, {}, "lockt 0 30", "unlock 0", "0"}),
    [](const auto &info) { return std::string(info.param.name); });

// On a file system without lock support every lock is granted.
TEST_F(Stations, WithoutLockSupportEveryLockIsGranted)
{
    auto first = std::make_unique<Station>(), second = std::make_unique<Station>();
    for (auto *s : {first.get(), second.get()}) {
        ASSERT_EQ(s->ask("nolocks"), "0");
        ASSERT_EQ(s->ask("decl 0 " + path), "0");
        ASSERT_EQ(s->ask("open 0 42"), "0");
    }
    ASSERT_EQ(first->ask("lock 0"), "0");
    EXPECT_EQ(second->ask("lockt 0 1"), "0");
    ASSERT_EQ(first->ask("hold 0"), "0");
    ASSERT_EQ(first->ask("get 0 r1"), "0 r1|first|1");
    ASSERT_EQ(second->ask("holdt 0 1"), "0");
    EXPECT_EQ(second->ask("get 0 r1"), "0 r1|first|1");
}

} // namespace
} // namespace vrx::test
