// COPY and RENAME: the directory-first rule, the copy routine and its failures, and the
// operations through the dispatch.
#include "nxkit/file_copy.h"
#include "scratch_dir.h"
#include "table_fixture.h"

#include <sys/stat.h>

namespace nx::kit {
namespace {

// Passes everything to the real file system but can fail the n-th write or any open of one path.
class FailingFileSystem : public os::FileSystem {
public:
    int fail_write_at = 0;
    std::string refuse_open;   // a path whose open answers 32
    int writes = 0;

    int open(const std::string &p, os::OpenMode m, os::Handle &h) override {
        if (p == refuse_open) return 32;
        return real().open(p, m, h);
    }
    int close(os::Handle h) override { return real().close(h); }
    int read_at(os::Handle h, uint64_t o, std::span<uint8_t> b, size_t &g) override { return real().read_at(h, o, b, g); }
    int write_at(os::Handle h, uint64_t o, std::span<const uint8_t> d) override {
        if (++writes == fail_write_at) return 5;
        return real().write_at(h, o, d);
    }
    int size(os::Handle h, uint64_t &s) override { return real().size(h, s); }
    int truncate(os::Handle h, uint64_t l) override { return real().truncate(h, l); }
    int flush(os::Handle h) override { return real().flush(h); }
    int lock(os::Handle h, uint64_t o, uint64_t l, bool x) override { return real().lock(h, o, l, x); }
    int unlock(os::Handle h, uint64_t o, uint64_t l) override { return real().unlock(h, o, l); }
    int remove(const std::string &p) override { return real().remove(p); }
    int rename(const std::string &a, const std::string &b) override { return real().rename(a, b); }
    int sync_directory(const std::string &p) override { return real().sync_directory(p); }
    bool exists(const std::string &p) override { return real().exists(p); }
    bool is_directory(const std::string &p) override { return real().is_directory(p); }

private:
    static os::FileSystem &real() { return os::posix(); }
};

class Transfer : public test::ScratchDir {
protected:
    void SetUp() override {
        ScratchDir::SetUp();
        source = dir + "/CAT.VRX";
        content = std::string(40000, 'x') + "end";   // more than two buffers full
        write(source, content);
        mkdir((dir + "/backup").c_str(), 0700);
    }
    std::string source, content;
};

struct Target {
    const char *text;
    kit::Transfer how;
    const char *lands;   // relative to the scratch directory
};

TEST_F(Transfer, TargetIsADirectoryFirstThenAFile) {
    const Target kTargets[] = {
        {"backup", kit::Transfer::Copy, "backup/CAT.VRX"},
        {"backup/", kit::Transfer::Copy, "backup/CAT.VRX"},
        {"COPY1", kit::Transfer::Copy, "COPY1.VRX"},
        {"copy2.old", kit::Transfer::Copy, "copy2.old"},
        {"backup/inner", kit::Transfer::Copy, "backup/inner.VRX"},
    };
    for (const Target &t : kTargets) {
        SCOPED_TRACE(t.text);
        EXPECT_EQ(transfer_file(t.how, source, t.text), 0);
        EXPECT_TRUE(read(dir + "/" + t.lands) == content);
    }
}

TEST_F(Transfer, RenameMovesIntoADirectoryOrToAName) {
    EXPECT_EQ(transfer_file(kit::Transfer::Rename, source, "backup"), 0);
    EXPECT_FALSE(exists(source));
    EXPECT_TRUE(read(dir + "/backup/CAT.VRX") == content);
    EXPECT_EQ(transfer_file(kit::Transfer::Rename, dir + "/backup/CAT.VRX", "NEW"), 0);
    EXPECT_TRUE(read(dir + "/NEW.VRX") == content);
}

TEST_F(Transfer, RenameDoesNotReplaceAnExistingFile) {
    write(dir + "/OTHER.VRX", "other");
    EXPECT_EQ(transfer_file(kit::Transfer::Rename, source, "OTHER"), 5);
    EXPECT_EQ(read(dir + "/OTHER.VRX"), "other");
    EXPECT_TRUE(read(source) == content);
}

TEST_F(Transfer, MissingSourceIs2AndMakesNoTarget) {
    EXPECT_EQ(transfer_file(kit::Transfer::Copy, dir + "/NONE.VRX", "T1"), 2);
    EXPECT_EQ(transfer_file(kit::Transfer::Rename, dir + "/NONE.VRX", "T2"), 2);
    EXPECT_FALSE(exists(dir + "/T1.VRX"));
    EXPECT_FALSE(exists(dir + "/T2.VRX"));
}

TEST_F(Transfer, TargetInAMissingFolderIs5) {
    EXPECT_EQ(transfer_file(kit::Transfer::Copy, source, "nofolder/T3"), 5);
    EXPECT_EQ(transfer_file(kit::Transfer::Rename, source, "nofolder/T4"), 5);
    EXPECT_TRUE(exists(source));
}

TEST_F(Transfer, EmptyTargetIs45) {
    EXPECT_EQ(transfer_file(kit::Transfer::Copy, source, ""), 45);
}

TEST_F(Transfer, CopyOntoItselfChangesNothing) {
    EXPECT_EQ(copy_file(source, source), 0);
    EXPECT_EQ(transfer_file(kit::Transfer::Copy, source, "./CAT"), 0);
    EXPECT_EQ(transfer_file(kit::Transfer::Copy, source, "backup/../CAT.VRX"), 0);
    EXPECT_TRUE(read(source) == content);
}

TEST_F(Transfer, FailedCopyLeavesNoTarget) {
    FailingFileSystem failing;
    failing.fail_write_at = 2;
    os::ScopedFileSystem scope(failing);
    EXPECT_EQ(transfer_file(kit::Transfer::Copy, source, "HALF"), 5);
    EXPECT_FALSE(exists(dir + "/HALF.VRX"));
    EXPECT_TRUE(read(source) == content);
}

TEST_F(Transfer, TargetThatCannotBeOpenedIsLeftAlone) {
    write(dir + "/HELD.VRX", "someone else's");
    FailingFileSystem failing;
    failing.refuse_open = dir + "/HELD.VRX";
    os::ScopedFileSystem scope(failing);
    EXPECT_EQ(transfer_file(kit::Transfer::Copy, source, "HELD"), 5);
    EXPECT_EQ(read(dir + "/HELD.VRX"), "someone else's");
}

// Through the dispatch: the table's name is the source.
class TableTransfer : public test::TableTest {
protected:
    void SetUp() override {
        TableTest::SetUp();
        char pattern[] = "/tmp/nxkit-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir = pattern;
        source = dir + "/TABLE.TST";
        test::ScratchDir::write(source, "rows");
        name = source;
        declare(name);
    }
    void TearDown() override {
        TableTest::TearDown();
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
    std::string dir, source, name;
};

TEST_F(TableTransfer, CopyOfAClosedTableDiscardsItsObject) {
    push_string(dir + "/SECOND   ");
    call(NX_OP_COPY);
    EXPECT_EQ(error(), 0);
    EXPECT_EQ(test::ScratchDir::read(dir + "/SECOND.TST"), "rows");
    EXPECT_EQ(table(), nullptr);
}

TEST_F(TableTransfer, CopyOrRenameOfAnOpenTableIs52) {
    open();
    for (uint16_t code : {NX_OP_COPY, NX_OP_RENAME}) {
        push_string(dir + "/THIRD");
        call(code);
        EXPECT_EQ(error(), 52);
        EXPECT_NE(table(), nullptr);
        EXPECT_FALSE(std::filesystem::exists(dir + "/THIRD.TST"));
    }
}

TEST_F(TableTransfer, RenameOfAMissingFileIs2AndDiscards) {
    std::filesystem::remove(source);
    push_string(dir + "/FOURTH");
    call(NX_OP_RENAME);
    EXPECT_EQ(error(), 2);
    EXPECT_EQ(table(), nullptr);
}

} // namespace
} // namespace nx::kit
