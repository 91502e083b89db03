// SEND commands and option strings of the text driver, the file lock, and two processes that
// append to one shared file.
#include "temp_dir.h"
#include "text_table_fixture.h"

#include <gtest/gtest.h>

#include <sstream>
#include <sys/wait.h>
#include <unistd.h>

namespace nx::text {
namespace {

using testing::read_file;
using testing::TempDir;
using testing::TextFile;
using testing::write_file;

// Drives the text driver through TextFile on real files and checks its settings, its file lock and
// its appends to a shared file. A setting's effect is seen from outside: in the reply to a second
// query, in the next line read or in the bytes on disk. Each fixture test starts with a fresh
// directory holding one line with a tab in it, which several tests overwrite. The last test forks
// two writers and then reads their common file back.
class TextOptions : public ::testing::Test {
protected:
    void SetUp() override { write_file(path, "A\tB\r\n"); }
    // Must stay above path, whose initializer uses it; members are initialized in the order of
    // declaration.
    TempDir dir;
    std::string path = dir.file("in.txt");
};

struct SendCase {
    const char *command;
    std::string reply;     // the value before the change
    const char *query;     // asked afterwards
    std::string now;       // its reply
};

TEST_F(TextOptions, QueriesAndChangesReplyTheValueBefore) {
    // FILEBUFFERS counts blocks of 512 bytes, so 4 gives 2048, and 100000 is held at 524288. The
    // first number of ENDOFRECORD is how many byte values follow: 1,10 is a single line feed. A
    // count of 0, a count of 3 with two values, and a value of 300 all leave CR LF in place. A
    // word that is not a number sets TAB to 0, whereas an unknown word leaves QUICKSCAN and CLIP
    // as they were.
    const SendCase cases[] = {
        {"QUICKSCAN=on", "OFF", "QUICKSCAN", "ON"},
        {"  quickscan = on ", "OFF", "QUICKSCAN", "ON"},
        {"QUICKSCAN", "OFF", "QUICKSCAN", "OFF"},
        {"QUICKSCAN=maybe", "OFF", "QUICKSCAN", "OFF"},
        {"FILEBUFFERS=4", "512", "FILEBUFFERS", "2048"},
        {"FILEBUFFERS=100000", "512", "FILEBUFFERS", "524288"},
        {"TAB=-100", "8", "TAB", "-100"},
        {"TAB=x", "8", "TAB", "0"},
        {"CLIP=OFF", "ON", "CLIP", "OFF"},
        {"CLIP=perhaps", "ON", "CLIP", "ON"},
        {"ENDOFRECORD", "\r\n", "ENDOFRECORD", "\r\n"},
        {"ENDOFRECORD=1,10", "\r\n", "ENDOFRECORD", "\n"},
        {"ENDOFRECORD=3,1,2,3", "\r\n", "ENDOFRECORD", "\x01\x02\x03"},
        {"ENDOFRECORD=0", "\r\n", "ENDOFRECORD", "\r\n"},
        {"ENDOFRECORD=3,13,10", "\r\n", "ENDOFRECORD", "\r\n"},
        {"ENDOFRECORD=1,300", "\r\n", "ENDOFRECORD", "\r\n"},
        {"VALIDATEFILE", "", "TAB", "8"},
        {"SOMETHING=1", "", "TAB", "8"},
    };
    for (const SendCase &c : cases) {
        SCOPED_TRACE(c.command);
        // A new table per case keeps one command's setting out of the next case.
        TextFile t(path, 16);
        ASSERT_EQ(t.open(0x42), 0);
        EXPECT_EQ(t.send(c.command), c.reply);
        // Refused values and unknown commands also leave the error at 0; only the reply and the
        // later query show what happened.
        EXPECT_EQ(t.error, 0);
        EXPECT_EQ(t.send(c.query), c.now);
    }
}

TEST_F(TextOptions, SettingsChangeHowLinesAreRead) {
    TextFile t(path, 16);
    ASSERT_EQ(t.open(), 0);
    t.send("TAB=-100");
    ASSERT_EQ(t.get(1), 0);
    EXPECT_EQ(t.line(), "A\tB");
    t.send("TAB=0");
    // The same pointer is read again, so the new setting must act on the next read without a
    // reopen.
    ASSERT_EQ(t.get(1), 0);
    EXPECT_EQ(t.line(), "AB");
    t.send("ENDOFRECORD=1,9");  // the tab ends the line now
    ASSERT_EQ(t.get(1), 0);
    EXPECT_EQ(t.line(), "A");
    // The letter and the tab that ended the line make 2 bytes.
    EXPECT_EQ(t.bytes(), 2);
}

TEST_F(TextOptions, QuickScanCanBeSwitchedAroundAnImport) {
    write_file(path, "1\r\n2\r\n3\r\n");
    TextFile t(path, 8);
    ASSERT_EQ(t.open(0x42), 0);
    ASSERT_EQ(t.set_file(), 0);
    // One line is read before the switch, one with quick scan on and one after it is off again;
    // the place in the file must survive both changes.
    ASSERT_EQ(t.next(), 0);
    EXPECT_EQ(t.send("QUICKSCAN=ON"), "OFF");
    ASSERT_EQ(t.next(), 0);
    EXPECT_EQ(t.line(), "2");
    EXPECT_EQ(t.send("QUICKSCAN=OFF"), "ON");
    ASSERT_EQ(t.next(), 0);
    EXPECT_EQ(t.line(), "3");
}

TEST_F(TextOptions, TheDeclarationsOptionsApplyAtEveryOpenAndCloseForgetsSends) {
    TextFile t(path, 16, "/TAB=4/CLIP=OFF/QUICKSCAN=ON");
    ASSERT_EQ(t.open(0x42), 0);
    EXPECT_EQ(t.send("TAB"), "4");
    EXPECT_EQ(t.send("CLIP"), "OFF");
    EXPECT_EQ(t.send("QUICKSCAN"), "ON");
    EXPECT_EQ(t.send("FILEBUFFERS"), "512");
    // This value must be gone after the close: the reopened table answers 4 from the option string
    // again.
    t.send("TAB=2");
    ASSERT_EQ(t.close(), 0);
    ASSERT_EQ(t.open(0x22), 0);
    EXPECT_EQ(t.send("TAB"), "4");
    // No option sets the buffer size, so it follows the mode of the new open: 1024 for 0x22, where
    // 0x42 gave 512.
    EXPECT_EQ(t.send("FILEBUFFERS"), "1024");
}

TEST_F(TextOptions, DefaultBufferSizes) {
    // For 16-byte records the mode alone decides between 512 and 1024. A 400-byte record needs
    // more and gets twice its length, 800. Doubling does not go on for ever: a record of 65535
    // gets 65537, two bytes more than itself.
    struct Case {
        uint16_t record_length, mode;
        const char *size;
    } cases[] = {{16, 0x42, "512"}, {16, 0x22, "1024"}, {16, 0x12, "1024"}, {16, 0x32, "1024"},
                 {16, 0x02, "512"}, {400, 0x42, "800"}, {32751, 0x42, "65503"}, {65535, 0x42, "65537"}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.record_length);
        SCOPED_TRACE(c.mode);
        TextFile t(path, c.record_length);
        ASSERT_EQ(t.open(c.mode), 0);
        EXPECT_EQ(t.send("FILEBUFFERS"), c.size);
    }
}

TEST_F(TextOptions, FilebuffersKeepsASharedTableReadingTheFileAsItIsNow) {
    write_file(path, "one\r\nand a longer second line\r\n");
    TextFile t(path, 8);
    ASSERT_EQ(t.share(0x42), 0);
    ASSERT_EQ(t.get(1), 0);
    EXPECT_EQ(t.send("FILEBUFFERS=4"), "512");
    EXPECT_EQ(t.send("QUICKSCAN"), "OFF");
    write_file(path, "two\r\nand a longer second line\r\n");  // another program changes it
    // Both versions have the same length, so the file size gives no hint; a line served from an
    // old buffer would still read "one".
    ASSERT_EQ(t.get(1), 0);
    EXPECT_EQ(t.line(), "two");
}

TEST_F(TextOptions, ASharedWriteReachesTheDiskBeforeItsLockIsReleased) {
    write_file(path, "");
    TextFile t(path, 8);
    ASSERT_EQ(t.share(0x42), 0);
    t.send("QUICKSCAN=ON");  // buffering on, yet others may append
    t.set_record("mine");
    ASSERT_EQ(t.add(), 0);
    // The table is still open here, so the bytes got to the file without the help of a close.
    EXPECT_EQ(read_file(path), "mine\r\n");
}

TEST_F(TextOptions, RegisterAndFreefile) {
    TextFile t(path, 16);
    EXPECT_EQ(t.send("REGISTER"), "ASCII");
    EXPECT_FALSE(t.has_object()) << "a closed table keeps no object";
    // A setting has to be remembered until the open, so this command, unlike REGISTER, leaves an
    // object behind on the closed table.
    t.send("TAB=2");
    EXPECT_TRUE(t.has_object());
    t.send("FREEFILE");
    EXPECT_FALSE(t.has_object());
    ASSERT_EQ(t.open(), 0);
    EXPECT_EQ(t.send("REGISTER"), "ASCII");
    EXPECT_TRUE(t.has_object());
    t.send("FREEFILE");
    // FREEFILE on an open table is refused with 52.
    EXPECT_EQ(t.error, 52);
}

TEST_F(TextOptions, LockNestsWithSharedWritesAndKeepsOthersWaiting) {
    write_file(path, "");
    // Both tables live in one process, so the lock has to tell two opens of a file apart and not
    // just two processes.
    TextFile mine(path, 8), theirs(path, 8);
    ASSERT_EQ(mine.share(0x42), 0);
    ASSERT_EQ(theirs.share(0x42), 0);
    mine.call(NX_OP_LOCK);
    ASSERT_EQ(mine.error, 0);
    mine.call(NX_OP_LOCK);
    EXPECT_EQ(mine.error, 0) << "a second LOCK is skipped";
    mine.set_record("inside");
    ASSERT_EQ(mine.add(), 0);
    theirs.set_record("blocked");
    EXPECT_EQ(theirs.add(), 5) << "the lock is still held after the write inside it";
    // With a wait of 0 the timed lock gives up with 32, while the blocked write above reports 5.
    theirs.call(NX_OP_LOCK_TIMED, kit::ArgWriter().u16(0));
    EXPECT_EQ(theirs.error, 32);
    // One UNLOCK undoes both LOCK calls, as the second was not counted.
    mine.call(NX_OP_UNLOCK);
    ASSERT_EQ(mine.error, 0);
    mine.call(NX_OP_UNLOCK);
    EXPECT_EQ(mine.error, 0) << "UNLOCK without LOCK is skipped";
    // The record still holds "blocked", so the refused add is simply repeated.
    ASSERT_EQ(theirs.add(), 0);
    EXPECT_EQ(read_file(path), "inside\r\nblocked\r\n");
}

// Appends `lines` lines "<who> <n>" to the shared file: with LOCK around each write, or with the
// write's own lock, retried while the other holds it.
[[noreturn]] void append_lines(const std::string &path, char who, int lines, bool explicit_lock) {
    // Each step has its own exit code, 10 for the open, 11 and 12 for the two ways of writing and
    // 13 for the close, so the parent's message tells which one failed.
    int status = 0;
    {
        // The inner block destroys the table before the final _exit, which runs no destructors.
        TextFile t(path, 32);
        if (t.share(0x42) != 0)
            _exit(10);
        for (int n = 0; n < lines && status == 0; ++n) {
            t.set_record(std::string(1, who) + " " + std::to_string(n));
            if (explicit_lock) {
                t.call(NX_OP_LOCK);
                // Evaluated left to right: lock, add, then unlock, whose error is read through the
                // comma operator. A failed step skips those after it.
                if (t.error || t.add() || (t.call(NX_OP_UNLOCK), t.error))
                    status = 11;
            } else {
                int tries = 0;
                // Only 5 is retried, up to about 100000 times with 100 microseconds between tries,
                // so roughly ten seconds of sleep before giving up.
                while (t.add() == 5 && ++tries < 100000)
                    usleep(100);
                if (t.error)
                    status = 12;
            }
        }
        if (t.close())
            status = 13;
    }
    // _exit keeps the forked child from going on with the parent's test run or removing its
    // temporary directory.
    _exit(status);
}

TEST(TextSharing, TwoProcessesAppendToOneSharedFile) {
    TempDir dir;
    const std::string path = dir.file("shared.txt");
    write_file(path, "");
    constexpr int kLines = 300;
    // The parent has no table open yet, so the children inherit no file handle of one and each
    // opens its own.
    pid_t a = fork();
    if (a == 0)
        append_lines(path, 'a', kLines, true);
    pid_t b = fork();
    if (b == 0)
        append_lines(path, 'b', kLines, false);
    for (pid_t p : {a, b}) {
        int status = -1;
        ASSERT_EQ(waitpid(p, &status, 0), p);
        // The exit code means something only after a normal exit; a child killed by a signal stops
        // the test here.
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 0);
    }

    TextFile t(path, 32);
    ASSERT_EQ(t.open(0x40), 0);
    ASSERT_EQ(t.set_file(), 0);
    int next_a = 0, next_b = 0;
    while (t.next() == 0) {
        const std::string line = t.line();
        // The shortest line, such as "a 0", has 3 characters, so substr(2) below still finds a
        // digit.
        ASSERT_GE(line.size(), 3u) << line;
        // The two writers may interleave in whatever way, but the numbers of each must run 0, 1, 2
        // without gap or repeat.
        int &expected = line[0] == 'a' ? next_a : next_b;
        ASSERT_TRUE(line[0] == 'a' || line[0] == 'b') << line;
        EXPECT_EQ(line.substr(2), std::to_string(expected)) << "lines of one writer stay in order";
        ++expected;
    }
    EXPECT_EQ(next_a, kLines);
    EXPECT_EQ(next_b, kLines);
    std::string whole = read_file(path);
    // Counted in the raw bytes, independently of the driver's own line reader: 2 * 300 = 600 line
    // feeds.
    EXPECT_EQ(std::count(whole.begin(), whole.end(), '\n'), 2 * kLines);
}

} // namespace
} // namespace nx::text
