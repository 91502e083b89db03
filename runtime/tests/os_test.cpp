#include "nxrun/os.h"
#include "temp_dir.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>
#include <vector>

namespace nx::os {
namespace {

using test::TempDir;

// An open handle that is closed at the end of its scope.
struct Open {
    Handle h = kNoHandle;
    int rc;
    Open(const std::string &path, uint8_t mode, bool create = false) { rc = fs().open(path, {mode, create, false}, h); }
    ~Open()
    {
        if (h != kNoHandle)
            fs().close(h);
    }
};

void write_file(const std::string &path, std::string_view text) { std::ofstream(path) << text; }

// Two opens of one file in one process are two open file descriptions, as two stations are.
// Row: the mode of the first open; column: the mode of the second; 'o' the second succeeds,
// 'x' it fails with 32. Modes: sharing deny none (DN), deny read (DR), deny write (DW), deny all
// (DA), each with read (R), write (W) and read/write (RW) access.
TEST(SharingModes, MatrixOfTwoOpens)
{
    const uint8_t modes[] = {0x40, 0x41, 0x42, 0x30, 0x31, 0x32, 0x20, 0x21, 0x22, 0x10, 0x11, 0x12};
    const char *const grid[] = {
        //        DN-R DN-W DN-RW DR-R DR-W DR-RW DW-R DW-W DW-RW DA-R DA-W DA-RW
        /* DN-R  */ "oooxxxoooxxx",
        /* DN-W  */ "ooooooxxxxxx",
        /* DN-RW */ "oooxxxxxxxxx",
        /* DR-R  */ "xoxxxxxoxxxx",
        /* DR-W  */ "xoxxoxxxxxxx",
        /* DR-RW */ "xoxxxxxxxxxx",
        /* DW-R  */ "oxxxxxoxxxxx",
        /* DW-W  */ "oxxoxxxxxxxx",
        /* DW-RW */ "oxxxxxxxxxxx",
        /* DA-R  */ "xxxxxxxxxxxx",
        /* DA-W  */ "xxxxxxxxxxxx",
        /* DA-RW */ "xxxxxxxxxxxx",
    };
    TempDir dir;
    const std::string path = dir.file("shared.dat");
    write_file(path, "data");
    for (size_t r = 0; r < 12; ++r) {
        for (size_t c = 0; c < 12; ++c) {
            Open first(path, modes[r]);
            ASSERT_EQ(first.rc, 0);
            Open second(path, modes[c]);
            EXPECT_EQ(second.rc, grid[r][c] == 'o' ? 0 : 32)
                << "first 0x" << std::hex << int(modes[r]) << " second 0x" << int(modes[c]);
        }
    }
}

TEST(SharingModes, CompatibilityModeIsDenyNone)
{
    TempDir dir;
    const std::string path = dir.file("compat.dat");
    write_file(path, "x");
    Open compat(path, 0x02);
    ASSERT_EQ(compat.rc, 0);
    EXPECT_EQ(Open(path, 0x42).rc, 0);
    EXPECT_EQ(Open(path, 0x22).rc, 32); // the compatible open writes: deny write is refused
    Open reader(path, 0x00);
    EXPECT_EQ(reader.rc, 0);
}

TEST(SharingModes, ReleasedAtClose)
{
    TempDir dir;
    const std::string path = dir.file("excl.dat");
    write_file(path, "x");
    {
        Open exclusive(path, 0x12);
        ASSERT_EQ(exclusive.rc, 0);
        EXPECT_EQ(Open(path, 0x40).rc, 32);
    }
    EXPECT_EQ(Open(path, 0x12).rc, 0);
}

TEST(SharingModes, BetweenProcesses)
{
    TempDir dir;
    const std::string path = dir.file("stations.dat");
    write_file(path, "x");
    int ready[2], done[2];
    ASSERT_EQ(::pipe(ready), 0);
    ASSERT_EQ(::pipe(done), 0);
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) { // the other station: opens deny all and holds it until told
        Open held(path, 0x12);
        char c = held.rc == 0 ? 'y' : 'n';
        (void)!::write(ready[1], &c, 1);
        (void)!::read(done[0], &c, 1);
        ::_exit(0);
    }
    char c = 0;
    ASSERT_EQ(::read(ready[0], &c, 1), 1);
    EXPECT_EQ(c, 'y');
    EXPECT_EQ(Open(path, 0x40).rc, 32);
    (void)!::write(done[1], &c, 1);
    int status = 0;
    ::waitpid(child, &status, 0);
    EXPECT_EQ(Open(path, 0x40).rc, 0); // the station has ended: its marks went with it
    for (int fd : {ready[0], ready[1], done[0], done[1]})
        ::close(fd);
}

TEST(SharingModes, RacingExclusiveOpensNeverOverlap)
{
    // Several stations open one file deny-all over and over; whoever gets it writes its own
    // number, pauses and reads it back. Two holders at once would see each other's number.
    TempDir dir;
    const std::string path = dir.file("race.dat");
    write_file(path, "0000");
    std::vector<pid_t> children;
    for (int station = 1; station <= 4; ++station) {
        pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            int held = 0;
            for (int round = 0; round < 200 && held < 10; ++round) {
                Open f(path, 0x12);
                if (f.rc == 32)
                    continue;
                if (f.rc != 0)
                    ::_exit(2);
                ++held;
                uint32_t mine = static_cast<uint32_t>(station), seen = 0;
                fs().write_at(f.h, 0, std::span(reinterpret_cast<const uint8_t *>(&mine), 4));
                struct timespec pause{0, 200000};
                nanosleep(&pause, nullptr);
                size_t got = 0;
                fs().read_at(f.h, 0, std::span(reinterpret_cast<uint8_t *>(&seen), 4), got);
                if (seen != mine)
                    ::_exit(1);
            }
            ::_exit(held > 0 ? 0 : 3);
        }
        children.push_back(child);
    }
    for (pid_t child : children) {
        int status = -1;
        ::waitpid(child, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "station exit " << WEXITSTATUS(status);
    }
}

TEST(SharingModes, ByteRangeLocksOfTheEngineDoNotMeetTheSharingMarks)
{
    TempDir dir;
    const std::string path = dir.file("ranges.dat");
    write_file(path, "x");
    Open a(path, 0x42), b(path, 0x42);
    ASSERT_EQ(a.rc, 0);
    ASSERT_EQ(b.rc, 0);
    EXPECT_EQ(fs().lock(a.h, 0x80000000ull, 1024, true), 0);
    EXPECT_EQ(fs().lock(b.h, 0x80000000ull - 1, 1, true), 0);
    EXPECT_EQ(Open(path, 0x42).rc, 0);
}

TEST(ByteRangeLocks, ConflictsBetweenOpenFileDescriptions)
{
    TempDir dir;
    const std::string path = dir.file("locks.dat");
    write_file(path, "x");
    Open a(path, 0x42), b(path, 0x42);
    ASSERT_EQ(a.rc | b.rc, 0);
    const uint64_t high = 0x80000000ull; // far beyond the file's end, above 2^31
    EXPECT_EQ(fs().lock(a.h, high, 10, true), 0);
    EXPECT_EQ(fs().lock(b.h, high + 9, 1, true), 33);
    EXPECT_EQ(fs().lock(b.h, high + 9, 1, false), 33);
    EXPECT_EQ(fs().lock(b.h, high + 10, 1, true), 0); // the next byte is free
    EXPECT_EQ(fs().lock(a.h, high, 10, true), 0);     // a description does not conflict with itself
    EXPECT_EQ(fs().unlock(a.h, high, 10), 0);
    EXPECT_EQ(fs().lock(b.h, high, 10, true), 0);
    // Shared locks share.
    EXPECT_EQ(fs().lock(a.h, 100, 5, false), 0);
    EXPECT_EQ(fs().lock(b.h, 100, 5, false), 0);
    EXPECT_EQ(fs().lock(b.h, 102, 1, true), 33);
}

TEST(ByteRangeLocks, ClosingAnotherDescriptionKeepsTheLocks)
{
    // The reason for open-file-description locks: classic locks would all go with this close.
    TempDir dir;
    const std::string path = dir.file("keep.dat");
    write_file(path, "x");
    Open a(path, 0x42), b(path, 0x42);
    ASSERT_EQ(fs().lock(a.h, 0x80000000ull, 1, true), 0);
    { Open c(path, 0x40); }
    EXPECT_EQ(fs().lock(b.h, 0x80000000ull, 1, true), 33);
}

TEST(ByteRangeLocks, AnyAccessCanTakeBothKindsOfLock)
{
    TempDir dir;
    const std::string path = dir.file("kinds.dat");
    write_file(path, "x");
    for (uint8_t mode : {0x40, 0x41, 0x42}) {
        Open f(path, mode);
        ASSERT_EQ(f.rc, 0);
        EXPECT_EQ(fs().lock(f.h, 0x80000000ull, 1, true), 0) << int(mode);
        EXPECT_EQ(fs().lock(f.h, 0x80000001ull, 1, false), 0) << int(mode);
    }
}

TEST(SharingModes, AReadOnlyFileStillShares)
{
    TempDir dir;
    const std::string path = dir.file("readonly.dat");
    write_file(path, "x");
    ::chmod(path.c_str(), 0444);
    Open reader(path, 0x20); // read, deny write
    ASSERT_EQ(reader.rc, 0);
    EXPECT_EQ(Open(path, 0x40).rc, 0);
    EXPECT_EQ(fs().write_at(reader.h, 0, std::vector<uint8_t>{'y'}), 5);
    if (::geteuid() == 0) { // root may write anyway: then the deny write must refuse the writer
        EXPECT_EQ(Open(path, 0x42).rc, 32);
    }
}

TEST(Files, ReadWriteSizeTruncate)
{
    TempDir dir;
    const std::string path = dir.file("rw.dat");
    Open f(path, 0x42, true);
    ASSERT_EQ(f.rc, 0);
    const std::vector<uint8_t> data = {1, 2, 3, 4, 5};
    EXPECT_EQ(fs().write_at(f.h, 10, data), 0);
    uint64_t size = 0;
    EXPECT_EQ(fs().size(f.h, size), 0);
    EXPECT_EQ(size, 15u);
    std::vector<uint8_t> buf(8);
    size_t got = 0;
    EXPECT_EQ(fs().read_at(f.h, 12, buf, got), 0);
    EXPECT_EQ(got, 3u); // short at the end of the file
    EXPECT_EQ(std::vector<uint8_t>(buf.begin(), buf.begin() + 3), (std::vector<uint8_t>{3, 4, 5}));
    EXPECT_EQ(fs().truncate(f.h, 11), 0);
    EXPECT_EQ(fs().size(f.h, size), 0);
    EXPECT_EQ(size, 11u);
    EXPECT_EQ(fs().flush(f.h), 0);
    EXPECT_EQ(fs().sync_directory(path), 0);
}

TEST(Files, AccessModesAreKept)
{
    TempDir dir;
    const std::string path = dir.file("modes.dat");
    write_file(path, "abc");
    const std::vector<uint8_t> one = {'z'};
    std::vector<uint8_t> buf(3);
    size_t got;
    Open reader(path, 0x40);
    EXPECT_EQ(fs().write_at(reader.h, 0, one), 5);
    EXPECT_EQ(fs().truncate(reader.h, 0), 5);
    Open writer(path, 0x41);
    EXPECT_EQ(fs().read_at(writer.h, 0, buf, got), 5);
    EXPECT_EQ(fs().write_at(writer.h, 0, one), 0);
    EXPECT_EQ(last_error(), 5);
}

TEST(Files, OpenErrors)
{
    TempDir dir;
    Handle h;
    EXPECT_EQ(fs().open(dir.file("missing"), {0x42}, h), 2);
    EXPECT_EQ(h, kNoHandle);
    EXPECT_EQ(last_error(), 2);
    EXPECT_EQ(fs().open(dir.file("missing/deeper"), {0x42}, h), 2);
    write_file(dir.file("plain"), "x");
    EXPECT_EQ(fs().open(dir.file("plain/deeper"), {0x42}, h), 3);
    EXPECT_EQ(fs().open(dir.path(), {0x40}, h), 5); // a folder is not a file
    ::chmod(dir.file("plain").c_str(), 0444);
    if (::geteuid() != 0) {
        EXPECT_EQ(fs().open(dir.file("plain"), {0x42}, h), 5);
    }
    EXPECT_EQ(fs().open(dir.file("plain"), {0x43}, h), 5); // no such access mode
}

TEST(Files, CreateAndTruncate)
{
    TempDir dir;
    const std::string path = dir.file("new.dat");
    {
        Handle h;
        ASSERT_EQ(fs().open(path, {0x41, false, true}, h), 0);
        EXPECT_EQ(fs().write_at(h, 0, std::vector<uint8_t>{1, 2, 3}), 0);
        fs().close(h);
    }
    EXPECT_TRUE(fs().exists(path));
    Handle h;
    ASSERT_EQ(fs().open(path, {0x41, false, true}, h), 0);
    uint64_t size = 1;
    fs().size(h, size);
    EXPECT_EQ(size, 0u);
    fs().close(h);
}

TEST(Files, ARefusedOpenDoesNotTruncate)
{
    TempDir dir;
    const std::string path = dir.file("kept.dat");
    write_file(path, "data");
    Open holder(path, 0x22); // read/write, deny write
    ASSERT_EQ(holder.rc, 0);
    Handle h;
    EXPECT_EQ(fs().open(path, {0x41, false, true}, h), 32);
    uint64_t size = 0;
    fs().size(holder.h, size);
    EXPECT_EQ(size, 4u);
}

TEST(Files, RemoveRenameExists)
{
    TempDir dir;
    write_file(dir.file("a"), "a");
    write_file(dir.file("b"), "b");
    EXPECT_EQ(fs().rename(dir.file("a"), dir.file("b")), 5); // never replaces another file
    EXPECT_EQ(fs().rename(dir.file("a"), dir.file("c")), 0);
    EXPECT_FALSE(fs().exists(dir.file("a")));
    EXPECT_TRUE(fs().exists(dir.file("c")));
    EXPECT_EQ(fs().rename(dir.file("a"), dir.file("d")), 2);
    EXPECT_EQ(fs().remove(dir.file("c")), 0);
    EXPECT_EQ(fs().remove(dir.file("c")), 2);
    EXPECT_EQ(fs().remove(dir.path()), 5);
    EXPECT_TRUE(fs().is_directory(dir.path()));
    EXPECT_FALSE(fs().is_directory(dir.file("b")));
}

TEST(Files, AnOpenFileIsNeitherRemovedNorRenamed)
{
    TempDir dir;
    const std::string path = dir.file("busy.dat");
    write_file(path, "x");
    {
        Open other(path, 0x40); // another station reads it, denying nothing
        ASSERT_EQ(other.rc, 0);
        EXPECT_EQ(fs().remove(path), 32);
        EXPECT_EQ(fs().rename(path, dir.file("moved")), 32);
        EXPECT_TRUE(fs().exists(path));
    }
    EXPECT_EQ(fs().rename(path, dir.file("moved")), 0);
    EXPECT_EQ(fs().remove(dir.file("moved")), 0);
}

TEST(Files, DevicesAreUsedAsTheyAre)
{
    Open null("/dev/null", 0x12);
    ASSERT_EQ(null.rc, 0);
    EXPECT_EQ(Open("/dev/null", 0x12).rc, 0); // no sharing on devices
    EXPECT_EQ(fs().write_at(null.h, 0, std::vector<uint8_t>{1}), 0);
    EXPECT_EQ(fs().flush(null.h), 0);
}

} // namespace
} // namespace nx::os
