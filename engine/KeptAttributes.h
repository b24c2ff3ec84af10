#pragma once
// What a file that replaces another keeps of it, as "cp --preserve=all" would, and never wider
// than the old file.

#include <sys/stat.h>
#include <sys/types.h>

#include <optional>
#include <string>
#include <string_view>

// Which of the old file's owner and group the new file has.
struct TKeptOwner {
    bool User = true;
    bool Group = true;
};

// The new file's mode and access list.
struct TKeptAccess {
    mode_t Mode = 0;
    // The bytes of system.posix_acl_access to set; none: the new file has no access list, not even
    // one inherited from its folder's default.
    std::optional<std::string> Acl;
    bool operator==(const TKeptAccess&) const = default;
};

// The access a replacement keeps, from the old file's mode and access list (OldAcl: its
// system.posix_acl_access, none without one) and the owner and group the new file could take.
// Its permission bits and list as they were; a set-user or set-group bit only with that owner or
// group. With a list, the group bits are those it gave the owning group (its entry within the
// mask), not the mask, so that where the list cannot be set the file gives no more than before.
// Without the old group, the new file's group was among the others of the old one: it gets no
// more than they had.
TKeptAccess KeptAccessOf(mode_t OldMode, const std::optional<std::string>& OldAcl, TKeptOwner Owner);

// Whether a replacement takes over the extended attribute Name: user.*, trusted.* and security.*,
// but not file capabilities or the integrity marks of IMA and EVM, which belong to the old bytes,
// and not the access lists, which KeptAccessOf keeps.
bool KeptAttribute(std::string_view Name);

// Gives the new file Fd what the regular file Old (at OldPath) has: the extended attributes
// KeptAttribute names, owner and group where the process may set them, and the access
// KeptAccessOf gives.
void KeepAttributesOf(int Fd, const std::string& OldPath, const struct stat& Old);
