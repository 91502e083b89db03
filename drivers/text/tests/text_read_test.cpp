// Reading text files line by line through the ASCII entry, on real files.
#include "counting_file_system.h"
#include "temp_dir.h"
#include "text_table_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <random>

namespace nx::text {
namespace {

using testing::TempDir;
using testing::TextFile;
using testing::write_file;

// Writes files with known bytes and reads them back through TextFile, checking text, byte count,
// pointer, end of file and error code. The ReadCase rows run in two open modes, so buffered and
// unbuffered reading must give the same lines. The TextRead tests then cover positioning, files
// that change while open, offsets past 32 bits and the number of disk reads. Reading in sequence
// needs an open, then a positioning call such as set_file, then next until it answers 33; get
// works straight after the open.
struct ReadCase {
    const char *name;
    std::string input;
    std::string options;  // the declaration's driver option string
    uint16_t record_length;
    std::vector<std::string> records;  // as stored, trailing blanks left off
    // What each line takes up in the file, its end of record and any skipped rest included:
    // "abcdefg\r\n" counts 9 although only 4 bytes are stored.
    std::vector<int32_t> line_bytes;
};

// The explicit length keeps NUL bytes inside the text, where a plain literal would stop at the
// first one.
std::string s(const char *text, size_t n) { return std::string(text, n); }

// A positive TAB moves to the next multiple: with 4, "AB" fills columns 0 and 1, C lands on 4 and
// D on 8. TAB=-2 puts in two spaces wherever the tab stands, 0 drops it and -100 stores it. Ctrl-Z
// within a line ends that line and counts as one of its bytes, so "ab" takes 3; as the first byte
// of a line it ends the file, and the "cd" after it is not read.
const std::vector<ReadCase> kReadCases = {
    {"OneLine", "abc\r\n", "", 8, {"abc"}, {5}},
    {"EmptyLineIsBlankAndTakesTheEndOfRecord", "\r\nx\r\n", "", 8, {"", "x"}, {2, 3}},
    {"ExactlyTheRecordLength", "abcd\r\nef\r\n", "", 4, {"abcd", "ef"}, {6, 4}},
    {"LongerLineSkippedToItsEnd", "abcdefg\r\nhi\r\n", "", 4, {"abcd", "hi"}, {9, 4}},
    {"LineFeedsWithTheDefaultAreOneOverlongLine", "ab\ncd\nef\n", "", 4, {"ab\nc"}, {9}},
    {"LineFeedsWithEndOfRecord1_10", "ab\ncd\nef\n", "/ENDOFRECORD=1,10", 4, {"ab", "cd", "ef"}, {3, 3, 3}},
    {"LongEndOfRecord", "ab##\ncd##\n", "/ENDOFRECORD=3,35,35,10", 8, {"ab", "cd"}, {5, 5}},
    {"EndOfRecordRightAfterTheRecordEnd", "abcd#\nx#\n", "/ENDOFRECORD=2,35,10", 4, {"abcd", "x"}, {6, 3}},
    {"CtrlZInsideEndsTheLineAndIsCounted", "ab\x1A" "cd\r\nef\r\n", "", 8, {"ab", "cd", "ef"}, {3, 4, 4}},
    {"CtrlZAtTheStartEndsTheFile", "ab\r\n\x1A" "cd\r\n", "", 8, {"ab"}, {4}},
    {"TabExpandsToEight", "A\tB\r\n", "", 16, {"A       B"}, {5}},
    {"TabDropped", "A\tB\r\n", "/TAB=0", 16, {"AB"}, {5}},
    {"TabKept", "A\tB\r\n", "/TAB=-100", 16, {"A\tB"}, {5}},
    {"TabAsTwoSpaces", "A\tB\r\n", "/TAB=-2", 16, {"A  B"}, {5}},
    {"TabToMultiplesOfFour", "AB\tC\tD\r\n", "/TAB=4", 16, {"AB  C   D"}, {8}},
    {"TabSpacesStopAtTheRecordEnd", "AB\tCD\r\nx\r\n", "", 4, {"AB", "x"}, {7, 3}},
    {"EmptyFile", "", "", 8, {}, {}},
    {"NoEndOfRecordAtAll", "abc", "", 8, {"abc"}, {3}},
    {"NoEndOfRecordAndLongerThanTheRecord", "abcdefgh", "", 4, {"abcd"}, {8}},
    {"LoneCarriageReturnIsAnOrdinaryByte", "a\rb\r\nc\r\n", "", 8, {"a\rb", "c"}, {5, 3}},
    {"LoneLineFeedIsAnOrdinaryByte", "a\nb\r\n", "", 8, {"a\nb"}, {5}},
    {"NulBytesAreStored", s("a\0b\r\n", 5), "", 8, {s("a\0b", 3)}, {5}},
    {"LastLineWithoutEndOfRecord", "ab\r\ncd", "", 8, {"ab", "cd"}, {4, 2}},
};

struct ModeCase {
    const char *name;
    uint16_t mode;  // deny none: quick scan off; deny write: quick scan on
};

class ReadTable : public ::testing::TestWithParam<std::tuple<ReadCase, ModeCase>> {};

TEST_P(ReadTable, RecordsAndLineBytes) {
    const auto &[c, m] = GetParam();
    TempDir dir;
    const std::string path = dir.file("in.txt");
    write_file(path, c.input);
    TextFile t(path, c.record_length, c.options);
    ASSERT_EQ(t.open(m.mode), 0);
    ASSERT_EQ(t.set_file(), 0);
    std::vector<std::string> records;
    std::vector<int32_t> bytes;
    // Reads at most one record more than expected, so a reader that never reports the end still
    // stops and shows up as a mismatch.
    while (records.size() <= c.records.size() && t.next() == 0) {
        records.push_back(t.line());
        bytes.push_back(t.bytes());
    }
    EXPECT_EQ(t.error, 33) << "NEXT after the last line";
    EXPECT_EQ(records, c.records);
    EXPECT_EQ(bytes, c.line_bytes);
    EXPECT_EQ(t.eof(), 1);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ReadTable,
    ::testing::Combine(::testing::ValuesIn(kReadCases),
                       ::testing::Values(ModeCase{"Shared", 0x42}, ModeCase{"QuickScan", 0x22})),
    [](const auto &info) {
        // Joins the two names into one test name, for example OneLine_QuickScan.
        return std::string(std::get<0>(info.param).name) + "_" + std::get<1>(info.param).name;
    });

class TextRead : public ::testing::Test {
protected:
    TempDir dir;
    std::string path = dir.file("in.txt");
};

TEST_F(TextRead, PointersPositionsAndBytes) {
    write_file(path, "x\r\nabc\r\nlast\r\n");
    TextFile t(path, 8);
    ASSERT_EQ(t.open(), 0);
    // The three lines take 3 + 5 + 6 = 14 bytes.
    EXPECT_EQ(t.bytes(), 14) << "no current record: the file size";
    // Pointers count bytes from 1: "x\r\n" fills 1 to 3, so "abc" starts at 4.
    ASSERT_EQ(t.get(4), 0);
    EXPECT_EQ(t.line(), "abc");
    EXPECT_EQ(t.bytes(), 5);
    EXPECT_EQ(t.pointer(), 4);
    const std::string pos = t.position();
    // The position is the pointer in four bytes, low byte first; the length is given because three
    // of them are NUL.
    EXPECT_EQ(pos, std::string("\x04\0\0\0", 4));

    t.call(NX_OP_GET_POINTER_LENGTH, kit::ArgWriter().u32(1).u16(0));
    EXPECT_EQ(t.error, 0);
    EXPECT_EQ(t.line(), "x");
    t.call(NX_OP_REGET, {}, pos);
    EXPECT_EQ(t.error, 0);
    EXPECT_EQ(t.line(), "abc");

    // RESET only sets the place: the next NEXT returns the line at that position, not the one
    // after it. The pointer form below behaves alike.
    t.call(NX_OP_RESET_FILE, {}, pos);
    ASSERT_EQ(t.next(), 0);
    EXPECT_EQ(t.line(), "abc");
    ASSERT_EQ(t.next(), 0);
    EXPECT_EQ(t.line(), "last");

    t.call(NX_OP_SET_FILE_POINTER, kit::ArgWriter().u32(4));
    ASSERT_EQ(t.next(), 0);
    EXPECT_EQ(t.line(), "abc");
}

TEST_F(TextRead, PointerZeroAndPointersBeyondTheEnd) {
    write_file(path, "abc\r\n");
    TextFile t(path, 8);
    ASSERT_EQ(t.open(), 0);
    ASSERT_EQ(t.get(1), 0);
    EXPECT_EQ(t.get(0), 0) << "pointer 0 succeeds";
    EXPECT_EQ(t.pointer(), 0) << "and leaves no current line";
    EXPECT_EQ(t.position(), std::string(4, '\0'));
    // The file has 5 bytes, so 6 is the first pointer past its end, and the largest 32-bit value
    // must fail the same way instead of wrapping round.
    EXPECT_EQ(t.get(6), 33);
    EXPECT_EQ(t.get(0xFFFFFFFF), 33);
    t.call(NX_OP_SET_FILE_POINTER, kit::ArgWriter().u32(100));
    EXPECT_EQ(t.next(), 33);
    EXPECT_EQ(t.next(), 33) << "a failed NEXT stays where it was";
    EXPECT_EQ(t.eof(), 1);
    t.call(NX_OP_SET_FILE_POINTER, kit::ArgWriter().u32(0));
    EXPECT_EQ(t.eof(), 0) << "pointer 0 positions at the first line";
    ASSERT_EQ(t.next(), 0);
    EXPECT_EQ(t.line(), "abc");
}

TEST_F(TextRead, AShortPositionTextReadsAsIfTheMissingBytesWereZero) {
    write_file(path, "x\r\nabc\r\n");
    TextFile t(path, 8);
    ASSERT_EQ(t.open(), 0);
    // One byte of 4, filled up with zeros, is pointer 4, the start of "abc".
    t.call(NX_OP_REGET, {}, "\x04");
    EXPECT_EQ(t.error, 0);
    EXPECT_EQ(t.line(), "abc");
    t.call(NX_OP_RESET_FILE, {}, "", true);  // empty: pointer 0, which starts at the top
    EXPECT_EQ(t.error, 0);
    ASSERT_EQ(t.next(), 0);
    EXPECT_EQ(t.line(), "x");
    t.call(NX_OP_REGET, {}, "", true);
    EXPECT_EQ(t.error, 0);
    EXPECT_EQ(t.pointer(), 0);
}

TEST_F(TextRead, NextBeforeAnyPositioningIsRefused) {
    write_file(path, "abc\r\n");
    TextFile t(path, 8);
    ASSERT_EQ(t.open(), 0);
    // Opening alone does not position the table at the first line; set_file or another positioning
    // call has to come first.
    EXPECT_EQ(t.next(), 33);
    EXPECT_EQ(t.eof(), 1);
}

TEST_F(TextRead, AFileThatGrowsOrShrinksWhileSharedIsReadAsItIsNow) {
    write_file(path, "one\r\n");
    TextFile reader(path, 8), writer(path, 8);
    ASSERT_EQ(reader.share(0x40), 0);
    ASSERT_EQ(writer.share(0x42), 0);
    ASSERT_EQ(reader.set_file(), 0);
    ASSERT_EQ(reader.next(), 0);
    EXPECT_EQ(reader.eof(), 1);
    writer.set_record("two");
    ASSERT_EQ(writer.add(), 0);
    // The end is judged by the file's present size, so the other table's append turns eof back to
    // 0.
    EXPECT_EQ(reader.eof(), 0);
    ASSERT_EQ(reader.next(), 0);
    EXPECT_EQ(reader.line(), "two");
    std::filesystem::resize_file(path, 2);  // someone cuts the file
    // Pointer 6 was the start of "two"; with 2 bytes left it lies past the end, while pointer 1
    // still gives the remaining "on" without an end of record.
    ASSERT_EQ(reader.get(6), 33);
    ASSERT_EQ(reader.get(1), 0);
    EXPECT_EQ(reader.line(), "on");
    EXPECT_EQ(reader.bytes(), 2);
}

TEST_F(TextRead, CtrlZAtTheNextLineMakesEofTrue) {
    write_file(path, "ab\r\n\x1A");
    TextFile t(path, 8);
    ASSERT_EQ(t.open(), 0);
    ASSERT_EQ(t.set_file(), 0);
    EXPECT_EQ(t.eof(), 0);
    ASSERT_EQ(t.next(), 0);
    // One byte is left, but it is a Ctrl-Z at the start of a line, so eof must look at the byte
    // and not only at the size.
    EXPECT_EQ(t.eof(), 1);
}

TEST_F(TextRead, AGigabyteLineIsSkippedWhole) {
    {
        // The block closes the stream, so all the bytes are in the file before the driver opens
        // it.
        std::ofstream out(path, std::ios::binary);
        out.seekp((1 << 30) - 1);  // a sparse gigabyte of zero bytes
        out.put('z');
        out << "\r\nnext\r\n";
    }
    // 128 blocks of 512 bytes make a 65536-byte window, so the line's end is found only after
    // thousands of refills.
    TextFile t(path, 16, "/FILEBUFFERS=128");
    ASSERT_EQ(t.open(0x22), 0);
    ASSERT_EQ(t.set_file(), 0);
    ASSERT_EQ(t.next(), 0);
    EXPECT_EQ(t.record(), std::string(16, '\0'));
    // The 'z' is byte 2^30 and CR LF adds 2, so the next line starts one byte later, at 2^30 + 3.
    EXPECT_EQ(t.bytes(), (1 << 30) + 2);
    ASSERT_EQ(t.next(), 0);
    EXPECT_EQ(t.line(), "next");
    EXPECT_EQ(t.pointer(), (1 << 30) + 3);
}

TEST_F(TextRead, LinesBeyondFourGigabytesAreStillReachedInOrder) {
    const uint64_t hole = (uint64_t(1) << 32) + 10;  // sparse: no disk space used
    {
        std::ofstream out(path, std::ios::binary);
        out.seekp(std::streamoff(hole - 1));
        out.put('z');
        out << "\r\nlast\r\n";
    }
    TextFile t(path, 16, "/FILEBUFFERS=1024");
    ASSERT_EQ(t.open(0x22), 0);
    ASSERT_EQ(t.set_file(), 0);
    ASSERT_EQ(t.next(), 0);
    EXPECT_EQ(t.bytes(), INT32_MAX) << "the byte count is capped at what 32 bits hold";
    ASSERT_EQ(t.next(), 0);
    EXPECT_EQ(t.line(), "last");
    // The line really starts at byte 2^32 + 13, which 32 bits cannot hold, so the pointer is
    // reported as the largest value. NEXT still finds the line, so it does not work from the
    // reported pointer.
    EXPECT_EQ(uint32_t(t.pointer()), 0xFFFFFFFFu);
    EXPECT_EQ(t.next(), 33);
    EXPECT_EQ(t.eof(), 1);
}

TEST_F(TextRead, BinaryBytesAreReadToTheEndWithoutFault) {
    // The fixed seed gives the same 20000 bytes on each run, so a failure can be repeated.
    std::mt19937 rng(7);
    std::string bytes(20000, '\0');
    for (char &c : bytes)
        c = char(rng() % 256);
    write_file(path, bytes);
    for (uint16_t mode : {0x42, 0x22}) {
        TextFile t(path, 64, "/TAB=8");
        ASSERT_EQ(t.open(mode), 0);
        ASSERT_EQ(t.set_file(), 0);
        int64_t total = 0;
        int lines = 0;
        while (t.next() == 0 && lines < 100000) {
            // A line that took no bytes would leave the reader in place for ever.
            ASSERT_GT(t.bytes(), 0);
            total += t.bytes();
            ++lines;
        }
        EXPECT_EQ(t.error, 33);
        // The sum may fall short of the file size, since a Ctrl-Z at the start of a line ends the
        // reading early.
        EXPECT_LE(total, int64_t(bytes.size()));
        EXPECT_GT(lines, 0);
    }
}

TEST_F(TextRead, ABufferTooSmallForARecordFailsTheReadClearly) {
    write_file(path, std::string(600, 'a') + "\r\n");
    // One block is 512 bytes, less than the 600 of a record, so reads answer 8 until three blocks,
    // 1536 bytes, are set below.
    TextFile t(path, 600, "/FILEBUFFERS=1");
    ASSERT_EQ(t.open(0x22), 0);
    EXPECT_EQ(t.send("FILEBUFFERS"), "512");
    ASSERT_EQ(t.set_file(), 0);
    EXPECT_EQ(t.next(), 8);
    t.send("FILEBUFFERS=0");
    EXPECT_EQ(t.get(1), 8);
    t.send("FILEBUFFERS=3");
    ASSERT_EQ(t.get(1), 0);
    EXPECT_EQ(t.line(), std::string(600, 'a'));
}

TEST_F(TextRead, QuickScanReadsTheDiskOnceABufferFullAndWithoutItOnceALine) {
    std::string content;
    for (int i = 0; content.size() < 100000; ++i)
        content += "line " + std::to_string(i) + " of a text file read through the window\r\n";
    write_file(path, content);
    const size_t lines = size_t(std::count(content.begin(), content.end(), '\n'));
    // Dividing by 900 leaves some slack: about 113 reads are allowed where perfectly filled
    // 1024-byte windows would need 98. The unbuffered limit is some 2000, one for each line.
    struct Case {
        uint16_t mode;
        size_t most_reads;
    } cases[] = {
        {0x22, content.size() / 900 + 2},  // 1024-byte window: about one read per window
        {0x42, lines + 2},                 // unbuffered: one read per line
    };
    for (const Case &c : cases) {
        testing::CountingFileSystem disk;
        // Declared between the counter and the table: the table opens through the counter, and is
        // destroyed before the real file system comes back.
        os::ScopedFileSystem scoped(disk);
        TextFile t(path, 512);
        ASSERT_EQ(t.open(c.mode), 0);
        ASSERT_EQ(t.set_file(), 0);
        size_t read = 0;
        while (t.next() == 0)
            ++read;
        EXPECT_EQ(read, lines);
        EXPECT_LE(size_t(disk.reads), c.most_reads) << "mode " << c.mode;
        // The lower bound shows that the reads do pass through the counter; a count of 0 would
        // satisfy the upper one.
        EXPECT_GE(size_t(disk.reads), content.size() / 1024) << "mode " << c.mode;
    }
}

TEST_F(TextRead, OemTablesAreReadInTheAnsiSet) {
    write_file(path, "caf\x82\r\n");  // e acute in code page 850
    TextFile t(path, 8, "", NX_ATTR_CREATE | NX_ATTR_OEM);
    ASSERT_EQ(t.open(), 0);
    ASSERT_EQ(t.get(1), 0);
    // 0x82 has to arrive as 0xE9, the same letter in the ANSI set; the plain letters before it are
    // alike in both sets.
    EXPECT_EQ(t.line(), "caf\xE9");
}

} // namespace
} // namespace nx::text
