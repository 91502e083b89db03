// Crash consistency of the commit. A child process changes version A of a file into version B
// and commits while the fault-injecting file system stops it (a simulated crash) or fails it at
// every write and every flush in turn. The parent then opens the file afresh: it must read back
// exactly A or exactly B, the checker must accept it, and a read-only opener must see the same
// version (through a pending journal) without changing a byte of the file. In the cases marked
// "Swapped" the child keeps only two dirty pages in memory and lets the others go to the swap
// between its changes, so that the commit copies most pages from there.
#include "engine_fixture.h"

#include "nxrun/faulty_fs.h"
#include "nxrun/runtime.h"

#include <filesystem>
#include <fstream>
#include <map>
#include <sys/wait.h>
#include <unistd.h>

namespace vrx::test {
namespace {

using Model = std::map<std::string, std::string>;

std::string key(int i)
{
    char k[16];
    std::snprintf(k, sizeof k, "rec%05d", i);
    return k;
}

Model version_a()
{
    Model m;
    for (int i = 0; i < 600; ++i)
        m[key(i)] = std::string(static_cast<size_t>(20 + i % 50), static_cast<char>('a' + i % 26));
    // Big items at the end: their page is the only one of the highest zone.
    for (int i = 0; i < 3; ++i)
        m["zbig" + std::to_string(i)] = std::string(4000, static_cast<char>('0' + i));
    return m;
}

// B deletes, grows, shrinks and adds items, so pages change zones, move and grow the file.
Model version_b()
{
    Model m = version_a();
    for (int i = 0; i < 600; i += 5)
        m.erase(key(i));
    // A whole run of keys goes: leaves empty out and their slots are freed during the operation.
    for (int i = 300; i < 450; ++i)
        m.erase(key(i));
    // The page of the highest zone empties: the file's length shrinks during the operation.
    for (int i = 0; i < 3; ++i)
        m.erase("zbig" + std::to_string(i));
    for (int i = 1; i < 600; i += 7)
        m[key(i)] = std::string(400, 'B');
    for (int i = 2; i < 600; i += 11)
        m[key(i)] = "b";
    for (int i = 600; i < 800; ++i)
        m[key(i)] = std::string(90, 'n');
    return m;
}

void apply(VrxFile &f, const Model &from, const Model &to, bool swap = false)
{
    f.leave_read_mode();
    for (auto &[k, v] : from)
        if (!to.count(k) || to.at(k) != v) {
            f.remove(bytes(k));
            if (swap)
                f.swap_out_dirty_pages();
        }
    for (auto &[k, v] : to)
        if (!from.count(k) || from.at(k) != v) {
            f.insert(bytes(k), bytes(v));
            if (swap)
                f.swap_out_dirty_pages();
        }
}

Model read_all(VrxFile &f)
{
    Model m;
    std::vector<uint8_t> at;
    for (const Item *x = f.next(at); x; x = f.next(at)) {
        m[str(x->key())] = str(x->data());
        at.assign(x->key().begin(), x->key().end());
    }
    return m;
}

std::string file_bytes(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

enum class Fault { StopAtWrite, StopAtFlush, FailWrite, FailFlush, DiskFull };

struct FaultCase {
    const char *name;
    Fault fault;
    bool swapped = false;
};

void PrintTo(const FaultCase &c, std::ostream *os) { *os << c.name; }

// Child exit codes.
constexpr int kCommitted = 0, kRefused = 1, kNoFault = 2, kBroken = 3;

int child(const std::string &path, Fault fault, bool swapped, uint64_t n)
{
    try {
        nx::os::FaultyFileSystem faulty(nx::os::posix());
        nx::os::ScopedFileSystem scoped(faulty);
        switch (fault) {
        case Fault::StopAtWrite: faulty.stop_at_write(n); break;
        case Fault::StopAtFlush: faulty.stop_at_flush(n); break;
        case Fault::FailWrite: faulty.fail_write(n); break;
        case Fault::FailFlush: faulty.fail_flush(n); break;
        case Fault::DiskFull: faulty.disk_full_from_write(n); break;
        }
        VrxFile *f = nullptr;
        if (VrxFile::open(path, {}, kReadWriteShared, f))
            return kBroken;
        if (swapped)
            VrxFile::set_resident_dirty_pages(2);
        apply(*f, version_a(), version_b(), swapped);
        if (swapped && f->swapped_page_count() == 0)
            return kBroken; // the case would not test what it says
        const int rc = f->end_operation();
        const bool reached = fault == Fault::StopAtWrite || fault == Fault::FailWrite || fault == Fault::DiskFull
                                 ? faulty.writes() >= n
                                 : faulty.flushes() >= n;
        if (!reached)
            return kNoFault;
        // In this same process: a commit reported done reads as B (a disk that filled up during
        // the direct phase leaves B in the journal); a refused one as A, except that a failed
        // flush behind the header's pointer to the journal leaves it unknown whether the pointer
        // is durable, so B may stand.
        const bool stopped = fault == Fault::StopAtWrite || fault == Fault::StopAtFlush;
        if (stopped)
            return kCommitted; // the process "died" there: nothing more to ask it
        const Model now = read_all(*f);
        if (f->dirty())
            return kBroken;
        if (rc == 0 && now != version_b())
            return kBroken;
        if (rc != 0 && now != version_a() && !(fault == Fault::FailFlush && now == version_b()))
            return kBroken;
        if (fault == Fault::DiskFull && rc != 0 && rc != nx::os::FaultyFileSystem::kDiskFull)
            return kBroken; // the system's own error is the commit's answer
        f->end_operation();
        return rc == 0 ? kCommitted : kRefused;
    } catch (...) {
        return kBroken;
    }
}

class Crash : public ::testing::TestWithParam<FaultCase> {
protected:
    ScratchDir dir;
    std::string pristine = dir.file("A.VRX");
    std::string path = dir.file("WORK.VRX");

    void SetUp() override
    {
        FileUse f = open_file(pristine);
        apply(*f.get(), {}, version_a());
        ASSERT_EQ(f->end_operation(), 0);
    }
};

TEST_P(Crash, EveryPointLeavesAWholeVersion)
{
    const Fault fault = GetParam().fault;
    const bool swapped = GetParam().swapped;
    const Model a = version_a(), b = version_b();
    bool seen_b = false;
    int points = 0, pending_points = 0;
    for (uint64_t n = 1; n < 1000; ++n) {
        std::filesystem::copy_file(pristine, path, std::filesystem::copy_options::overwrite_existing);
        const pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0)
            _exit(child(path, fault, swapped, n));
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        ASSERT_TRUE(WIFEXITED(status));
        const int outcome = WEXITSTATUS(status);
        ASSERT_NE(outcome, kBroken) << "point " << n;
        if (outcome == kNoFault)
            break;
        ++points;

        // A read-only station first: it must not change the file.
        const std::string before = file_bytes(path);
        const bool pending = before.size() >= 14 && before.substr(6, 4) != before.substr(10, 4);
        pending_points += pending;
        Model seen_ro;
        {
            FileUse ro = open_file(path, kReadShared);
            seen_ro = read_all(*ro.get());
            ro->end_operation();
            // What a stopped commit leaves is no damage: a pending journal or bytes behind the
            // end, each named as a leftover for the next writer.
            const CheckReport r = check_file(*ro.get());
            for (auto &p : r.problems)
                ADD_FAILURE() << "point " << n << ", read only: " << p;
            EXPECT_EQ(r.journal_pending, pending) << "point " << n;
            EXPECT_EQ(r.leftovers.empty(), !pending && r.bytes_behind == 0) << "point " << n;
            ro->end_operation();
        }
        EXPECT_EQ(file_bytes(path), before) << "point " << n;
        ASSERT_TRUE(seen_ro == a || seen_ro == b) << "point " << n;

        // Then a writer, which recovers; both see the same version.
        FileUse rw = open_file(path);
        const Model seen = read_all(*rw.get());
        EXPECT_EQ(seen, seen_ro) << "point " << n;
        if (outcome == kRefused && fault != Fault::FailFlush) {
            EXPECT_EQ(seen, a) << "a refused commit must leave the old version, point " << n;
        }
        if (outcome == kCommitted && fault != Fault::StopAtWrite && fault != Fault::StopAtFlush) {
            EXPECT_EQ(seen, b) << "a commit reported done must be there, point " << n;
        }
        if (fault == Fault::StopAtWrite || fault == Fault::StopAtFlush) {
            // Once the new version survives a crash, every later crash point keeps it.
            if (seen_b) {
                EXPECT_EQ(seen, b) << "point " << n;
            }
            seen_b = seen_b || seen == b;
        }
        rw->end_operation();
        CheckReport r = check_file(*rw.get());
        for (auto &p : r.problems)
            ADD_FAILURE() << "point " << n << ": " << p;
        rw->end_operation();
        rw.reset(); // the writer's last close cuts what lies behind the file
        FileUse after = open_file(path, kReadShared);
        r = check_file(*after.get());
        EXPECT_TRUE(r.ok() && r.leftovers.empty()) << "point " << n << ": " << r.problems.size() << " problems, "
                                                   << r.leftovers.size() << " leftovers";
        after->end_operation();
    }
    EXPECT_GT(points, 3);
    if (fault == Fault::StopAtWrite || fault == Fault::StopAtFlush) {
        EXPECT_TRUE(seen_b);
        EXPECT_GT(pending_points, 0) << "no crash point left a pending journal";
    }
    std::printf("%d fault points, %d left a pending journal\n", points, pending_points);
}

INSTANTIATE_TEST_SUITE_P(Faults, Crash,
                         ::testing::Values(FaultCase{"StopAtWrite", Fault::StopAtWrite},
                                           FaultCase{"StopAtFlush", Fault::StopAtFlush},
                                           FaultCase{"FailWrite", Fault::FailWrite},
                                           FaultCase{"FailFlush", Fault::FailFlush},
                                           FaultCase{"DiskFull", Fault::DiskFull},
                                           FaultCase{"StopAtWriteSwapped", Fault::StopAtWrite, true},
                                           FaultCase{"FailWriteSwapped", Fault::FailWrite, true},
                                           FaultCase{"DiskFullSwapped", Fault::DiskFull, true}),
                         [](const auto &info) { return std::string(info.param.name); });

// An internal error stops the program; the program's termination routines may still close its
// tables on the way out. Nothing of the operation that broke may reach the file then.
TEST(InternalError, TheStopWritesNothing)
{
    ScratchDir dir;
    const std::string path = dir.file("STOP.VRX");
    {
        FileUse f = open_file(path);
        apply(*f.get(), {}, version_a());
        ASSERT_EQ(f->end_operation(), 0);
    }
    const std::string before = file_bytes(path);
    EXPECT_EXIT(
        {
            VrxFile *f = nullptr;
            if (VrxFile::open(path, {}, kReadWriteShared, f))
                std::_Exit(7);
            apply(*f, version_a(), version_b());
            nx::screen().halt = [f](std::string_view) { VrxFile::close(f); }; // as the program does
            f->insert(bytes("too large"), bytes(std::string(kLargestItem, 'x')));
        },
        ::testing::ExitedWithCode(1), "Internal error : vrxbt line 774");
    EXPECT_EQ(file_bytes(path), before);
}

// The format's offsets are 32 bits: a commit whose file and journal would pass 4 GiB is refused
// before it writes a byte. The bound is lowered here so that the case needs no 4 GiB of disk: just
// below what B needs with its journal, then exactly that.
TEST(FormatBound, ACommitThatWouldPassItIsRefusedBeforeWriting)
{
    ScratchDir dir;
    const std::string path = dir.file("BOUND.VRX");
    {
        FileUse f = open_file(path);
        apply(*f.get(), {}, version_a());
        ASSERT_EQ(f->end_operation(), 0);
    }
    std::filesystem::copy_file(path, dir.file("A.VRX"));
    const std::string before = file_bytes(path);
    for (const bool swapped : {false, true}) {
        const uint32_t budget = VrxFile::resident_dirty_pages();
        if (swapped)
            VrxFile::set_resident_dirty_pages(2);
        // What B's commit writes at most: the file it makes and the journal behind it, measured
        // on a copy with the bound as it is (the journal, with the header's copy, ends the file).
        uint64_t needed = 0;
        {
            const std::string copy = dir.file("COPY.VRX");
            std::filesystem::copy_file(path, copy, std::filesystem::copy_options::overwrite_existing);
            FileUse f = open_file(copy);
            apply(*f.get(), version_a(), version_b(), swapped);
            ASSERT_EQ(f->commit_safe_phase(), 0);
            needed = disk_size(copy);
            f->commit_direct_phase();
        }
        VrxFile::set_largest_journal_end(needed - 1);
        {
            FileUse f = open_file(path);
            apply(*f.get(), version_a(), version_b(), swapped);
            nx::set_driver_error(0, "");
            EXPECT_EQ(f->end_operation(), 39);
            EXPECT_NE(nx::driver_error_text().find("4 GiB"), std::string::npos) << nx::driver_error_text();
            EXPECT_EQ(nx::driver_error_code(), 39);
            EXPECT_FALSE(f->dirty());
            EXPECT_EQ(file_bytes(path), before) << "a refused commit wrote";
            EXPECT_EQ(read_all(*f.get()), version_a());
            f->end_operation();
        }
        VrxFile::set_largest_journal_end(needed);
        {
            FileUse f = open_file(path);
            apply(*f.get(), version_a(), version_b(), swapped);
            EXPECT_EQ(f->end_operation(), 0);
            EXPECT_EQ(read_all(*f.get()), version_b());
            f->end_operation();
            EXPECT_TRUE(check_file(*f.get()).ok());
            f->end_operation();
        }
        VrxFile::set_resident_dirty_pages(budget);
        std::filesystem::remove(path);
        std::filesystem::copy_file(dir.file("A.VRX"), path);
        VrxFile::set_largest_journal_end(UINT64_MAX);
    }
}

} // namespace
} // namespace vrx::test
