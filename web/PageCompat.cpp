#include "web/PageCompat.h"

#include <cerrno>
#include <cstdio>
#include <string>
#include <fcntl.h>
#include <unistd.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/xattr.h>

// The page's file system has one user and no other writer: a name checked free is still free
// when renamed onto.
int renameat2(int OldFolder, const char* OldName, int NewFolder, const char* NewName, unsigned Flags)
{
    if (Flags & ~static_cast<unsigned>(RENAME_NOREPLACE)) {
        errno = EINVAL;
        return -1;
    }
    struct stat st;
    if ((Flags & RENAME_NOREPLACE) && ::fstatat(NewFolder, NewName, &st, AT_SYMLINK_NOFOLLOW) == 0) {
        errno = EEXIST;
        return -1;
    }
    return ::renameat(OldFolder, OldName, NewFolder, NewName);
}

// The page's file system keeps no extended attributes (so no ACL either): a saved file has
// none to carry over.
extern "C" {
ssize_t flistxattr(int, char*, size_t)
{
    errno = ENOTSUP;
    return -1;
}
ssize_t llistxattr(const char*, char*, size_t)
{
    errno = ENOTSUP;
    return -1;
}
ssize_t fgetxattr(int, const char*, void*, size_t)
{
    errno = ENOTSUP;
    return -1;
}
ssize_t lgetxattr(const char*, const char*, void*, size_t)
{
    errno = ENOTSUP;
    return -1;
}
int fsetxattr(int, const char*, const void*, size_t, int)
{
    errno = ENOTSUP;
    return -1;
}
int fremovexattr(int, const char*)
{
    errno = ENOTSUP;
    return -1;
}

// A file in memory with no name: the page's whole file system is in memory, so a file made and
// unlinked at once is one.
int memfd_create(const char*, unsigned)
{
    static unsigned Made = 0;
    ::mkdir("/tmp", 0700);
    for (;;) {
        const std::string path = "/tmp/memfd-" + std::to_string(++Made);
        const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd >= 0) {
            ::unlink(path.c_str());
            return fd;
        }
        if (errno != EEXIST)
            return -1;
    }
}
}
