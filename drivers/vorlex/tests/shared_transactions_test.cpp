// Commits interrupted by the end of a station, and transactions over two files: the decision
// point, roll-back, the one-file commit, and the runtime's transaction with its time limit.
#include "engine.h"
#include "shared_harness.h"
#include "shared_station.h"

#include <fcntl.h>

#include <filesystem>
#include <fstream>
#include <iterator>

namespace vrx::test {
namespace {

std::string contents(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// True when offset 0 points at a journal (journal start differs from journal end).
bool pending(const std::string &path)
{
    const std::string h = contents(path).substr(0, 14);
    return h.size() == 14 && h.substr(6, 4) != h.substr(10, 4);
}

class Interrupted : public ::testing::Test {
protected:
    ScratchDir dir;
    std::string a = dir.file("A.VRX"), b = dir.file("B.VRX"), control = dir.file("state/control.tcf");

    void SetUp() override
    {
        Station s;
        for (const auto &[slot, path] : {std::pair{0, a}, std::pair{1, b}}) {
            const std::string n = std::to_string(slot);
            ASSERT_EQ(s.ask("decl " + n + " " + path), "0");
            ASSERT_EQ(s.ask("create " + n), "0");
            ASSERT_EQ(s.ask("open " + n + " 42"), "0");
            ASSERT_EQ(s.ask("add " + n + " r1 old"), "0");
            ASSERT_EQ(s.ask("close " + n), "0");
        }
    }

    // A station with A in slot 0 and B in slot 1, its control file in the scratch folder.
    std::unique_ptr<Station> station(const char *mode = "42")
    {
        auto s = std::make_unique<Station>();
        EXPECT_EQ(s->ask("decl 0 " + a), "0");
        EXPECT_EQ(s->ask("decl 1 " + b), "0");
        EXPECT_EQ(s->ask("send 0 TCF=" + control), "0 ");
        EXPECT_EQ(s->ask(std::string("open 0 ") + mode), "0");
        EXPECT_EQ(s->ask(std::string("open 1 ") + mode), "0");
        return s;
    }

    // Changes r1 in both files inside the runtime's transaction.
    void change_both(Station &s, const char *value)
    {
        ASSERT_EQ(s.ask("txbegin 5 0 1"), "0");
        for (const char *slot : {"0", "1"}) {
            ASSERT_EQ(s.ask(std::string("get ") + slot + " r1"), "0 r1|old|1");
            ASSERT_EQ(s.ask(std::string("put ") + slot + " " + value), "0");
        }
    }
};

// A station ended after the safe phase of a commit: a read-only station reads the new version
// through the journal and leaves the file as it is; the next writing opener rolls it forward.
class AfterSafePhase : public Interrupted, public ::testing::WithParamInterface<const char *> {};

TEST_P(AfterSafePhase, TheNextOpenerRollsForward)
{
    // A station that read the old version before: its image has the change counter that offset
    // 0 still shows while the journal is pending.
    auto cached = station();
    ASSERT_EQ(cached->ask("get 0 r1"), "0 r1|old|1");
    {
        auto s = station();
        ASSERT_EQ(s->ask("get 0 r1"), "0 r1|old|1");
        ASSERT_EQ(s->ask("die_after_flushes 2"), "0"); // the safe phase flushes twice
        s->send("put 0 new");
        s->wait_end();
    }
    ASSERT_TRUE(pending(a));
    const std::string before = contents(a);
    {
        Station reader;
        ASSERT_EQ(reader.ask("decl 0 " + a), "0");
        ASSERT_EQ(reader.ask("open 0 40"), "0");
        EXPECT_EQ(reader.ask("get 0 r1"), "0 r1|new|1");
        ASSERT_EQ(reader.ask("close 0"), "0");
    }
    EXPECT_EQ(contents(a), before);
    EXPECT_EQ(cached->ask("get 0 r1"), "0 r1|new|1");
    ASSERT_EQ(cached->ask("close 0"), "0");
    ASSERT_EQ(cached->ask("close 1"), "0");

    Station writer;
    ASSERT_EQ(writer.ask("decl 0 " + a), "0");
    ASSERT_EQ(writer.ask(std::string("open 0 ") + GetParam()), "0");
    EXPECT_EQ(writer.ask("get 0 r1"), "0 r1|new|1");
    EXPECT_FALSE(pending(a));
}

INSTANTIATE_TEST_SUITE_P(Interrupted, AfterSafePhase, ::testing::Values("42", "22"),
                         [](const auto &i) { return std::string(i.param[0] == '4' ? "DenyNone" : "DenyWrite"); });

// A commit over two files ended around its decision point.
struct StageCase {
    const char *name;
    const char *stage;
    const char *expected;       // the value both files hold afterwards
    bool control_gone = false;  // the control file is deleted before anyone recovers
};
void PrintTo(const StageCase &c, std::ostream *os) { *os << c.name; }

class AroundTheDecision : public Interrupted, public ::testing::WithParamInterface<StageCase> {};

TEST_P(AroundTheDecision, BothFilesAgree)
{
    {
        auto s = station();
        change_both(*s, "new");
        ASSERT_EQ(s->ask(std::string("die_at ") + GetParam().stage), "0");
        s->send("txcommit");
        s->wait_end();
    }
    EXPECT_TRUE(pending(a));
    EXPECT_TRUE(pending(b));
    if (GetParam().control_gone)
        std::filesystem::remove(control);
    const std::string expected = std::string("0 r1|") + GetParam().expected + "|1";
    {
        // A reader decides without changing the files.
        auto reader = station("40");
        EXPECT_EQ(reader->ask("get 0 r1"), expected);
        EXPECT_EQ(reader->ask("get 1 r1"), expected);
    }
    EXPECT_TRUE(pending(a));
    // The checker, read only, finds no damage and says which way the journal goes.
    const bool rolls_back = std::string(GetParam().expected) == "old";
    for (const std::string &path : {a, b}) {
        FileUse f;
        ASSERT_EQ(f.open(path, {}, kAccessRead | kShareDenyNone), 0);
        const CheckReport r = check_file(*f.get());
        f->end_operation();
        for (const std::string &p : r.problems)
            ADD_FAILURE() << path << ": " << p;
        EXPECT_TRUE(r.journal_pending);
        ASSERT_FALSE(r.leftovers.empty());
        EXPECT_NE(r.leftovers[0].find(rolls_back ? "discards the journal" : "replays it"), std::string::npos)
            << r.leftovers[0];
    }
    EXPECT_TRUE(pending(a));
    auto next = station();
    EXPECT_EQ(next->ask("get 0 r1"), expected);
    EXPECT_EQ(next->ask("get 1 r1"), expected);
    EXPECT_FALSE(pending(a));
    EXPECT_FALSE(pending(b));
}

INSTANTIATE_TEST_SUITE_P(Interrupted, AroundTheDecision,
                         ::testing::Values(StageCase{"Prepared", "prepared", "old"},
                                           StageCase{"Decided", "decided", "new"},
                                           // without its control file a journal rolls forward
                                           StageCase{"PreparedControlFileGone", "prepared", "new", true}),
                         [](const auto &i) { return std::string(i.param.name); });

TEST_F(Interrupted, ACommitOverTwoFilesReachesBoth)
{
    auto s = station(), other = station();
    change_both(*s, "new");
    ASSERT_EQ(s->ask("txcommit"), "0");
    EXPECT_EQ(other->ask("get 0 r1"), "0 r1|new|1");
    EXPECT_EQ(other->ask("get 1 r1"), "0 r1|new|1");
    EXPECT_TRUE(std::filesystem::exists(control)); // made with its folder on first use
}

// A safe phase that fails before the decision: COMMIT answers the error and both files keep
// their previous versions, for this station as for the others.
TEST_F(Interrupted, AFailedSafePhaseLeavesBothFilesAsTheyWere)
{
    auto s = station(), other = station();
    change_both(*s, "new");
    ASSERT_EQ(s->ask("fail_writes /B.VRX 39"), "0");
    EXPECT_EQ(s->ask("txcommit"), "39");
    ASSERT_EQ(s->ask("fail_writes - 0"), "0");
    for (Station *st : {s.get(), other.get()}) {
        EXPECT_EQ(st->ask("get 0 r1"), "0 r1|old|1");
        EXPECT_EQ(st->ask("get 1 r1"), "0 r1|old|1");
    }
    EXPECT_FALSE(pending(a));
    change_both(*s, "again");
    EXPECT_EQ(s->ask("txcommit"), "0");
    EXPECT_EQ(other->ask("get 0 r1"), "0 r1|again|1");
    EXPECT_EQ(other->ask("get 1 r1"), "0 r1|again|1");
}

// Two computers that mount the shared folder at different paths: the station that dies reached
// the catalogue through one path, the one that recovers through another, and neither names a
// control file. The first path is gone by the time the second station reads (as on another
// computer), so only a control file found beside the files decides the commit.
class TwoPaths : public ::testing::TestWithParam<StageCase> {
protected:
    ScratchDir dir;
    std::string share = dir.file("share"), first = dir.file("first"), second = dir.file("second");

    void SetUp() override
    {
        std::filesystem::create_directory(share);
        std::filesystem::create_directory_symlink(share, first);
        Station s;
        for (const char *n : {"0", "1"}) {
            ASSERT_EQ(s.ask(std::string("decl ") + n + " " + first + (n[0] == '0' ? "/A.VRX" : "/B.VRX")), "0");
            ASSERT_EQ(s.ask(std::string("create ") + n), "0");
            ASSERT_EQ(s.ask(std::string("open ") + n + " 42"), "0");
            ASSERT_EQ(s.ask(std::string("add ") + n + " r1 old"), "0");
            ASSERT_EQ(s.ask(std::string("close ") + n), "0");
        }
    }

    std::unique_ptr<Station> station(const std::string &folder, const char *mode = "42")
    {
        auto s = std::make_unique<Station>();
        EXPECT_EQ(s->ask("decl 0 " + folder + "/A.VRX"), "0");
        EXPECT_EQ(s->ask("decl 1 " + folder + "/B.VRX"), "0");
        EXPECT_EQ(s->ask(std::string("open 0 ") + mode), "0");
        EXPECT_EQ(s->ask(std::string("open 1 ") + mode), "0");
        return s;
    }
};

TEST_P(TwoPaths, BothFilesAgree)
{
    {
        auto s = station(first);
        ASSERT_EQ(s->ask("txbegin 5 0 1"), "0");
        for (const char *slot : {"0", "1"}) {
            ASSERT_EQ(s->ask(std::string("get ") + slot + " r1"), "0 r1|old|1");
            ASSERT_EQ(s->ask(std::string("put ") + slot + " new"), "0");
        }
        ASSERT_EQ(s->ask(std::string("die_at ") + GetParam().stage), "0");
        s->send("txcommit");
        s->wait_end();
    }
    EXPECT_TRUE(std::filesystem::exists(share + "/vorlex.tcf")); // beside the catalogue
    EXPECT_TRUE(pending(share + "/A.VRX"));
    std::filesystem::remove(first);
    std::filesystem::create_directory_symlink(share, second);
    const std::string expected = std::string("0 r1|") + GetParam().expected + "|1";
    for (const char *mode : {"40", "42"}) { // a reader decides without changing the files, then a writer
        auto s = station(second, mode);
        EXPECT_EQ(s->ask("get 0 r1"), expected) << mode;
        EXPECT_EQ(s->ask("get 1 r1"), expected) << mode;
    }
    EXPECT_FALSE(pending(share + "/A.VRX"));
    EXPECT_FALSE(pending(share + "/B.VRX"));
}

INSTANTIATE_TEST_SUITE_P(Interrupted, TwoPaths,
                         ::testing::Values(StageCase{"FirstFilePrepared", "part-prepared", "old"},
                                           StageCase{"Prepared", "prepared", "old"},
                                           StageCase{"Decided", "decided", "new"}),
                         [](const auto &i) { return std::string(i.param.name); });

TEST_F(Interrupted, RollbackDropsBothFilesChanges)
{
    auto s = station(), other = station();
    change_both(*s, "new");
    ASSERT_EQ(s->ask("txrollback"), "0");
    EXPECT_EQ(other->ask("get 0 r1"), "0 r1|old|1");
    EXPECT_EQ(other->ask("get 1 r1"), "0 r1|old|1");
    EXPECT_EQ(s->ask("get 1 r1"), "0 r1|old|1");
}

TEST_F(Interrupted, OneDirtyFileCommitsWithoutTheControlFile)
{
    auto s = station(), other = station();
    ASSERT_EQ(s->ask("txbegin 5 0 1"), "0");
    ASSERT_EQ(s->ask("get 0 r1"), "0 r1|old|1");
    ASSERT_EQ(s->ask("put 0 alone"), "0");
    ASSERT_EQ(s->ask("get 1 r1"), "0 r1|old|1");
    ASSERT_EQ(s->ask("txcommit"), "0");
    EXPECT_EQ(other->ask("get 0 r1"), "0 r1|alone|1");
    EXPECT_FALSE(std::filesystem::exists(control));
}

// The runtime's transaction takes each table's lock within its time limit first.
TEST_F(Interrupted, BeginGivesUpWhenATableStaysLocked)
{
    auto s = station(), locker = station();
    ASSERT_EQ(locker->ask("lock 1"), "0");
    EXPECT_EQ(s->ask("txbegin 1 0 1"), "32");
    // Nothing stays enlisted or locked: table A's lock is free again and A commits on its own.
    EXPECT_EQ(locker->ask("lockt 0 1"), "0");
    ASSERT_EQ(s->ask("get 0 r1"), "0 r1|old|1");
    ASSERT_EQ(s->ask("put 0 single"), "0");
    EXPECT_EQ(locker->ask("get 0 r1"), "0 r1|single|1");
}

} // namespace
} // namespace vrx::test
