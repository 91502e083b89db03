// Shared folders on a real network file system: a GlusterFS volume on the loopback address,
// mounted twice as the folders of two computers (gluster_volume.h).
//
// - The soak test with half its stations on each mount, with kills: every committed change
//   there, nothing uncommitted, both files whole for the checker (shared_soak_test.cpp).
// - A commit over two files that its station never finished, through one mount; that computer is
//   then gone, and stations on the other mount, at another path, decide it as the dead station
//   would have.
//
// Skipped, with the reason, without root, /dev/fuse or GlusterFS (glusterfs-server and
// glusterfs-client). VRX_GLUSTER_SOAK_SECONDS sets the soak's length (20 s); VRX_GLUSTER_CACHING=
// default keeps GlusterFS's own client caching (the volume's performance translators and the
// FUSE client's cache) instead of the settings that make the mounts coherent, to see what it does.
#include "engine.h"
#include "gluster_volume.h"
#include "shared_harness.h"
#include "shared_station.h"

#include <gtest/gtest.h>

#include <iostream>
#include <memory>

namespace vrx::test {
namespace {

using gluster::Volume;

std::string skip_reason;
Volume *volume = nullptr;

bool safe_caching()
{
    const char *c = std::getenv("VRX_GLUSTER_CACHING");
    return !c || std::string_view(c) != "default";
}

class OnGluster : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!skip_reason.empty())
            GTEST_SKIP() << skip_reason;
        ASSERT_NE(volume, nullptr);
        ASSERT_EQ(volume->error(), "");
    }
};

TEST_F(OnGluster, SoakWithHalfTheStationsOnEachMount)
{
    const char *env = std::getenv("VRX_GLUSTER_SOAK_SECONDS");
    const int seconds = env ? std::atoi(env) : 20;
    const gluster::Result soak =
        gluster::run({VRX_SOAK}, {{"VRX_STATIONS_DIR", Volume::folder(0)}, {"VRX_STATIONS_DIR2", Volume::folder(1)},
                                  {"VRX_SOAK_SECONDS", std::to_string(seconds)}, {"VRX_STATION_FLUSHES", "1"}},
                     std::chrono::seconds(seconds + 120));
    std::cout << soak.output;
    EXPECT_EQ(soak.status, 0) << Volume::logs();
}

struct Stage {
    const char *name;
    const char *stage;    // where the station ends in its commit over both files
    const char *expected; // the value both files hold afterwards
};
void PrintTo(const Stage &s, std::ostream *os) { *os << s.name; }

class HalfDoneTransaction : public OnGluster, public ::testing::WithParamInterface<Stage> {};

TEST_P(HalfDoneTransaction, TheOtherComputerDecidesIt)
{
    const std::string name = std::string("/tx-") + GetParam().name;
    const std::string first = Volume::folder(0) + name, second = Volume::folder(1) + name;
    ASSERT_TRUE(std::filesystem::create_directory(first));
    auto open_both = [](Station &s, const std::string &folder, const char *mode) {
        for (const char *slot : {"0", "1"}) {
            ASSERT_EQ(s.ask(std::string("decl ") + slot + " " + folder + (slot[0] == '0' ? "/A.VRX" : "/B.VRX")), "0");
            ASSERT_EQ(s.ask(std::string("open ") + slot + " " + mode), "0");
        }
    };
    {
        Station s;
        for (const char *slot : {"0", "1"}) {
            ASSERT_EQ(s.ask(std::string("decl ") + slot + " " + first + (slot[0] == '0' ? "/A.VRX" : "/B.VRX")), "0");
            ASSERT_EQ(s.ask(std::string("create ") + slot), "0");
        }
        open_both(s, first, "42");
        ASSERT_EQ(s.ask("add 0 r1 old"), "0");
        ASSERT_EQ(s.ask("add 1 r1 old"), "0");
        ASSERT_EQ(s.ask("txbegin 5 0 1"), "0");
        for (const char *slot : {"0", "1"}) {
            ASSERT_EQ(s.ask(std::string("get ") + slot + " r1"), "0 r1|old|1");
            ASSERT_EQ(s.ask(std::string("put ") + slot + " new"), "0");
        }
        ASSERT_EQ(s.ask(std::string("die_at ") + GetParam().stage), "0");
        s.send("txcommit");
        s.wait_end();
    }
    // The first computer is gone, and its mount with it.
    ASSERT_TRUE(volume->unmount_folder(0));
    struct Remount {
        ~Remount() { volume->mount_folder(0); }
    } remount;

    const std::string expected = std::string("0 r1|") + GetParam().expected + "|1";
    for (const char *mode : {"40", "42"}) { // a reader decides without changing the files, then a writer
        Station s;
        open_both(s, second, mode);
        EXPECT_EQ(s.ask("get 0 r1"), expected) << mode;
        EXPECT_EQ(s.ask("get 1 r1"), expected) << mode;
    }
    for (const char *file : {"/A.VRX", "/B.VRX"}) {
        FileUse f;
        ASSERT_EQ(f.open(second + file, {}, kAccessRead | kShareDenyNone), 0);
        const CheckReport r = check_file(*f.get());
        f->end_operation();
        for (const std::string &p : r.problems)
            ADD_FAILURE() << second << file << ": " << p;
        EXPECT_FALSE(r.journal_pending) << file; // the writer finished the commit, one way or the other
    }
}

INSTANTIATE_TEST_SUITE_P(OnGluster, HalfDoneTransaction,
                         ::testing::Values(Stage{"FirstFilePrepared", "part-prepared", "old"},
                                           Stage{"Prepared", "prepared", "old"}, Stage{"Decided", "decided", "new"}),
                         [](const auto &i) { return std::string(i.param.name); });

} // namespace
} // namespace vrx::test

int main(int argc, char **argv)
{
    using namespace vrx::test;
    ::testing::InitGoogleTest(&argc, argv);
    skip_reason = gluster::unavailable();
    if (skip_reason.empty())
        skip_reason = gluster::enter_sandbox();
    std::unique_ptr<gluster::Volume> v;
    if (skip_reason.empty()) {
        v = std::make_unique<gluster::Volume>(safe_caching());
        volume = v.get();
    }
    const int rc = RUN_ALL_TESTS();
    v.reset();
    return rc;
}
