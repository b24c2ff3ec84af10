#include "engine/SafeSave.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <random>

#include "rtl/CodePage.h"
#include "rtl/SysUtils.h"

bool SaveViaTempFile(const std::string& FileName, const std::function<bool(const std::string& TempName)>& Save)
{
    const std::string folder = ExtractFilePath(FileName);
    // Keep the temporary name within the system's limit for one name.
    const std::string base = Utf8Truncate(ExtractFileName(FileName), 200);
    thread_local std::mt19937_64 random{std::random_device{}()};
    std::string temp;
    int fd = -1;
    for (int attempt = 0; fd < 0; ++attempt) {
        char suffix[24];
        std::snprintf(suffix, sizeof suffix, ".%012llx.tmp", static_cast<unsigned long long>(random() & 0xFFFFFFFFFFFFull));
        temp = folder + "." + base + suffix;
        fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0 && (errno != EEXIST || attempt >= 100))
            throw EFCreateError("Cannot create file \"" + FileName + "\". " + std::strerror(errno));
    }
    ::close(fd);
    bool saved;
    try {
        saved = Save(temp);
    } catch (...) {
        ::unlink(temp.c_str());
        throw;
    }
    if (!saved) {
        ::unlink(temp.c_str());
        return false;
    }
    if (::rename(temp.c_str(), FileName.c_str()) != 0) {
        const int err = errno;
        ::unlink(temp.c_str());
        throw EFCreateError("Cannot create file \"" + FileName + "\". " + std::strerror(err));
    }
    return true;
}
