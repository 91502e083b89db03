// Which mounts keep byte-range locks to themselves (the families are pictured in the header).
#include "nxrun/shared_folder.h"

#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/sysmacros.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <vector>

namespace nx {
namespace {

// statfs magic numbers of the network and FUSE file systems.
constexpr std::array<unsigned long, 6> kRemoteMagic = {
    0x65735546, // FUSE
    0x6969,     // NFS
    0xFF534D42, // CIFS
    0xFE534D42, // SMB2
    0x517B,     // SMB
    0x01021997, // 9P
};

// FUSE file systems whose byte-range locks do reach other computers, or that are local
// pass-throughs (a folder of this computer seen through FUSE, which other computers do not reach
// through it).
constexpr std::array<std::string_view, 10> kFuseFine = {
    "fuse.glusterfs", "fuse.ceph-fuse", "fuse.ceph",   "fuse.fuse-overlayfs", "fuse.bindfs",
    "fuse.mergerfs",  "fuse.gocryptfs", "fuse.encfs", "fuse.lxcfs",          "fuseblk",
};

// mountinfo escapes blanks, tabs, newlines and backslashes as \ooo.
std::string unescape(std::string_view s)
{
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        const auto octal = [&](size_t k) { return s[k] >= '0' && s[k] <= '7'; };
        if (s[i] == '\\' && i + 3 < s.size() && octal(i + 1) && octal(i + 2) && octal(i + 3)) {
            out.push_back(char((s[i + 1] - '0') * 64 + (s[i + 2] - '0') * 8 + (s[i + 3] - '0')));
            i += 3;
        } else {
            out.push_back(s[i]);
        }
    }
    return out;
}

std::vector<std::string_view> words(std::string_view line)
{
    std::vector<std::string_view> out;
    size_t at = 0;
    while (at < line.size()) {
        const size_t end = std::min(line.find(' ', at), line.size());
        if (end > at)
            out.push_back(line.substr(at, end - at));
        at = end + 1;
    }
    return out;
}

bool has_option(std::string_view options, std::string_view wanted)
{
    size_t at = 0;
    while (at <= options.size()) {
        const size_t end = std::min(options.find(',', at), options.size());
        if (options.substr(at, end - at) == wanted)
            return true;
        at = end + 1;
    }
    return false;
}

std::string read_file(const std::string &path)
{
    std::ifstream in(path);
    return {std::istreambuf_iterator<char>(in), {}};
}

} // namespace

std::optional<Mount> find_mount(std::string_view mountinfo, unsigned major, unsigned minor)
{
    const std::string device = std::to_string(major) + ":" + std::to_string(minor);
    std::optional<Mount> found;
    size_t at = 0;
    while (at < mountinfo.size()) {
        const size_t end = std::min(mountinfo.find('\n', at), mountinfo.size());
        const std::vector<std::string_view> w = words(mountinfo.substr(at, end - at));
        at = end + 1;
        // id parent major:minor root mount-point options [optional...] - type source super-options
        const auto dash = std::find(w.begin(), w.end(), "-");
        if (w.size() < 6 || w[2] != device || dash == w.end() || w.end() - dash < 3)
            continue;
        found = Mount{unescape(w[4]), unescape(dash[1]), unescape(dash[2]), dash + 3 < w.end() ? unescape(dash[3]) : ""};
    }
    return found;
}

std::string lock_forwarding_problem(const Mount &m)
{
    const std::string_view type = m.type;
    if (type == "fuse.sshfs")
        return "sshfs grants byte-range locks on each computer alone";
    if (type == "fuse" || type.starts_with("fuse.")) {
        if (std::find(kFuseFine.begin(), kFuseFine.end(), type) != kFuseFine.end())
            return {};
        return "this FUSE file system (" + m.type + ") keeps byte-range locks on each computer";
    }
    if ((type == "nfs" || type == "nfs4") &&
        (has_option(m.options, "local_lock=all") || has_option(m.options, "local_lock=posix") ||
         has_option(m.options, "nolock")))
        return "the NFS mount keeps byte-range locks on this computer (nolock or local_lock)";
    if ((type == "cifs" || type == "smb3") && has_option(m.options, "nobrl"))
        return "the SMB mount was made with nobrl: byte-range locks stay on this computer";
    return {};
}

bool remote_file_system(unsigned long statfs_magic)
{
    return std::find(kRemoteMagic.begin(), kRemoteMagic.end(), statfs_magic) != kRemoteMagic.end();
}

std::string shared_folder_warning(const std::string &folder)
{
    struct stat st{};
    if (::stat(folder.c_str(), &st) != 0)
        return {};
    const char *table = std::getenv("NXRUN_MOUNTINFO");
    if (!table || !*table) {
        struct statfs fs{};
        if (::statfs(folder.c_str(), &fs) != 0 || !remote_file_system(static_cast<unsigned long>(fs.f_type)))
            return {};
    }
    const std::optional<Mount> m =
        find_mount(read_file(table && *table ? table : "/proc/self/mountinfo"), ::major(st.st_dev), ::minor(st.st_dev));
    if (!m)
        return {};
    const std::string why = lock_forwarding_problem(*m);
    if (why.empty())
        return {};
    return "The folder " + folder + " is on a file system that does not pass byte-range locks between computers: " +
           why + ". Copies on other computers that open a catalogue in it at the same time do not see each other's " +
           "locks; they can lose each other's changes and damage the files.";
}

bool folder_warning_silenced()
{
    const char *v = std::getenv("LINKARY_NO_FOLDER_WARNING");
    return v && *v && std::string_view(v) != "0";
}

} // namespace nx
