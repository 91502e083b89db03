// Writing lines through the ASCII entry, and the file-level operations, on real files.
#include "byte_buffer.h"
#include "counting_file_system.h"
#include "temp_dir.h"
#include "text_table_fixture.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace nx::text {
namespace {

using testing::read_file;
using testing::TempDir;
using testing::TextFile;
using testing::write_file;

// One row of the table below. BytesOnDisk compares the record with line(), which strips trailing
// blanks, so `record` must not end in blanks and must fit in `record_length`.
struct WriteCase {
    const char *name;
    std::string options;
    uint16_t record_length;
    std::string record;
    uint16_t code;       // ADD, APPEND, ADD_LENGTH, APPEND_LENGTH
    uint16_t length;     // for the _LENGTH forms
    std::string on_disk; // after writing the record twice to an empty file
};

// With clip on, the text ends at the last nonblank and a given length has no effect. With clip
// off, the length counts but stops at the record: 900 on a 6-byte record writes 6 bytes. A length
// of 0 is a truncation at the write position, which for an append is the end of the file, so the
// empty file stays empty.
const std::vector<WriteCase> kWriteCases = {
    {"AddWritesTheTextWithoutTrailingSpaces", "", 8, "abc", NX_OP_ADD, 0, "abc\r\nabc\r\n"},
    {"AppendIsTheSame", "", 8, "abc", NX_OP_APPEND, 0, "abc\r\nabc\r\n"},
    {"ARecordOfSpacesWritesOnlyTheEndOfRecord", "", 8, "", NX_OP_ADD, 0, "\r\n\r\n"},
    {"ClipOffWritesTheWholeRecord", "/CLIP=OFF", 6, "abc", NX_OP_ADD, 0, "abc   \r\nabc   \r\n"},
    {"ClipOffWithALength", "/CLIP=OFF", 6, "abc", NX_OP_ADD_LENGTH, 2, "ab\r\nab\r\n"},
    {"ClipOnIgnoresTheLength", "", 6, "abc", NX_OP_APPEND_LENGTH, 2, "abc\r\nabc\r\n"},
    {"ALengthBeyondTheRecordStopsAtTheRecord", "/CLIP=OFF", 6, "abc", NX_OP_ADD_LENGTH, 900,
     "abc   \r\nabc   \r\n"},
    {"LengthZeroTruncatesAtTheEndSoNothingIsWritten", "", 6, "abc", NX_OP_ADD_LENGTH, 0, ""},
    {"LineFeedEndOfRecord", "/ENDOFRECORD=1,10", 8, "x y", NX_OP_ADD, 0, "x y\nx y\n"},
    {"TabsAreWrittenAsTheyAre", "", 8, "a\tb", NX_OP_ADD, 0, "a\tb\r\na\tb\r\n"},
};

struct WriteMode {
    const char *name;
    uint16_t mode;  // deny none (shared, unbuffered) or deny all (quick scan, buffered)
};

class WriteTable : public ::testing::TestWithParam<std::tuple<WriteCase, WriteMode>> {};

// Runs every case in both modes. The file is made first because opening a missing one gives error
// 2.
TEST_P(WriteTable, BytesOnDisk) {
    const auto &[c, m] = GetParam();
    TempDir dir;
    const std::string path = dir.file("out.txt");
    write_file(path, "");
    TextFile t(path, c.record_length, c.options);
    ASSERT_EQ(t.open(m.mode), 0);
    for (int i = 0; i < 2; ++i) {
        t.set_record(c.record);
        // The length goes along with every code: the handler shared by ADD and APPEND never reads
        // its arguments, and only the _LENGTH handler takes it.
        t.call(c.code, kit::ArgWriter().u16(c.length));
        ASSERT_EQ(t.error, 0);
        EXPECT_EQ(t.line(), c.record) << "the record buffer is left as it was";
    }
    // The bytes are compared only after the close, since in quick scan the lines may still be in
    // the window until then.
    ASSERT_EQ(t.close(), 0);
    EXPECT_EQ(read_file(path), c.on_disk);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, WriteTable,
    ::testing::Combine(::testing::ValuesIn(kWriteCases),
                       ::testing::Values(WriteMode{"Shared", 0x42}, WriteMode{"QuickScan", 0x12})),
    [](const auto &info) {
        // Joins both names with an underscore, as in AppendIsTheSame_Shared, because gtest accepts
        // only letters, digits and underscores here and needs each name to be unique.
        return std::string(std::get<0>(info.param).name) + "_" + std::get<1>(info.param).name;
    });

class TextWrite : public ::testing::Test {
protected:
    TempDir dir;
    // Initialized from dir, so it has to stay declared after it.
    std::string path = dir.file("out.txt");
};

TEST_F(TextWrite, BytesAndPointerFollowTheLineJustWritten) {
    write_file(path, "first\r\n");
    TextFile t(path, 8);
    ASSERT_EQ(t.open(), 0);
    t.set_record("abc");
    ASSERT_EQ(t.add(), 0);
    // "first" and its CR LF fill offsets 0 to 6, so the new line starts at offset 7, which is
    // pointer 8, and takes 3 + 2 = 5 bytes.
    EXPECT_EQ(t.bytes(), 5);
    EXPECT_EQ(t.pointer(), 8);
    t.call(NX_OP_APPEND);  // APPEND does not make a current record
    EXPECT_EQ(t.bytes(), 5);
    // Pointer 99 is offset 98, past the end, so read_at clears the current-line flag and gives up.
    // BYTES then answers with the file size, 7 + 5 + 5 = 17.
    t.call(NX_OP_GET_POINTER, kit::ArgWriter().u32(99));
    EXPECT_EQ(t.bytes(), 17) << "after a failed read: the file size";
}

TEST_F(TextWrite, PutOverwritesInPlaceAndNeverShiftsTheFile) {
    write_file(path, "aaaaaa\r\nzz\r\n");
    TextFile t(path, 8);
    ASSERT_EQ(t.open(), 0);
    ASSERT_EQ(t.get(1), 0);
    // The 4 bytes "bb" CR LF replace the first 4 of the 8-byte line at offset 0. The remaining
    // "aa" CR LF now reads as a line of its own.
    t.set_record("bb");
    t.call(NX_OP_PUT);
    ASSERT_EQ(t.error, 0);
    ASSERT_EQ(t.close(), 0);
    EXPECT_EQ(read_file(path), "bb\r\naa\r\nzz\r\n");
}

TEST_F(TextWrite, PutWithoutACurrentLineIsRefused) {
    write_file(path, "a\r\n");
    TextFile t(path, 8);
    ASSERT_EQ(t.open(), 0);
    // The put handler does not check for a current line itself and would write at the stored line
    // offset, so it relies on the statement being refused before it runs.
    t.call(NX_OP_PUT);
    EXPECT_EQ(t.error, 33);
}

TEST_F(TextWrite, PutPointerWritesThereOrAppendsForZero) {
    write_file(path, "1111\r\n2222\r\n");
    TextFile t(path, 8);
    ASSERT_EQ(t.open(), 0);
    t.set_record("xx");
    // Pointer 7 is offset 6, the start of "2222". Four bytes are overwritten and the old CR LF
    // stays behind as an empty line.
    t.call(NX_OP_PUT_POINTER, kit::ArgWriter().u32(7));
    ASSERT_EQ(t.error, 0);
    t.set_record("end");
    t.call(NX_OP_PUT_POINTER, kit::ArgWriter().u32(0));
    ASSERT_EQ(t.error, 0);
    t.set_record("yyy");
    // Five bytes go over "1111" and its CR, which leaves the old LF alone in front of "xx".
    t.call(NX_OP_PUT_POINTER_LENGTH, kit::ArgWriter().u32(1).u16(3));
    ASSERT_EQ(t.error, 0);
    ASSERT_EQ(t.close(), 0);
    EXPECT_EQ(read_file(path), "yyy\r\n\nxx\r\n\r\nend\r\n");
}

TEST_F(TextWrite, PutPointerLengthZeroTruncatesAtThePointer) {
    write_file(path, "keep\r\ndrop\r\n");
    TextFile t(path, 8);
    ASSERT_EQ(t.open(), 0);
    // Offset 6 is the first byte of "drop". With a length of 0 no record text is written: the file
    // is cut there, and the ADD below continues from the new end.
    t.call(NX_OP_PUT_POINTER_LENGTH, kit::ArgWriter().u32(7).u16(0));
    ASSERT_EQ(t.error, 0);
    EXPECT_EQ(t.bytes(), 6) << "the cached size follows the truncation";
    t.set_record("new");
    ASSERT_EQ(t.add(), 0);
    ASSERT_EQ(t.close(), 0);
    EXPECT_EQ(read_file(path), "keep\r\nnew\r\n");
}

TEST_F(TextWrite, AddOnAReadOnlyTableIsRefusedAndWritesNothing) {
    write_file(path, "x\r\n");
    TextFile t(path, 8);
    // The access bits of 0x40 are zero, which sets the read-only flag. Writes then return 5 before
    // they take the lock or move the file position.
    ASSERT_EQ(t.open(0x40), 0);
    t.set_record("no");
    EXPECT_EQ(t.add(), 5);
    t.call(NX_OP_ADD_LENGTH, kit::ArgWriter().u16(2));
    EXPECT_EQ(t.error, 5);
    ASSERT_EQ(t.close(), 0);
    EXPECT_EQ(read_file(path), "x\r\n");
}

// Makes a file read-only for everyone while it lives: by its permissions, and for the superuser
// (whom permissions do not stop) by the immutable attribute where the file system has it.
class ReadOnlyFile {
public:
    // The file must already exist. If the attribute cannot be set, ok() stays false and the test
    // has to skip, since the superuser could still write.
    explicit ReadOnlyFile(const std::string &path) : path_(path) {
        std::filesystem::permissions(path, std::filesystem::perms::owner_read);
        if (geteuid() != 0) {
            ok_ = true;
            return;
        }
        // Stays open until the destructor, which clears the attribute through the same handle.
        fd_ = ::open(path.c_str(), O_RDONLY);
        int flags = 0;
        // The present flags are read first and the immutable bit is added to them, so the file's
        // other attributes are kept.
        ok_ = fd_ >= 0 && ioctl(fd_, FS_IOC_GETFLAGS, &flags) == 0 &&
              (flags |= FS_IMMUTABLE_FL, ioctl(fd_, FS_IOC_SETFLAGS, &flags) == 0);
    }
    // The attribute is cleared before the permissions are restored, because an immutable file
    // refuses a change of mode and could not be deleted with its directory either.
    ~ReadOnlyFile() {
        if (fd_ >= 0) {
            int flags = 0;
            if (ioctl(fd_, FS_IOC_GETFLAGS, &flags) == 0) {
                flags &= ~FS_IMMUTABLE_FL;
                ioctl(fd_, FS_IOC_SETFLAGS, &flags);
            }
            ::close(fd_);
        }
        std::filesystem::permissions(path_, std::filesystem::perms::owner_all);
    }
    bool ok() const { return ok_; }

private:
    std::string path_;
    int fd_ = -1;
    bool ok_ = false;
};

TEST_F(TextWrite, AReadOnlyFileCannotBeOpenedForWriting) {
    write_file(path, "x\r\n");
    ReadOnlyFile read_only(path);
    if (!read_only.ok())
        GTEST_SKIP() << "cannot make a file read-only for this user here";
    TextFile t(path, 8);
    EXPECT_EQ(t.open(0x42), 5);
    EXPECT_FALSE(t.has_object());
    // The failed open left no object, so the same table can be opened again, this time for reading
    // only.
    ASSERT_EQ(t.open(0x40), 0);
    ASSERT_EQ(t.get(1), 0);
    EXPECT_EQ(t.line(), "x");
}

TEST_F(TextWrite, FlushIsSkippedAndCloseWritesTheBufferedLines) {
    write_file(path, "");
    TextFile t(path, 8);
    ASSERT_EQ(t.open(0x12), 0);  // deny all: quick scan, writes collect in the window
    t.set_record("one");
    ASSERT_EQ(t.add(), 0);
    t.set_record("two");
    ASSERT_EQ(t.add(), 0);
    t.call(NX_OP_FLUSH);
    EXPECT_EQ(t.error, 0);
    EXPECT_EQ(read_file(path), "") << "still in the window";
    ASSERT_EQ(t.close(), 0);
    EXPECT_FALSE(t.has_object());
    EXPECT_EQ(read_file(path), "one\r\ntwo\r\n");
}

TEST_F(TextWrite, ReadsSeeBufferedLines) {
    write_file(path, "old\r\n");
    TextFile t(path, 8);
    ASSERT_EQ(t.open(0x12), 0);
    t.set_record("new");
    ASSERT_EQ(t.add(), 0);
    // "old" and its CR LF take 5 bytes, so the new line is at pointer 6. The read gets past the
    // end-of-file check because the write raised the cached size from 5 to 10.
    ASSERT_EQ(t.get(6), 0);
    EXPECT_EQ(t.line(), "new");
}

TEST_F(TextWrite, ABufferTooSmallForTheLineNeverOverrunsIt) {
    write_file(path, "");
    TextFile t(path, 2000, "/FILEBUFFERS=1/CLIP=OFF");
    ASSERT_EQ(t.open(0x12), 0);
    const std::string line(2000, 'q');
    t.set_record(line);
    ASSERT_EQ(t.add(), 0);
    // The setting changes while the table is open and one 2002-byte line has already been added.
    // The final comparison shows that this line is kept and the second follows it.
    t.send("FILEBUFFERS=0");
    ASSERT_EQ(t.add(), 0);
    ASSERT_EQ(t.close(), 0);
    EXPECT_EQ(read_file(path), line + "\r\n" + line + "\r\n");
}

TEST_F(TextWrite, AFailingDiskGivesFiveOnWritesAndCloseStillSucceeds) {
    write_file(path, "x\r\n");
    // Declared ahead of the tables so that it outlives them: their destructors may still close
    // files through it.
    testing::CountingFileSystem disk;
    os::ScopedFileSystem scoped(disk);
    {
        // The inner block ends this shared open before the deny-all open below, which could not
        // succeed beside it.
        TextFile t(path, 8);
        ASSERT_EQ(t.open(0x42), 0);  // unbuffered: the write itself fails
        disk.fail_writes = true;
        t.set_record("lost");
        EXPECT_EQ(t.add(), 5);
        EXPECT_EQ(t.line(), "lost");
        t.call(NX_OP_PUT_POINTER_LENGTH, kit::ArgWriter().u32(1).u16(0));
        EXPECT_EQ(t.error, 5) << "a failed truncation";
        disk.fail_writes = false;
    }
    TextFile t(path, 8);
    ASSERT_EQ(t.open(0x12), 0);  // buffered: the write-back at close fails
    t.set_record("late");
    ASSERT_EQ(t.add(), 0);
    disk.fail_writes = true;
    // close_file does not pass on the result of closing the file, so the statement posts no error
    // although "late" never reaches the disk.
    EXPECT_EQ(t.close(), 0);
    EXPECT_FALSE(t.has_object());
    disk.fail_writes = false;
    EXPECT_EQ(read_file(path), "x\r\n");
}

TEST_F(TextWrite, OemTablesWriteAConvertedCopy) {
    write_file(path, "");
    TextFile t(path, 8, "", NX_ATTR_CREATE | NX_ATTR_OEM);
    ASSERT_EQ(t.open(), 0);
    t.set_record("caf\xE9");
    ASSERT_EQ(t.add(), 0);
    EXPECT_EQ(t.line(), "caf\xE9") << "the record buffer keeps the ANSI text";
    ASSERT_EQ(t.close(), 0);
    // The same letter is E9 in the ANSI set and 82 in the OEM set. The conversion works on a
    // separate buffer, which is why the record above still holds E9.
    EXPECT_EQ(read_file(path), "caf\x82\r\n");
}

TEST_F(TextWrite, EmptyTruncatesAndNeedsExclusiveAccess) {
    write_file(path, "a\r\nb\r\n");
    TextFile shared(path, 8);
    ASSERT_EQ(shared.open(0x42), 0);
    shared.call(NX_OP_EMPTY);
    EXPECT_EQ(shared.error, 63);
    // The shared handle has to go before the same file can be opened with deny all.
    ASSERT_EQ(shared.close(), 0);
    TextFile t(path, 8);
    ASSERT_EQ(t.open(0x12), 0);
    t.call(NX_OP_EMPTY);
    ASSERT_EQ(t.error, 0);
    EXPECT_EQ(t.bytes(), 0);
    ASSERT_EQ(t.close(), 0);
    EXPECT_EQ(read_file(path), "");
}

TEST_F(TextWrite, CreateReplacesRemoveDeletesAndBothDiscardTheObject) {
    write_file(path, "old content\r\n");
    TextFile t(path, 8);
    // CREATE works on a closed table: it opens the file with truncation and closes it at once, so
    // no object remains.
    t.call(NX_OP_CREATE);
    ASSERT_EQ(t.error, 0);
    EXPECT_FALSE(t.has_object());
    EXPECT_EQ(read_file(path), "");
    t.call(NX_OP_REMOVE);
    EXPECT_EQ(t.error, 0);
    EXPECT_FALSE(std::filesystem::exists(path));
    t.call(NX_OP_REMOVE);
    EXPECT_EQ(t.error, 2);
    EXPECT_FALSE(t.has_object());
    ASSERT_EQ(t.open(), 2);
    EXPECT_FALSE(t.has_object());
}

TEST_F(TextWrite, CreateNeedsTheCreateAttribute) {
    TextFile t(path, 8, "", 0);
    // The attribute is tested before the name is resolved or a file opened, so a refusal leaves
    // nothing on disk.
    t.call(NX_OP_CREATE);
    EXPECT_EQ(t.error, 54);
    EXPECT_FALSE(std::filesystem::exists(path));
}

TEST_F(TextWrite, RemoveOfAnOpenTableIsRefused) {
    write_file(path, "x\r\n");
    TextFile t(path, 8);
    ASSERT_EQ(t.open(), 0);
    t.call(NX_OP_REMOVE);
    EXPECT_EQ(t.error, 52);
    EXPECT_TRUE(t.has_object());
    EXPECT_TRUE(std::filesystem::exists(path));
}

TEST_F(TextWrite, CopyAndRenameMoveTheBytes) {
    write_file(path, "data\r\n");
    TextFile t(path, 8);
    const std::string copy = dir.file("copy.txt"), moved = dir.file("moved.txt");
    t.call(NX_OP_COPY, {}, copy);
    ASSERT_EQ(t.error, 0);
    EXPECT_EQ(read_file(copy), "data\r\n");
    TextFile c(copy, 8);
    c.call(NX_OP_RENAME, {}, moved);
    ASSERT_EQ(c.error, 0);
    EXPECT_FALSE(std::filesystem::exists(copy));
    EXPECT_EQ(read_file(moved), "data\r\n");
    // The earlier copy has been renamed away by now, so error 2 is about the missing source and
    // not the target.
    TextFile missing(dir.file("none.txt"), 8);
    missing.call(NX_OP_COPY, {}, copy);
    EXPECT_EQ(missing.error, 2);
}

TEST_F(TextWrite, NameAfterOpenIsTheFullPath) {
    write_file(path, "");
    const auto old = std::filesystem::current_path();
    std::filesystem::current_path(dir.path());
    TextFile t("out.txt", 8);
    ASSERT_EQ(t.open(), 0);
    t.call(NX_OP_NAME);
    // The full path was stored at open and the answer is already in t.text, so going back does not
    // change it.
    std::filesystem::current_path(old);
    EXPECT_EQ(t.text, std::filesystem::canonical(path).string());
}

TEST_F(TextWrite, AnAllocationFailureAtOpenFailsWithEightAndLeavesNothingOpen) {
    write_file(path, "x\r\n");
    TextFile t(path, 8);
    // Set after the table is constructed, so that the failure falls within the open.
    fail_next_allocations(1);
    EXPECT_EQ(t.open(0x42), 8);
    EXPECT_FALSE(t.has_object());
    TextFile exclusive(path, 8);
    EXPECT_EQ(exclusive.open(0x12), 0) << "no handle of the failed open is left";
    // Clears the setting so that no pending failure carries over into a later test.
    fail_next_allocations(0);
}

TEST_F(TextWrite, ADeclarationWithKeysIsRefused) {
    write_file(path, "");
    TextFile t(path, 8);
    KeyDescriptor key{};
    KeyDescriptor *keys[] = {&key};
    t.descriptor().key_count = 1;
    t.descriptor().keys = keys;
    EXPECT_EQ(t.open(), 47);
    EXPECT_FALSE(t.has_object());
    // `key` and `keys` are destroyed before `t`, so the descriptor must not go on pointing to
    // them.
    t.descriptor().key_count = 0;
    t.descriptor().keys = nullptr;
}

TEST_F(TextWrite, KeyNumberIsZeroAndOtherCodesAreNotSupported) {
    write_file(path, "");
    TextFile t(path, 8);
    ASSERT_EQ(t.open(), 0);
    // A result of 0 could also come with a failure, hence the separate check of the error. Neither
    // this code nor RECORDS has an entry in kTextHandlers, yet only RECORDS is unsupported.
    EXPECT_EQ(t.call(NX_OP_KEY_NUMBER), 0);
    EXPECT_EQ(t.error, 0);
    t.call(NX_OP_RECORDS);
    EXPECT_EQ(t.error, 80);
}

} // namespace
} // namespace nx::text
