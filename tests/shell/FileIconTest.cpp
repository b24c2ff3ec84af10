// File icons from the desktop's icon theme, through Qt's icon provider.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "shell/FileIcons.h"

namespace {

TEST(FileIconTest, LargeAndSmallIconsForAnExistingFileOnly)
{
    const std::string path = (std::filesystem::temp_directory_path() / "hq_icon_probe.txt").string();
    std::FILE* f = std::fopen(path.c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fclose(f);
    // The file is removed before the checks, so the later call asks for a path that no longer
    // exists. That call and the empty path give no icon, while the icons taken while the file
    // existed are 32 and 16 pixels.
    HICON large = GetFileIcon(path, TFileIconSize::Large);
    HICON small = GetFileIcon(path, TFileIconSize::Small);
    std::remove(path.c_str());
    ASSERT_TRUE(large);
    ASSERT_TRUE(small);
    EXPECT_EQ(IconWidth(large), 32);
    EXPECT_EQ(IconHeight(small), 16);
    EXPECT_FALSE(GetFileIcon(path, TFileIconSize::Large));
    EXPECT_FALSE(GetFileIcon("", TFileIconSize::Small));
}

}  // namespace
