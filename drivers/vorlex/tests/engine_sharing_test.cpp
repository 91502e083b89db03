// Several processes on one file: whole versions only, change detection, reader slots, and the
// protection by sharing mode.
#include "engine_fixture.h"

#include "nxrun/faulty_fs.h"
#include "nxrun/runtime.h"

#include <cerrno>
#include <cstddef>
#include <functional>
#include <fcntl.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace vrx::test {
namespace {

constexpr int kItems = 150;
constexpr int kVersions = 60;

std::string key(int i)
{
    char k[16];
    std::snprintf(k, sizeof k, "item%04d", i);
    return k;
}

std::string stamp(int version)
{
    char v[16];
    std::snprintf(v, sizeof v, "%08d", version);
    return v;
}

// A pipe used as a one-way signal between parent and child.
struct Signal {
    int fd[2] = {-1, -1};
    Signal() { EXPECT_EQ(pipe(fd), 0); }
    ~Signal()
    {
        for (int d : fd)
            if (d >= 0)
                ::close(d);
    }
    void send() { EXPECT_EQ(::write(fd[1], "x", 1), 1); }
    void wait()
    {
        char c;
        EXPECT_EQ(::read(fd[0], &c, 1), 1);
    }
};

struct WriterMode {
    const char *name;
    uint16_t mode;
};

void PrintTo(const WriterMode &m, std::ostream *os) { *os << m.name; }

class TwoStations : public ::testing::TestWithParam<WriterMode> {
protected:
    ScratchDir dir;
    std::string path = dir.file("SHARED.VRX");

    void SetUp() override
    {
        FileUse f = open_file(path);
        f->leave_read_mode();
        for (int i = 0; i < kItems; ++i)
            f->insert(bytes(key(i)), bytes(stamp(0) + std::string(60, 'p')));
        ASSERT_EQ(f->end_operation(), 0);
    }
};

// The writer stamps every item with the version, and adds and removes an item of varying size so
// that pages split, move and change zones between versions.
int writer(const std::string &path, uint16_t mode)
{
    try {
        VrxFile *f = nullptr;
        if (VrxFile::open(path, {}, mode, f))
            return 2;
        for (int v = 1; v <= kVersions; ++v) {
            f->leave_read_mode();
            for (int i = 0; i < kItems; ++i) {
                const std::string data = stamp(v) + std::string(static_cast<size_t>((v * 7 + i) % 90), 'w');
                f->remove(bytes(key(i)));
                f->insert(bytes(key(i)), bytes(data));
            }
            if (f->enter_read_mode())
                return 3;
        }
        return VrxFile::close(f) ? 4 : 0;
    } catch (...) {
        return 5;
    }
}

TEST_P(TwoStations, ReaderSeesOnlyWholeVersions)
{
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0)
        _exit(writer(path, GetParam().mode));

    FileUse f = open_file(path, kReadShared);
    int last = 0, drops = 0, kept = 0;
    int32_t counter = 0;
    for (int round = 0; last < kVersions && round < 2000000; ++round) {
        const uint64_t generation = f->generation();
        const uint32_t cached = f->cached_page_count();
        ASSERT_TRUE(f->validate_header());
        const bool rose = f->header().change_counter() > counter;
        if (rose) {
            // Every page cached before went (validation may read a page of the new version).
            if (cached) {
                EXPECT_GT(f->generation(), generation) << "the cache must go when the counter rises";
            }
            ++drops;
        } else if (f->cached_page_count()) {
            ++kept;
        }
        counter = f->header().change_counter();
        int version = -1;
        for (int i = 0; i < kItems; ++i) {
            const Item *x = f->find(bytes(key(i)));
            ASSERT_NE(x, nullptr) << key(i);
            const int v = std::stoi(str(x->data().subspan(0, 8)));
            if (version < 0)
                version = v;
            ASSERT_EQ(v, version) << "a half-committed version at " << key(i);
        }
        ASSERT_GE(version, last);
        last = version;
        f->end_operation();
    }
    EXPECT_EQ(last, kVersions);
    EXPECT_GT(drops, 1);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);

    f.reset();
    FileUse after = open_file(path);
    CheckReport r = check_file(*after.get());
    for (auto &p : r.problems)
        ADD_FAILURE() << p;
    after->end_operation();
}

INSTANTIATE_TEST_SUITE_P(Modes, TwoStations,
                         ::testing::Values(WriterMode{"DenyNone", kReadWriteShared},
                                           WriterMode{"DenyWrite", kAccessReadWrite | kShareDenyWrite}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(ReaderSlots, CollidingSlotsMoveOn)
{
    ScratchDir dir;
    const std::string path = dir.file("SLOTS.VRX");
    // Opened before the fork, so that the child's opening takes no lock this station waits on.
    FileUse f = open_file(path, kAccessReadWrite | kShareDenyNone | kCreate);
    f->enter_read_mode();
    Signal holding, done;
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        // The child inherited this process's registry: another spelling of the path gives it
        // an opening (and a file description) of its own.
        VrxFile *c = nullptr;
        if (VrxFile::open(dir.path() + "//SLOTS.VRX", {}, kAccessReadWrite | kShareDenyNone, c))
            _exit(2);
        c->enter_read_mode();
        c->set_reader_slot(5);
        c->validate_header();
        holding.send();
        done.wait();
        c->end_operation();
        _exit(c->reader_slot() == 5 ? 0 : 3);
    }
    holding.wait();
    f->set_reader_slot(5);
    ASSERT_TRUE(f->validate_header());
    EXPECT_EQ(f->reader_slot(), 6u);
    f->end_operation();
    // The granted slot is kept for the next operations.
    ASSERT_TRUE(f->validate_header());
    EXPECT_EQ(f->reader_slot(), 6u);
    f->end_operation();
    done.send();
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

// A walk that reads one item per operation (as NEXT on a deny-none table does) continues from
// its last answer; the next operation must still notice another station's commit in between.
TEST(StepByStepWalk, SeesACommitMadeBetweenTwoSteps)
{
    ScratchDir dir;
    const std::string path = dir.file("WALK.VRX");
    {
        FileUse f = open_file(path);
        f->leave_read_mode();
        for (int i = 0; i < kItems; ++i)
            f->insert(bytes(key(i)), bytes(stamp(0)));
        ASSERT_EQ(f->end_operation(), 0);
    }
    // The writer is forked before this station opens, so that it opens the file on its own.
    Signal go;
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        go.wait();
        int rc = 5;
        try {
            VrxFile *w = nullptr;
            if (VrxFile::open(path, {}, kReadWriteShared, w) == 0) {
                w->leave_read_mode();
                for (int i = 0; i < kItems; ++i) {
                    w->remove(bytes(key(i)));
                    w->insert(bytes(key(i)), bytes(stamp(1)));
                }
                rc = w->enter_read_mode() ? 3 : VrxFile::close(w) ? 4 : 0;
            }
        } catch (...) {
        }
        _exit(rc);
    }

    FileUse f = open_file(path, kReadShared);
    std::vector<uint8_t> at;
    for (int i = 0; i < kItems / 2; ++i) {
        const Item *x = f->next(at);
        ASSERT_NE(x, nullptr);
        ASSERT_EQ(str(x->data()), stamp(0));
        at.assign(x->key().begin(), x->key().end());
        f->end_operation();
    }
    go.send();
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_EQ(WEXITSTATUS(status), 0);

    const Item *x = f->next(at);
    ASSERT_NE(x, nullptr);
    EXPECT_EQ(str(x->key()), key(kItems / 2));
    EXPECT_EQ(str(x->data()), stamp(1)) << "the step answered from pages the other station replaced";
    f->end_operation();
}

TEST(SharingModes, ConflictingOpensAreRefused)
{
    struct Case {
        const char *name;
        uint16_t first, second;
        int expected;
    };
    const std::vector<Case> cases = {
        {"deny none twice", kReadWriteShared, kReadWriteShared, 0},
        {"exclusive then any", kExclusive, kReadShared, 32},
        {"deny write then a writer", kAccessReadWrite | kShareDenyWrite, kReadWriteShared, 32},
        {"deny write then a reader", kAccessReadWrite | kShareDenyWrite, kReadShared, 0},
    };
    for (const auto &c : cases) {
        ScratchDir dir;
        const std::string path = dir.file("MODES.VRX");
        { FileUse f = open_file(path); }
        Signal holding, done;
        const pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            VrxFile *f = nullptr;
            const int rc = VrxFile::open(path, {}, c.first, f);
            holding.send();
            done.wait();
            _exit(rc == 0 && VrxFile::close(f) == 0 ? 0 : 2);
        }
        holding.wait();
        FileUse f;
        EXPECT_EQ(f.open(path, {}, c.second), c.expected) << c.name;
        f.reset();
        done.send();
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        EXPECT_EQ(WEXITSTATUS(status), 0) << c.name;
    }
}

// A file system that refuses byte-range locks: the first open says so with the driver's own text
// (error 90), whatever the errno, and leaves nothing behind.
class RefusedLocks : public ::testing::TestWithParam<int> {
protected:
    ScratchDir dir;
    std::string path = dir.file("LINKARY.VRX");
    std::string expected = "the file system of " + dir.path() + " does not support byte-range locks";

    void make_existing()
    {
        FileUse f = open_file(path);
        put_all(*f.get(), {{"k", "v"}});
    }
    // A create fails with 90 and that text and leaves no file; then (after `make_file` puts one
    // there) every open in `modes` fails the same way and leaves the file byte for byte.
    void expect_refused(const std::function<void()> &make_file, std::initializer_list<uint16_t> modes)
    {
        {
            FileUse f;
            EXPECT_EQ(f.open(path, {}, kReadWriteShared), kDamagedError);
            EXPECT_EQ(nx::error_text(kDamagedError), expected);
            EXPECT_FALSE(std::filesystem::exists(path));
        }
        make_file();
        const std::vector<uint8_t> before = load(path);
        for (uint16_t mode : modes) {
            nx::set_driver_error(0, {});
            FileUse f;
            EXPECT_EQ(f.open(path, {}, mode), kDamagedError) << std::hex << mode;
            EXPECT_EQ(nx::error_text(kDamagedError), expected);
        }
        EXPECT_EQ(load(path), before);
    }
};

// The runtime's file layer: its lock call fails as the system call would with that errno. Only
// the engine's own locks go through it (deny none takes them at its first operation).
TEST_P(RefusedLocks, ThroughTheFileLayer)
{
    nx::os::FaultyFileSystem faulty(nx::os::posix());
    nx::os::ScopedFileSystem scoped(faulty);
    faulty.fail_locks(GetParam());
    expect_refused(
        [&] {
            faulty.fail_locks(0);
            make_existing();
            faulty.fail_locks(GetParam());
        },
        {kAccessReadWrite | kShareDenyNone, kAccessRead | kShareDenyNone});
}

// The system call itself fails (a seccomp filter in a child process makes every F_OFD_SETLK
// answer the errno): the sharing marks of every open meet it first.
TEST_P(RefusedLocks, ByTheSystem)
{
#if defined(__x86_64__)
    constexpr uint32_t arch = AUDIT_ARCH_X86_64;
#elif defined(__aarch64__)
    constexpr uint32_t arch = AUDIT_ARCH_AARCH64;
#else
    GTEST_SKIP() << "no seccomp filter for this architecture";
    constexpr uint32_t arch = 0;
#endif
    make_existing();
    const std::vector<uint8_t> existing = load(path);
    std::filesystem::remove(path);
    const pid_t child = fork();
    if (child == 0) {
        sock_filter code[] = {
            BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
            BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, arch, 1, 0),
            BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
            BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
            BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_fcntl, 0, 3),
            BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, args[1])),
            BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, F_OFD_SETLK, 0, 1),
            BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | (uint32_t(GetParam()) & SECCOMP_RET_DATA)),
            BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        };
        sock_fprog program{static_cast<unsigned short>(std::size(code)), code};
        if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) || prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program))
            _exit(77);
        expect_refused([&] { save(path, existing); }, {kAccessReadWrite | kShareDenyNone,
                                                       kAccessRead | kShareDenyNone, kAccessReadWrite | kShareDenyWrite});
        _exit(::testing::Test::HasFailure() ? 1 : 0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == 77)
        GTEST_SKIP() << "seccomp filters are not allowed here";
    EXPECT_EQ(WEXITSTATUS(status), 0) << "see the child's failures above";
}

INSTANTIATE_TEST_SUITE_P(Errno, RefusedLocks, ::testing::Values(ENOLCK, EOPNOTSUPP, EINVAL), [](const auto &i) {
    return std::string(i.param == ENOLCK ? "ENOLCK" : i.param == EOPNOTSUPP ? "EOPNOTSUPP" : "EINVAL");
});

} // namespace
} // namespace vrx::test
