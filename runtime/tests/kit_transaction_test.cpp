// File statements and transactions through the loader, the driver kit's dispatch and state table,
// against the kit's recording test driver (libnxtestdrv.so), steered with SEND commands.
#include "nxrun/files.h"
#include "nxrun/loader.h"
#include "nxrun/runtime.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstring>

namespace nx {
namespace {

const DriverSpec kTestDriver = {"libnxtestdrv.so", "TST_DRVREG", "TESTDRV"};

// One 4-character text field.
constexpr uint8_t kFields[] = {0x16, 0x18, 0, 0, 'T', ':', 'A', 0, 0x12, 4, 0, '@', 's', '4', 0, 0x00};

struct TestTable {
    explicit TestTable(const char *file)
    {
        std::snprintf(name.data(), name.size(), "%s", file);
        d.name = name.data();
        d.name_length = static_cast<uint16_t>(std::strlen(file));
        d.record_length = 4;
        d.field_list = kFields;
        d.record = record.data();
    }
    ~TestTable() { t.close(); }
    std::array<char, 32> name{};
    std::array<uint8_t, 4> record{};
    TableDescriptor d{};
    Table t{d};
};

class KitTransactions : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string error;
        const DriverLibrary *driver = load_driver(kTestDriver, &error);
        ASSERT_NE(driver, nullptr) << error;
        bind(a.d, *driver);
        bind(b.d, *driver);
        a.t.send("RESET");
        ASSERT_EQ(a.t.open(0x42), 0);
        ASSERT_EQ(b.t.open(0x42), 0);
        ASSERT_EQ(a.t.error() | b.t.error(), 0);
        a.t.send("RESET");
    }
    std::string log() { return a.t.send("LOG"); }

    TestTable a{"A.TST"}, b{"B.TST"};
};

TEST_F(KitTransactions, BeginLocksThenEnlistsAndCommitUnlocks)
{
    Transaction tx;
    EXPECT_EQ(tx.begin(2, {&a.t, &b.t}), 0);
    EXPECT_EQ(tx.commit(), 0);
    EXPECT_EQ(log(), "21 21 22 22 8 8 50 50");
    // Neither table is left in a transaction: a second one can begin.
    EXPECT_EQ(tx.begin(2, {&a.t, &b.t}), 0);
    EXPECT_EQ(tx.rollback(), 0);
}

TEST_F(KitTransactions, TheLockIsTriedAgainWithinTheLimit)
{
    a.t.send("ANSWER=21,32,32,0");
    Transaction tx;
    EXPECT_EQ(tx.begin(5, {&a.t}), 0);
    EXPECT_EQ(tx.commit(), 0);
    EXPECT_EQ(log(), "21 21 21 22 8 50");
}

TEST_F(KitTransactions, ALockNotHadInTimeGivesTheLockErrorAndReleasesTheOthers)
{
    a.t.send("ANSWER=21,0,32"); // the first lock is had, the second never
    Transaction tx;
    EXPECT_EQ(tx.begin(0, {&a.t, &b.t}), 32); // a limit of 0 seconds: one try
    EXPECT_EQ(error_code(), 32);
    EXPECT_EQ(error_file(), &b.d);
    EXPECT_FALSE(tx.active());
    // The second lock is tried until its hundredth of a second has passed; then the first
    // table's lock is given back and nothing is enlisted.
    const std::string calls = log();
    EXPECT_EQ(calls.find("22"), std::string::npos) << calls;
    EXPECT_TRUE(calls.starts_with("21 21") && calls.ends_with(" 50")) << calls;
    // Nothing was enlisted: the tables can close.
    b.t.send("ANSWER=21");
    EXPECT_EQ(a.t.close(), 0);
    EXPECT_EQ(a.t.error(), 0);
}

TEST_F(KitTransactions, AFailedCommitRollsTheRestBack)
{
    a.t.send("ANSWER=8,5");
    Transaction tx;
    ASSERT_EQ(tx.begin(2, {&a.t, &b.t}), 0);
    EXPECT_EQ(tx.commit(), 5);
    EXPECT_EQ(error_code(), 5);
    EXPECT_EQ(error_file(), &a.d);
    EXPECT_EQ(log(), "21 21 22 22 8 40 40 50 50");
    // Both tables are out of the transaction and unlocked.
    a.t.send("ANSWER=8");
    EXPECT_EQ(tx.begin(2, {&a.t, &b.t}), 0);
    EXPECT_EQ(tx.commit(), 0);
}

TEST_F(KitTransactions, StatementsReachTheDriverWithTheirArguments)
{
    a.t.get(7u);
    a.t.set();
    a.t.skip(-3);
    a.t.send("ANSWER=16,35");
    a.t.get(8u);
    EXPECT_EQ(a.t.error(), 35);
    EXPECT_EQ(a.t.name(), "A.TST");
    EXPECT_EQ(a.t.records(), 42u);
    EXPECT_EQ(log(), "16(p7) 41 49(c-3) 16(p8) 32");
}

} // namespace
} // namespace nx
