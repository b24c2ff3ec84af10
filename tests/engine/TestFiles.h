#pragma once
// A scratch folder per test, and whole-file helpers.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

class TempDirTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        char tmpl[] = "/tmp/hq-engine-XXXXXX";
        ASSERT_NE(::mkdtemp(tmpl), nullptr);
        Dir = std::string(tmpl) + "/";
    }
    void TearDown() override
    {
        // Restore permissions a test may have taken away, so the folder can go.
        std::error_code ec;
        for (auto& e : std::filesystem::recursive_directory_iterator(Dir, ec))
            ::chmod(e.path().c_str(), 0700);
        ::chmod(Dir.c_str(), 0700);
        std::filesystem::remove_all(Dir, ec);
    }
    std::string Path(const std::string& name) const { return Dir + name; }

    static void WriteFile(const std::string& path, const std::string& bytes)
    {
        std::ofstream f(path, std::ios::binary | std::ios::trunc);
        f << bytes;
    }
    static std::string ReadFile(const std::string& path)
    {
        std::ifstream f(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(f), {});
    }
    static bool Exists(const std::string& path)
    {
        struct stat st;
        return ::lstat(path.c_str(), &st) == 0;
    }
    // Every name in the folder (to see that no temporary file is left behind).
    size_t EntryCount() const
    {
        return static_cast<size_t>(std::distance(std::filesystem::directory_iterator(Dir), {}));
    }

    std::string Dir;
};

// Whether the tests run with the rights to read anything (root ignores file modes).
inline bool RunningAsRoot()
{
    return ::geteuid() == 0;
}
