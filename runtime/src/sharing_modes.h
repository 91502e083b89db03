// Sharing modes (deny none / read / write / all) emulated with open-file-description locks.
//
// Each open file description marks what it does and what it denies with shared (read) locks on one
// byte each, in a reserved range just below the keyed-file engine's lock space at 0x80000000:
//
//   0x7FFFFFF0  reads        (access read or read/write)
//   0x7FFFFFF1  writes       (access write or read/write)
//   0x7FFFFFF2  denies read  (deny read, deny all)
//   0x7FFFFFF3  denies write (deny write, deny all)
//   0x7FFFFFF4 .. 0x7FFFFFFF reserved
//
// An open first places its marks, then asks (F_OFD_GETLK for a write lock) whether another open
// file description holds a mark it conflicts with: it reads while another denies read, or writes
// while another denies write, or denies read while another reads, or denies write while another
// writes. Marking before testing means two conflicting opens that race can never both succeed;
// at worst both see each other, so a conflict is tested again after a short pause before it is
// reported as 32. The marks stay until the description is closed, which also happens when the
// process ends. Compatibility mode is deny none. Shared locks need a description open for
// reading: the file system opens every regular file for reading and writing when the file allows
// it, and a description that cannot read at all (a file that may only be written) has no marks.
#pragma once

#include <cstdint>

namespace nx::os::detail {

inline constexpr uint64_t kSharingBase = 0x7FFFFFF0;
inline constexpr uint64_t kSharingLength = 16;

// Places the marks of `access_share` on `fd` and tests them; 0, or 32 on a conflict (the marks
// are taken away again), or the code of a failed lock call.
int take_sharing(int fd, uint8_t access_share);

// True when another open file description holds any sharing mark on the file: someone has it
// open, so it must not be removed or renamed from under them.
bool open_elsewhere(int fd);

} // namespace nx::os::detail
