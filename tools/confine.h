// Confines the calling process to one folder: files only there (read,
// write, create, remove), no TCP network, for good, and for the processes it
// starts. The joiner reads files that a document may have written, with a
// library that runs outside Ghostscript's safe mode. Uses Landlock; on a
// kernel without it nothing changes (the converter's limits still hold).
#pragma once

#include <linux/landlock.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <fcntl.h>

namespace confine {

// The rights of later kernels than the headers this is built with know
// (values from the kernel's interface, which never change).
inline constexpr std::uint64_t Refer = 1ull << 13;       // ABI 2
inline constexpr std::uint64_t Truncate = 1ull << 14;    // ABI 3
inline constexpr std::uint64_t DeviceIoctl = 1ull << 15; // ABI 5
inline constexpr std::uint64_t TcpBind = 1ull << 0;      // ABI 4, network
inline constexpr std::uint64_t TcpConnect = 1ull << 1;   // ABI 4, network

struct RulesetAttributes {
    std::uint64_t handledFileSystem = 0;
    std::uint64_t handledNetwork = 0; // known from ABI 4
};

// False only when the kernel has Landlock and refused to confine.
inline bool ToFolder(const char *folder)
{
    const long abi = ::syscall(SYS_landlock_create_ruleset, nullptr, 0, LANDLOCK_CREATE_RULESET_VERSION);
    if (abi < 1)
        return true;
    // Every right the kernel knows is handled, so all are denied but the folder's files.
    RulesetAttributes ruleset;
    ruleset.handledFileSystem = (LANDLOCK_ACCESS_FS_MAKE_SYM << 1) - 1;
    if (abi >= 2)
        ruleset.handledFileSystem |= Refer;
    if (abi >= 3)
        ruleset.handledFileSystem |= Truncate;
    if (abi >= 5)
        ruleset.handledFileSystem |= DeviceIoctl;
    if (abi >= 4)
        ruleset.handledNetwork = TcpBind | TcpConnect;
    const std::size_t size = abi >= 4 ? sizeof ruleset : sizeof ruleset.handledFileSystem;
    const int rules = int(::syscall(SYS_landlock_create_ruleset, &ruleset, size, 0));
    if (rules < 0)
        return false;
    landlock_path_beneath_attr beneath{};
    beneath.allowed_access = LANDLOCK_ACCESS_FS_READ_FILE | LANDLOCK_ACCESS_FS_WRITE_FILE |
                             LANDLOCK_ACCESS_FS_READ_DIR | LANDLOCK_ACCESS_FS_MAKE_REG |
                             LANDLOCK_ACCESS_FS_REMOVE_FILE | (abi >= 3 ? Truncate : 0);
    beneath.parent_fd = ::open(folder, O_PATH | O_DIRECTORY | O_CLOEXEC);
    const bool confined =
        beneath.parent_fd >= 0 &&
        ::syscall(SYS_landlock_add_rule, rules, LANDLOCK_RULE_PATH_BENEATH, &beneath, 0) == 0 &&
        ::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 && ::syscall(SYS_landlock_restrict_self, rules, 0) == 0;
    if (beneath.parent_fd >= 0)
        ::close(beneath.parent_fd);
    ::close(rules);
    return confined;
}

} // namespace confine
