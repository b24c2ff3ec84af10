#pragma once
// A throw-away folder removed with its owner, a test fixture built on it, and whole-file helpers.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

class TScratchFolder {
public:
    explicit TScratchFolder(const std::string& Prefix = "hq-test")
    {
        std::string pattern = (std::filesystem::temp_directory_path() / (Prefix + "-XXXXXX")).string();
        if (::mkdtemp(pattern.data()))
            FRoot = pattern;
    }
    ~TScratchFolder()
    {
        if (FRoot.empty())
            return;
        // Give back rights a test may have taken away, so the folder can go.
        std::error_code ec;
        for (auto& e : std::filesystem::recursive_directory_iterator(FRoot, ec))
            ::chmod(e.path().c_str(), 0700);
        ::chmod(FRoot.c_str(), 0700);
        std::filesystem::remove_all(FRoot, ec);
    }
    TScratchFolder(const TScratchFolder&) = delete;
    TScratchFolder& operator=(const TScratchFolder&) = delete;

    bool Made() const noexcept { return !FRoot.empty(); }
    // The folder's absolute path, without a trailing "/".
    const std::string& Root() const noexcept { return FRoot; }
    std::string Path(const std::string& Name) const { return FRoot + "/" + Name; }
    // Writes Name with Content and returns its path.
    std::string File(const std::string& Name, const std::string& Content = "x") const
    {
        const std::string p = Path(Name);
        WriteFile(p, Content);
        return p;
    }
    // Creates Name (and its parents) and returns its path.
    std::string Folder(const std::string& Name) const
    {
        const std::string p = Path(Name);
        std::filesystem::create_directories(p);
        return p;
    }
    // Every name in the folder (to see that no temporary file is left behind).
    size_t EntryCount() const
    {
        return static_cast<size_t>(std::distance(std::filesystem::directory_iterator(FRoot), {}));
    }

    static void WriteFile(const std::string& Path, const std::string& Bytes)
    {
        std::ofstream f(Path, std::ios::binary | std::ios::trunc);
        f << Bytes;
    }
    static std::string ReadFile(const std::string& Path)
    {
        std::ifstream f(Path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(f), {});
    }
    static bool Exists(const std::string& Path)
    {
        struct stat st;
        return ::lstat(Path.c_str(), &st) == 0;
    }
    static bool IsDirectory(const std::string& Path)
    {
        struct stat st {};
        return ::stat(Path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
    }

private:
    std::string FRoot;
};

// A scratch folder per test; Dir ends with "/".
class TempDirTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(FScratch.Made());
        Dir = FScratch.Root() + "/";
    }
    std::string Path(const std::string& Name) const { return Dir + Name; }
    size_t EntryCount() const { return FScratch.EntryCount(); }
    static void WriteFile(const std::string& P, const std::string& Bytes) { TScratchFolder::WriteFile(P, Bytes); }
    static std::string ReadFile(const std::string& P) { return TScratchFolder::ReadFile(P); }
    static bool Exists(const std::string& P) { return TScratchFolder::Exists(P); }

    std::string Dir;

private:
    TScratchFolder FScratch;
};

// Whether the tests run with the rights to read anything (root ignores file modes).
inline bool RunningAsRoot()
{
    return ::geteuid() == 0;
}
