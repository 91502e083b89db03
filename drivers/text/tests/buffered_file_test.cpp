// The window of BufferedFile, its write-back and buffer attachment, and the file lock, on real files.
#include "buffered_file.h"
#include "counting_file_system.h"
#include "file_lock.h"
#include "temp_dir.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace nx::text {
namespace {

using testing::CountingFileSystem;
using testing::read_file;
using testing::TempDir;
using testing::write_file;

// The byte at offset i is the digit i % 10, so expected text follows from the offset: 105 starts
// with 5.
std::string digits(size_t n) {
    std::string s;
    for (size_t i = 0; i < n; ++i)
        s += char('0' + i % 10);
    return s;
}

// Only a view: the string behind it must outlive the call that uses it.
std::span<const uint8_t> bytes(std::string_view s) {
    return {reinterpret_cast<const uint8_t *>(s.data()), s.size()};
}

std::string text(const BufferedFile::Delivery &d) {
    return std::string(reinterpret_cast<const char *>(d.data), d.size);
}

// Members are destroyed in reverse order, so the file closes, and writes back if it must, while
// its buffer, the counting file system and the directory still exist.
class BufferedFileTest : public ::testing::Test {
protected:
    void open(std::string_view content, size_t capacity, bool buffering, uint8_t mode = 0x42) {
        write_file(path, content);
        buffer.assign(capacity, 0);
        ASSERT_EQ(file.open(path, mode), 0);
        file.attach(buffer, buffering);
        // Zeroed last, so a test counts only the disk calls it causes itself.
        disk.reads = disk.writes = 0;
    }

    TempDir dir;
    std::string path = dir.file("lines.txt");
    CountingFileSystem disk;
    os::ScopedFileSystem scoped{disk};
    std::vector<uint8_t> buffer;
    BufferedFile file;  // after `scoped`, so it uses the counting file system
};

// The first delivery loads offsets 0 to 1023. 1000 + 24 ends exactly at the window's end and is
// still served from it; one byte more crosses it and costs the second read.
TEST_F(BufferedFileTest, QuickScanDeliversInsideTheWindowWithoutTouchingTheDisk) {
    open(digits(3000), 1024, true);
    EXPECT_EQ(text(file.deliver(0, 10)), "0123456789");
    EXPECT_EQ(text(file.deliver(105, 3)), "567");
    EXPECT_EQ(text(file.deliver(1000, 24)), digits(1024).substr(1000));
    EXPECT_EQ(disk.reads, 1);
    EXPECT_EQ(text(file.deliver(1000, 25)), digits(1025).substr(1000));  // reaches past: reload at 1000
    EXPECT_EQ(disk.reads, 2);
}

// The same offset is asked for twice, so a delivery answered from the window would still say
// "first".
TEST_F(BufferedFileTest, WithoutBufferingEveryDeliveryReadsTheDisk) {
    open("first\r\n", 512, false);
    EXPECT_EQ(text(file.deliver(0, 5)), "first");
    write_file(path, "fresh\r\n");  // another program changes the file
    EXPECT_EQ(text(file.deliver(0, 5)), "fresh");
    EXPECT_EQ(disk.reads, 2);
}

TEST_F(BufferedFileTest, NearTheEndFewerBytesComeAndACtrlZFollowsThem) {
    open("abc", 64, true);
    // The window reloads at offset 1 and gets 2 bytes, so the 0x1A stands at index 2 of the
    // buffer, right behind "bc".
    BufferedFile::Delivery d = file.deliver(1, 10);
    ASSERT_TRUE(d.ok());
    EXPECT_EQ(text(d), "bc");
    EXPECT_EQ(d.data[d.size], kCtrlZ);
    EXPECT_EQ(file.deliver(3, 5).size, 0u);
    EXPECT_EQ(file.deliver(100, 5).size, 0u);
}

// The limit is exact: 17 bytes fail with a capacity of 16 and 16 succeed, with buffering on or
// off. The failed request does not spoil the next one.
TEST_F(BufferedFileTest, ARequestLargerThanTheBufferFailsWithEight) {
    for (bool buffering : {true, false}) {
        open(digits(100), 16, buffering);
        BufferedFile::Delivery d = file.deliver(0, 17);
        EXPECT_FALSE(d.ok());
        EXPECT_EQ(d.error, 8);
        EXPECT_EQ(file.last_error(), 8);
        EXPECT_EQ(text(file.deliver(0, 16)), digits(16));
        file.close(false);
    }
}

TEST_F(BufferedFileTest, BufferedWritesCollectUntilWriteBack) {
    open("", 64, true);
    ASSERT_EQ(file.write(bytes("hello\r\n")), 0);
    ASSERT_EQ(file.write(bytes("world\r\n")), 0);
    EXPECT_EQ(disk.writes, 0);
    uint64_t size = 0;
    ASSERT_EQ(file.size(size), 0);
    EXPECT_EQ(size, 14u);  // counts the bytes still in the window
    // The window was filled by writes and never loaded, so it is still stale: this delivery writes
    // the 14 bytes back and reloads at 7. That is the one disk write counted below, since the
    // explicit write_back() then finds nothing dirty.
    EXPECT_EQ(text(file.deliver(7, 5)), "world");  // reads see them
    ASSERT_EQ(file.write_back(), 0);
    EXPECT_EQ(disk.writes, 1);
    EXPECT_EQ(read_file(path), "hello\r\nworld\r\n");
}

// With capacity 16, the second write sends out the first ten bytes and the 40-byte one sends out
// the next ten. It then goes directly to offset 20, which leaves "end" to collect at 60 until the
// close.
TEST_F(BufferedFileTest, WritesThatFillOrExceedTheWindowLandInOrder) {
    open("", 16, true);
    const std::string big = digits(40);  // larger than the window: straight to the disk
    ASSERT_EQ(file.write(bytes("0123456789")), 0);
    ASSERT_EQ(file.write(bytes("abcdefghij")), 0);  // crosses the capacity: write back first
    ASSERT_EQ(file.write(bytes(big)), 0);
    ASSERT_EQ(file.write(bytes("end")), 0);
    ASSERT_EQ(file.close(true), 0);
    EXPECT_EQ(read_file(path), "0123456789abcdefghij" + big + "end");
}

TEST_F(BufferedFileTest, ASeekOutsideTheWindowNeverCarriesOldBytesToTheNewPlace) {
    const std::string content = digits(1000);
    open(content, 1024, true);
    ASSERT_TRUE(file.deliver(0, 100).ok());  // the window now holds the whole file
    // The window holds 1000 valid bytes here. Were they kept when it moves to 5000, the write-back
    // would put 1000 bytes there instead of 2.
    ASSERT_EQ(file.seek(5000), 0);
    ASSERT_EQ(file.write(bytes("XY")), 0);
    ASSERT_EQ(file.close(false), 0);
    const std::string now = read_file(path);
    ASSERT_EQ(now.size(), 5002u);
    EXPECT_EQ(now.substr(0, 1000), content);
    EXPECT_EQ(now.substr(1000, 4000), std::string(4000, '\0'));
    EXPECT_EQ(now.substr(5000), "XY");
}

// The seek puts the cursor at 6 and the write moves it to 8, while the valid count stays 12. The
// delivery comes from the window, and the close writes all 12 bytes, the untouched ones with their
// old values.
TEST_F(BufferedFileTest, AWriteInsideTheWindowRewritesOnlyThoseBytes) {
    open("aaaa\r\nbbbb\r\n", 64, true);
    ASSERT_TRUE(file.deliver(0, 12).ok());
    ASSERT_EQ(file.seek(6), 0);
    ASSERT_EQ(file.write(bytes("BB")), 0);
    EXPECT_EQ(text(file.deliver(0, 12)), "aaaa\r\nBBbb\r\n");
    ASSERT_EQ(file.close(false), 0);
    EXPECT_EQ(read_file(path), "aaaa\r\nBBbb\r\n");
}

TEST_F(BufferedFileTest, AttachingCarriesTheWindowAndWritesBackBeforeShrinking) {
    open("", 64, true);
    ASSERT_EQ(file.write(bytes("dirty bytes")), 0);
    std::vector<uint8_t> larger(128);
    file.attach(larger, true);  // larger: the dirty bytes move along, still unwritten
    EXPECT_EQ(disk.writes, 0);
    // The window lives in `larger` from here on, so the old storage may go.
    buffer.clear();
    std::vector<uint8_t> smaller(4);
    file.attach(smaller, true);  // smaller: written back first
    EXPECT_EQ(disk.writes, 1);
    EXPECT_EQ(read_file(path), "dirty bytes");
    // The write-back left the position at 11, behind the bytes just written, so the mark is
    // appended there.
    ASSERT_EQ(file.write(bytes("!")), 0);
    // Closed by hand because `smaller` is destroyed before the fixture's file, whose destructor
    // would otherwise still have this byte to write from it.
    ASSERT_EQ(file.close(false), 0);
    EXPECT_EQ(read_file(path), "dirty bytes!");
}

TEST_F(BufferedFileTest, TurningBufferingOffWritesBackAndWritesGoStraightOut) {
    open("", 64, true);
    ASSERT_EQ(file.write(bytes("one")), 0);
    // The buffer is the same size, so it is the switch to unbuffered that forces the write-back;
    // the position stays at 3 for the next write.
    file.attach(buffer, false);
    EXPECT_EQ(read_file(path), "one");
    ASSERT_EQ(file.write(bytes("two")), 0);
    EXPECT_EQ(read_file(path), "onetwo");
}

TEST_F(BufferedFileTest, TruncationDropsTheWindowSoNothingComesBack) {
    open("keep", 64, true);
    ASSERT_EQ(file.seek(4), 0);
    ASSERT_EQ(file.write(bytes("tail")), 0);
    // The pending "tail" goes to offset 4 first and is then cut off with the rest. Left dirty, it
    // would be written by the close and lengthen the file again.
    ASSERT_EQ(file.truncate(2), 0);
    ASSERT_EQ(file.close(true), 0);
    EXPECT_EQ(read_file(path), "ke");
}

TEST_F(BufferedFileTest, AFailedWriteIsReportedAndTheBytesStayDirty) {
    open("", 64, true);
    ASSERT_EQ(file.write(bytes("abc")), 0);
    disk.fail_writes = true;
    // The failure returns before the window moves, so the retry finds the same three bytes still
    // due at offset 0.
    EXPECT_EQ(file.write_back(), 5);
    EXPECT_EQ(file.last_error(), 5);
    disk.fail_writes = false;
    EXPECT_EQ(file.write_back(), 0);
    EXPECT_EQ(read_file(path), "abc");
}

TEST_F(BufferedFileTest, OpeningAMissingFileGivesTheSystemsCode) {
    BufferedFile other;
    EXPECT_EQ(other.open(dir.file("missing.txt"), 0x42), 2);
    EXPECT_FALSE(other.is_open());
}

// Two separately opened handles on one path stand for two users of the file. The first holds the
// lock twice, so its first release only lowers the count to 1 and the other is still refused.
TEST_F(BufferedFileTest, TheLockNestsAndKeepsOthersOutUntilTheLastRelease) {
    open("x", 64, false);
    BufferedFile other;
    ASSERT_EQ(other.open(path, 0x42), 0);
    FileLock mine, theirs;
    mine.release(file);  // at count 0: nothing
    ASSERT_EQ(mine.take(file), 0);
    EXPECT_EQ(theirs.enter(other), 32);
    EXPECT_EQ(theirs.count(), 0);
    ASSERT_EQ(mine.enter(file), 0);  // a shared write inside LOCK only counts
    EXPECT_EQ(mine.count(), 2);
    mine.release(file);
    EXPECT_EQ(theirs.take(other), 32);
    mine.release(file);
    EXPECT_EQ(mine.count(), 0);
    EXPECT_EQ(theirs.take(other), 0);
    EXPECT_EQ(mine.take(file), 32);
    theirs.release(other);
}

} // namespace
} // namespace nx::text
