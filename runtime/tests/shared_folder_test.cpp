// Which mounts keep byte-range locks to themselves: a table of mountinfo lines, and the warning
// for a real folder whose mount a substituted mountinfo file describes.
#include "nxrun/shared_folder.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace nx {
namespace {

struct MountCase {
    const char *name;
    const char *line;      // on device 0:50 unless it says otherwise
    const char *problem;   // a word of the reason, or "" when the mount is fine
};
void PrintTo(const MountCase &c, std::ostream *os) { *os << c.name; }

constexpr MountCase kMounts[] = {
    {"Ext4", "29 1 8:1 / / rw,relatime shared:1 - ext4 /dev/sda1 rw", ""},
    {"Sshfs", "61 29 0:50 / /mnt/team rw,nosuid,nodev,relatime shared:33 - fuse.sshfs me@host:/srv rw,user_id=0,group_id=0", "sshfs"},
    {"SshfsWithoutOptionalFields", "61 29 0:50 / /mnt/team rw - fuse.sshfs me@host:/srv rw", "sshfs"},
    {"RcloneFuse", "62 29 0:50 / /mnt/cloud rw - fuse.rclone remote: rw,user_id=1000", "fuse.rclone"},
    {"GvfsSmbThroughFuse", "63 29 0:50 / /run/user/1000/gvfs rw - fuse.gvfsd-fuse gvfsd-fuse rw", "FUSE"},
    {"GlusterFs", "64 29 0:50 / /mnt/g1 rw - fuse.glusterfs gl:/V rw,user_id=0,default_permissions", ""},
    {"FuseOverlayOfAContainer", "65 29 0:50 / / rw - fuse.fuse-overlayfs fuse-overlayfs rw", ""},
    {"Nfs4", "70 29 0:50 / /mnt/nfs rw - nfs4 srv:/export rw,vers=4.2,hard,proto=tcp,local_lock=none,addr=10.0.0.2", ""},
    {"Nfs3NoLock", "71 29 0:50 / /mnt/nfs rw - nfs srv:/export rw,vers=3,nolock,local_lock=all,addr=10.0.0.2", "NFS"},
    {"Nfs4LocalPosixLocks", "72 29 0:50 / /mnt/nfs rw - nfs4 srv:/export rw,vers=4.1,local_lock=posix", "NFS"},
    {"Cifs", "80 29 0:50 / /mnt/smb rw - cifs //srv/share rw,vers=3.1.1,cache=strict,uid=0", ""},
    {"CifsNobrl", "81 29 0:50 / /mnt/smb rw - cifs //srv/share rw,vers=3.1.1,nobrl,cache=strict", "nobrl"},
    {"EscapedMountPoint", "90 29 0:50 / /mnt/my\\040team rw - fuse.sshfs me@host:/srv rw", "sshfs"},
};

class Mounts : public ::testing::TestWithParam<MountCase> {};

TEST_P(Mounts, SayWhetherLocksReachOtherComputers)
{
    const std::string text = std::string("29 1 8:1 / / rw - ext4 /dev/sda1 rw\n") + GetParam().line + "\n";
    const std::optional<Mount> m = find_mount(text, 0, 50);
    const std::string problem = m ? lock_forwarding_problem(*m) : lock_forwarding_problem(*find_mount(text, 8, 1));
    if (*GetParam().problem == 0)
        EXPECT_EQ(problem, "");
    else
        EXPECT_NE(problem.find(GetParam().problem), std::string::npos) << problem;
}

INSTANTIATE_TEST_SUITE_P(Table, Mounts, ::testing::ValuesIn(kMounts), [](const auto &i) { return std::string(i.param.name); });

TEST(Mounts, TheLastMountOfADeviceCountsAndItsPointIsUnescaped)
{
    const char *text = "40 29 0:50 / /mnt/a rw - ext4 /dev/sdb1 rw\n"
                       "41 29 0:50 / /mnt/my\\040team\\134x rw - fuse.sshfs me@host:/srv rw\n"
                       "broken line\n";
    const std::optional<Mount> m = find_mount(text, 0, 50);
    ASSERT_TRUE(m);
    EXPECT_EQ(m->mount_point, "/mnt/my team\\x");
    EXPECT_EQ(m->type, "fuse.sshfs");
    EXPECT_EQ(m->source, "me@host:/srv");
    EXPECT_FALSE(find_mount(text, 0, 51));
}

// A real folder, described as on sshfs by a mountinfo file that carries its device number.
TEST(SharedFolderWarning, NamesTheFolderAndTheReason)
{
    const std::filesystem::path dir = std::filesystem::temp_directory_path() / ("nxrun-folder-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    struct stat st{};
    ASSERT_EQ(::stat(dir.c_str(), &st), 0);
    const std::string table = (dir / "mountinfo").string();
    const auto describe = [&](const std::string &type) {
        std::ofstream(table) << "61 29 " << ::major(st.st_dev) << ":" << ::minor(st.st_dev) << " / " << dir.string()
                             << " rw - " << type << " me@host:/srv rw\n";
    };
    setenv("NXRUN_MOUNTINFO", table.c_str(), 1);
    describe("fuse.sshfs");
    const std::string w = shared_folder_warning(dir.string());
    EXPECT_NE(w.find(dir.string()), std::string::npos) << w;
    EXPECT_NE(w.find("sshfs grants byte-range locks on each computer alone"), std::string::npos) << w;
    describe("fuse.glusterfs");
    EXPECT_EQ(shared_folder_warning(dir.string()), "");
    unsetenv("NXRUN_MOUNTINFO");
    EXPECT_EQ(shared_folder_warning(dir.string()), ""); // the real mount: a local disk
    std::filesystem::remove_all(dir);
}

} // namespace
} // namespace nx
