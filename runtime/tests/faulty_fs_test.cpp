#include "nxrun/faulty_fs.h"
#include "temp_dir.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace nx::os {
namespace {

using test::TempDir;

std::string contents(const std::string &path)
{
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

std::span<const uint8_t> text(std::string_view s) { return {reinterpret_cast<const uint8_t *>(s.data()), s.size()}; }

class FaultyFs : public ::testing::Test {
protected:
    FaultyFs() : faulty(posix()), installed(faulty) {}
    void SetUp() override { ASSERT_EQ(fs().open(path, {0x42, true, true}, h), 0); }
    void TearDown() override { posix().close(h); }

    TempDir dir;
    std::string path = dir.file("f.dat");
    FaultyFileSystem faulty;
    ScopedFileSystem installed;
    Handle h = kNoHandle;
};

TEST_F(FaultyFs, InstalledAsTheFileSystemForItsScope)
{
    EXPECT_EQ(&fs(), &faulty);
    {
        FaultyFileSystem inner(faulty);
        ScopedFileSystem nested(inner);
        EXPECT_EQ(&fs(), &inner);
    }
    EXPECT_EQ(&fs(), &faulty);
}

TEST_F(FaultyFs, FailsTheNthWriteOnce)
{
    faulty.fail_write(2, 5);
    EXPECT_EQ(fs().write_at(h, 0, text("a")), 0);
    EXPECT_EQ(fs().write_at(h, 1, text("b")), 5);
    EXPECT_EQ(fs().write_at(h, 2, text("c")), 0);
    EXPECT_EQ(faulty.writes(), 3u);
    EXPECT_EQ(contents(path), std::string("a\0c", 3));
}

TEST_F(FaultyFs, FailsTheNthFlush)
{
    faulty.fail_flush(1, 39);
    EXPECT_EQ(fs().flush(h), 39);
    EXPECT_EQ(fs().flush(h), 0);
    EXPECT_EQ(faulty.flushes(), 2u);
}

TEST_F(FaultyFs, StopSimulatesACrash)
{
    int crashes = 0;
    faulty.on_crash = [&] { ++crashes; };
    faulty.stop_at_write(3);
    EXPECT_EQ(fs().write_at(h, 0, text("one")), 0);
    EXPECT_EQ(fs().write_at(h, 3, text("two")), 0);
    EXPECT_FALSE(faulty.crashed());
    // From the third write on nothing reaches the file, and success is pretended.
    EXPECT_EQ(fs().write_at(h, 6, text("three")), 0);
    EXPECT_TRUE(faulty.crashed());
    EXPECT_EQ(fs().flush(h), 0);
    EXPECT_EQ(fs().truncate(h, 0), 0);
    EXPECT_EQ(fs().write_at(h, 0, text("XXX")), 0);
    EXPECT_EQ(fs().rename(path, dir.file("moved")), 0);
    EXPECT_EQ(fs().remove(path), 0);
    EXPECT_EQ(crashes, 1);
    EXPECT_EQ(contents(path), "onetwo");
    // Reads still see the disk.
    uint8_t buf[6];
    size_t got;
    EXPECT_EQ(fs().read_at(h, 0, buf, got), 0);
    EXPECT_EQ(got, 6u);
}

TEST_F(FaultyFs, StopCanReportAnError)
{
    faulty.stop_at_flush(1, 5);
    EXPECT_EQ(fs().write_at(h, 0, text("kept")), 0);
    EXPECT_EQ(fs().flush(h), 5);
    EXPECT_EQ(fs().write_at(h, 4, text("lost")), 5);
    EXPECT_EQ(contents(path), "kept");
}

TEST_F(FaultyFs, DiskFull)
{
    faulty.disk_full_from_write(2);
    EXPECT_EQ(fs().write_at(h, 0, text("ok")), 0);
    EXPECT_EQ(fs().write_at(h, 2, text("no")), FaultyFileSystem::kDiskFull);
    EXPECT_EQ(fs().write_at(h, 2, text("no")), FaultyFileSystem::kDiskFull);
    EXPECT_EQ(contents(path), "ok");
    faulty.reset();
    EXPECT_EQ(fs().write_at(h, 2, text("ok")), 0);
    EXPECT_EQ(faulty.writes(), 1u);
}

TEST_F(FaultyFs, Locks)
{
    Handle other;
    ASSERT_EQ(posix().open(path, {0x42}, other), 0);
    ASSERT_EQ(posix().lock(other, 0x80000000ull, 1, true), 0);
    EXPECT_EQ(fs().lock(h, 0x80000000ull, 1, true), 33); // passed through: the real conflict
    faulty.set_locks(FaultyFileSystem::Locks::GrantAll);  // a file system without locks
    EXPECT_EQ(fs().lock(h, 0x80000000ull, 1, true), 0);
    EXPECT_EQ(fs().unlock(h, 0x80000000ull, 1), 0);
    faulty.set_locks(FaultyFileSystem::Locks::Refuse);
    EXPECT_EQ(fs().lock(h, 0, 1, false), 33);
    posix().close(other);
}

TEST_F(FaultyFs, NoFileIsCreatedAfterACrash)
{
    faulty.crash_now();
    Handle n;
    EXPECT_NE(fs().open(dir.file("new"), {0x42, true, false}, n), 0);
    EXPECT_FALSE(posix().exists(dir.file("new")));
}

} // namespace
} // namespace nx::os
