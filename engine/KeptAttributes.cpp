#include "engine/KeptAttributes.h"

#include <fcntl.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <vector>

#include "rtl/FileIo.h"

namespace {

constexpr const char* AccessAclName = "system.posix_acl_access";

// The entries of an access list as system.posix_acl_access holds them: a 4-byte version (2), then
// 8 bytes an entry: tag and permissions (16 bits each), id (32), little-endian.
constexpr uint16_t AclGroupObj = 0x04, AclMask = 0x10, AclOther = 0x20;

struct TAclEntries {
    size_t GroupObjAt = 0; // offset of the group entry's permissions
    unsigned GroupObj = 0, Mask = 7, Other = 0;
};

uint16_t Le16(const std::string& B, size_t At)
{
    return static_cast<uint16_t>(static_cast<unsigned char>(B[At]) | static_cast<unsigned char>(B[At + 1]) << 8);
}

std::optional<TAclEntries> ReadAcl(const std::string& Acl)
{
    if (Acl.size() < 4 || (Acl.size() - 4) % 8 != 0 || Le16(Acl, 0) != 2 || Le16(Acl, 2) != 0)
        return std::nullopt;
    TAclEntries e;
    for (size_t at = 4; at < Acl.size(); at += 8) {
        const unsigned perm = Le16(Acl, at + 2) & 7;
        switch (Le16(Acl, at)) {
        case AclGroupObj:
            e.GroupObjAt = at + 2;
            e.GroupObj = perm;
            break;
        case AclMask:
            e.Mask = perm;
            break;
        case AclOther:
            e.Other = perm;
            break;
        }
    }
    if (e.GroupObjAt == 0)
        return std::nullopt;
    return e;
}

// The attributes of the file being replaced, read through a descriptor of that very file where it
// can be opened, else by its path (the access list of a file the process may not read still can).
class TOldAttributes {
public:
    TOldAttributes(const std::string& Path, const struct stat& Old) : FPath(Path)
    {
        FFd.Reset(FileIo::Open(Path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
        struct stat st;
        if (FFd.Valid() && (::fstat(FFd.Get(), &st) != 0 || st.st_dev != Old.st_dev || st.st_ino != Old.st_ino))
            FFd.Reset();
    }

    std::vector<std::string> Names() const
    {
        std::vector<std::string> names;
        const std::optional<std::string> list = Read([this](char* Buffer, size_t Size) {
            return FFd.Valid() ? ::flistxattr(FFd.Get(), Buffer, Size) : ::llistxattr(FPath.c_str(), Buffer, Size);
        });
        if (list)
            for (size_t at = 0; at < list->size();) {
                const size_t end = list->find('\0', at);
                names.push_back(list->substr(at, end - at));
                at = end == std::string::npos ? list->size() : end + 1;
            }
        return names;
    }

    std::optional<std::string> Value(const char* Name) const
    {
        return Read([this, Name](char* Buffer, size_t Size) {
            return FFd.Valid() ? ::fgetxattr(FFd.Get(), Name, Buffer, Size) : ::lgetxattr(FPath.c_str(), Name, Buffer, Size);
        });
    }

private:
    // Asks for the size, then the bytes; again when they grew in between.
    template <class F>
    static std::optional<std::string> Read(F Call)
    {
        for (int attempt = 0; attempt < 4; ++attempt) {
            const ssize_t size = Call(nullptr, 0);
            if (size < 0)
                return std::nullopt;
            std::string bytes(static_cast<size_t>(size), '\0');
            const ssize_t got = Call(bytes.data(), bytes.size());
            if (got >= 0) {
                bytes.resize(static_cast<size_t>(got));
                return bytes;
            }
            if (errno != ERANGE)
                return std::nullopt;
        }
        return std::nullopt;
    }

    std::string FPath;
    TFileDescriptor FFd;
};

// Gives Fd Old's owner and group where the process may: both, else the group alone. Says which
// the file has then.
TKeptOwner KeepOwner(int Fd, const struct stat& Old)
{
    struct stat now;
    if (::fstat(Fd, &now) != 0)
        return {false, false};
    if (now.st_uid != Old.st_uid || now.st_gid != Old.st_gid) {
        // What either call achieved is read back below, whatever it answered.
        if (::fchown(Fd, Old.st_uid, Old.st_gid) != 0 && ::fchown(Fd, static_cast<uid_t>(-1), Old.st_gid) != 0) {
        }
        if (::fstat(Fd, &now) != 0)
            return {false, false};
    }
    return {now.st_uid == Old.st_uid, now.st_gid == Old.st_gid};
}

} // namespace

TKeptAccess KeptAccessOf(mode_t OldMode, const std::optional<std::string>& OldAcl, TKeptOwner Owner)
{
    TKeptAccess kept{static_cast<mode_t>(OldMode & 07777), std::nullopt};
    const std::optional<TAclEntries> entries = OldAcl ? ReadAcl(*OldAcl) : std::nullopt;
    if (entries) {
        kept.Acl = OldAcl;
        kept.Mode = (kept.Mode & ~static_cast<mode_t>(070)) | ((entries->GroupObj & entries->Mask) << 3);
    }
    if (!Owner.User)
        kept.Mode &= ~static_cast<mode_t>(S_ISUID);
    if (!Owner.Group) {
        kept.Mode &= ~static_cast<mode_t>(S_ISGID);
        const unsigned other = entries ? entries->Other : (kept.Mode & 07);
        kept.Mode &= ~static_cast<mode_t>((~other & 07) << 3);
        if (entries)
            (*kept.Acl)[entries->GroupObjAt] = static_cast<char>(entries->GroupObj & other);
    }
    return kept;
}

bool KeptAttribute(std::string_view Name)
{
    if (Name == "security.capability" || Name == "security.ima" || Name == "security.evm")
        return false;
    return Name.starts_with("user.") || Name.starts_with("trusted.") || Name.starts_with("security.");
}

void KeepAttributesOf(int Fd, const std::string& OldPath, const struct stat& Old)
{
    const TOldAttributes old(OldPath, Old);
    // First, while the new file is still the process's to write: a user.* attribute takes write
    // permission, which the old file's mode may not give.
    for (const std::string& name : old.Names())
        if (KeptAttribute(name))
            if (const std::optional<std::string> value = old.Value(name.c_str()))
                ::fsetxattr(Fd, name.c_str(), value->data(), value->size(), 0);

    const TKeptAccess kept = KeptAccessOf(Old.st_mode, old.Value(AccessAclName), KeepOwner(Fd, Old));
    // A list inherited from the folder's default is not the old file's.
    if (!kept.Acl)
        ::fremovexattr(Fd, AccessAclName);
    ::fchmod(Fd, kept.Mode);
    // Setting the list sets the group bits to its mask again; where it cannot be set, the mode
    // above is what the old file gave, never more.
    if (kept.Acl)
        ::fsetxattr(Fd, AccessAclName, kept.Acl->data(), kept.Acl->size(), 0);
}
