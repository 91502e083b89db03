// Folders that cannot be shared between computers: a file system whose byte-range locks stay on
// the computer that takes them (sshfs and most other FUSE file systems, an NFS mount without its
// lock service, an SMB mount made with nobrl). Locks taken there are granted locally, so two
// computers change one catalogue at once and lose each other's changes, and nothing fails.
//
// The mount of a folder is found by its device number in /proc/self/mountinfo, after statfs has
// said the folder is on a network or FUSE file system at all. NXRUN_MOUNTINFO names another file
// to read instead (tests; statfs is then not asked).
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace nx {

// One line of a mountinfo file: what the folder's callers need of it.
struct Mount {
    std::string mount_point;
    std::string type;    // "ext4", "nfs4", "fuse.sshfs", ...
    std::string source;  // "host:/export", "user@host:/path", ...
    std::string options; // the super block's options ("rw,vers=4.2,local_lock=none,...")
};

// The mount of device major:minor in the text of a mountinfo file (the last one that matches: a
// later mount hides an earlier one); nullopt when none does.
std::optional<Mount> find_mount(std::string_view mountinfo, unsigned major, unsigned minor);

// Why byte-range locks on this mount do not reach other computers; empty when nothing is known
// against it.
std::string lock_forwarding_problem(const Mount &mount);

// True for the statfs magic number of a network or FUSE file system (FUSE, NFS, CIFS, SMB, SMB2,
// 9P): its client may answer a read from what this computer cached before another computer wrote,
// and its mounts are the ones whose lock forwarding is looked up.
bool remote_file_system(unsigned long statfs_magic);

// The warning to give before a catalogue in `folder` is shared: names the folder and the reason;
// empty when the folder is fine or cannot be looked at.
std::string shared_folder_warning(const std::string &folder);

// True when the user asked for no such warning (LINKARY_NO_FOLDER_WARNING set, and not "0").
bool folder_warning_silenced();

} // namespace nx
