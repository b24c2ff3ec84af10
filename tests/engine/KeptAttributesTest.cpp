// What a replacement keeps of the file it replaces: the mode and access list from a table of old
// files and owners, never wider than before, and which extended attributes go with it; then the
// same on real files, where the owner and the group are or are not the old file's.

#include <gtest/gtest.h>
#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "engine/KeptAttributes.h"
#include "engine/SafeSave.h"
#include "rtl/FileIo.h"
#include "ScratchFolder.h"

namespace {

// An access list as system.posix_acl_access holds it.
enum : uint16_t { UserObj = 0x01, User = 0x02, GroupObj = 0x04, Group = 0x08, Mask = 0x10, Other = 0x20 };
// One entry of the list; Id defaults to UINT32_MAX for the entries below that name no user or
// group.
struct TAclEntry {
    uint16_t Tag;
    uint16_t Perm;
    uint32_t Id = UINT32_MAX;
};

// Writes little-endian: a 4-byte version, then 8 bytes per entry (2 for the tag, 2 for the
// permissions, 4 for the id). Three entries make 4 + 24 = 28 bytes, so the 15-byte cut in
// ACutListIsNone ends inside the second entry.
std::string Acl(std::initializer_list<TAclEntry> Entries, uint16_t Version = 2)
{
    std::string b;
    const auto put = [&b](uint32_t V, int Bytes) {
        for (int i = 0; i < Bytes; ++i)
            b += static_cast<char>((V >> (8 * i)) & 0xFF);
    };
    put(Version, 4);
    for (const TAclEntry& e : Entries) {
        put(e.Tag, 2);
        put(e.Perm, 2);
        put(e.Id, 4);
    }
    return b;
}

// Marks a file that has no access list, in both the old and the kept columns.
const std::optional<std::string> NoList;

// In Owner, the first flag keeps the owner and the second keeps the group, as the set-bit rows
// show.
struct TAccessCase {
    const char* Name;
    mode_t OldMode;
    std::optional<std::string> OldAcl;
    TKeptOwner Owner;
    TKeptAccess Kept;
};

// Without the owner, the set-user bit drops; without the group, the set-group bit drops and the
// group bits shrink to what others had, 0664 to 0644 and 0670 to 0600, but 0607 keeps its empty
// group bits. With a list, the mode's group bits follow the owning-group entry, not the mask: 0670
// with group entry 4 gives 0640.
const TAccessCase AccessCases[] = {
    {"AllKept", 0640, NoList, {true, true}, {0640, NoList}},
    {"SetBitsWithTheirOwnerAndGroup", 06755, NoList, {true, true}, {06755, NoList}},
    {"SetUserBitWithoutTheOwner", 04755, NoList, {false, true}, {0755, NoList}},
    {"SetGroupBitWithoutTheGroup", 02755, NoList, {true, false}, {0755, NoList}},
    {"WithoutTheGroupNoMoreThanOthersHad", 0664, NoList, {false, false}, {0644, NoList}},
    {"WithoutTheGroupOthersHadNothing", 0670, NoList, {true, false}, {0600, NoList}},
    {"WithoutTheGroupNeverWiderThanItWas", 0607, NoList, {true, false}, {0607, NoList}},
    {"AListsGroupBitsAreItsGroupEntryNotTheMask", 0670,
     Acl({{UserObj, 6}, {User, 7, 1000}, {GroupObj, 4}, {Mask, 7}, {Other, 0}}), {true, true},
     {0640, Acl({{UserObj, 6}, {User, 7, 1000}, {GroupObj, 4}, {Mask, 7}, {Other, 0}})}},
    {"AListsGroupEntryWithinTheMask", 0620,
     Acl({{UserObj, 6}, {GroupObj, 6}, {Group, 2, 1000}, {Mask, 2}, {Other, 0}}), {true, true},
     {0620, Acl({{UserObj, 6}, {GroupObj, 6}, {Group, 2, 1000}, {Mask, 2}, {Other, 0}})}},
    {"AListWithoutTheGroupNoMoreThanOthersHad", 0664,
     Acl({{UserObj, 6}, {User, 6, 1000}, {GroupObj, 6}, {Mask, 6}, {Other, 4}}), {false, false},
     {0644, Acl({{UserObj, 6}, {User, 6, 1000}, {GroupObj, 4}, {Mask, 6}, {Other, 4}})}},
    {"AListWithoutTheGroupOthersHadNothing", 02670,
     Acl({{UserObj, 6}, {User, 6, 1000}, {GroupObj, 7}, {Mask, 7}, {Other, 0}}), {true, false},
     {0600, Acl({{UserObj, 6}, {User, 6, 1000}, {GroupObj, 0}, {Mask, 7}, {Other, 0}})}},
    // What is not a list of that form is no list: the mode as it was, never the folder's default.
    {"AListOfAnotherVersionIsNone", 0640, Acl({{UserObj, 6}, {GroupObj, 4}, {Other, 0}}, 1), {true, true}, {0640, NoList}},
    {"AListWithoutAGroupEntryIsNone", 0640, Acl({{UserObj, 6}, {Other, 0}}), {true, true}, {0640, NoList}},
    {"ACutListIsNone", 0640, Acl({{UserObj, 6}, {GroupObj, 4}, {Other, 0}}).substr(0, 15), {true, true}, {0640, NoList}},
};

// Lets test output show a row by its name.
void PrintTo(const TAccessCase& C, std::ostream* Os)
{
    *Os << C.Name;
}

// Prints modes in octal with a leading 0, so a mismatch reads as 0644 against 0640.
std::string Octal(mode_t Mode)
{
    char s[16];
    std::snprintf(s, sizeof s, "0%o", static_cast<unsigned>(Mode));
    return s;
}

// Prints "none" for no list, otherwise two lower-case hex digits per byte, so a failure shows
// which byte differs.
std::string Hex(const std::optional<std::string>& Bytes)
{
    if (!Bytes)
        return "none";
    std::string s;
    for (unsigned char c : *Bytes) {
        char h[4];
        std::snprintf(h, sizeof h, "%02x", c);
        s += h;
    }
    return s;
}

} // namespace

class KeptAccessTest : public ::testing::TestWithParam<TAccessCase> {};

TEST_P(KeptAccessTest, NeverWiderThanTheOldFile)
{
    const TAccessCase& c = GetParam();
    // The old mode goes in as a regular file's full st_mode, type bits included; the expected mode
    // holds permission bits only.
    const TKeptAccess kept = KeptAccessOf(S_IFREG | c.OldMode, c.OldAcl, c.Owner);
    // Both sides go through Octal and Hex so that failures print readably.
    EXPECT_EQ(Octal(kept.Mode), Octal(c.Kept.Mode));
    EXPECT_EQ(Hex(kept.Acl), Hex(c.Kept.Acl));
}

INSTANTIATE_TEST_SUITE_P(Rows, KeptAccessTest, ::testing::ValuesIn(AccessCases),
                         [](const auto& Info) { return std::string(Info.param.Name); });

TEST(KeptAttributeTest, TheFilesAttributesGoWithItButNotWhatBelongsToTheOldBytes)
{
    // A prefix must match exactly, dot included: "user" with no dot, "USER.k" and "securityx.k"
    // are not kept.
    const struct {
        const char* name;
        bool kept;
    } cases[] = {
        {"user.k", true},
        {"user.xdg.origin.url", true},
        {"trusted.k", true},
        {"security.selinux", true},
        {"security.SMACK64", true},
        // File capabilities and integrity marks vouch for the old bytes.
        {"security.capability", false},
        {"security.ima", false},
        {"security.evm", false},
        // The access lists are kept on their own.
        {"system.posix_acl_access", false},
        {"system.posix_acl_default", false},
        {"system.nfs4_acl", false},
        {"user", false},
        {"USER.k", false},
        {"securityx.k", false},
        {"", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(KeptAttribute(c.name), c.kept) << c.name;
}

namespace {

// A valid file capability (version 2: cap_net_bind_service permitted) and an IMA hash mark.
std::string FileCapability()
{
    std::string b;
    const auto put = [&b](uint32_t V) {
        for (int i = 0; i < 4; ++i)
            b += static_cast<char>((V >> (8 * i)) & 0xFF);
    };
    // Each put writes one little-endian 32-bit word, 20 bytes in all.
    put(0x02000000);
    put(1u << 10);
    put(0);
    put(0);
    put(0);
    return b;
}

std::string ImaMark()
{
    return std::string("\x04\x04", 2) + std::string(32, '\x5a');
}

// Reads without following a link; gives nullopt when the attribute is missing or the call fails,
// including when the value is longer than 256 bytes.
std::optional<std::string> Attribute(const std::string& Path, const char* Name)
{
    char value[256];
    const ssize_t n = ::lgetxattr(Path.c_str(), Name, value, sizeof value);
    if (n < 0)
        return std::nullopt;
    return std::string(value, static_cast<size_t>(n));
}

// The writer handed to SaveViaDescriptor; it writes the three bytes the tests then read back.
bool WriteNew(int Fd)
{
    FileIo::WriteAllOrRaise(Fd, "new", 3);
    return true;
}

} // namespace

class KeepAttributesOfTest : public TempDirTest {};

TEST_F(KeepAttributesOfTest, AReplacementTakesTheFilesAttributesAndNoneOfTheOldBytesMarks)
{
    if (!RunningAsRoot())
        GTEST_SKIP() << "only root sets trusted.* attributes and file capabilities";
    const std::string out = Path("out");
    WriteFile(out, "old");
    const struct {
        const char* name;
        std::string value;
        bool kept;
    } cases[] = {
        {"user.k", "u", true},
        {"trusted.k", "t", true},
        {"security.capability", FileCapability(), false},
        {"security.ima", ImaMark(), false},
    };
    std::vector<bool> set;
    std::string notSet;
    for (const auto& c : cases) {
        // Records for each row whether the attribute could be set at all; rows that could not be
        // set are left out of the check and named in the skip message.
        set.push_back(::lsetxattr(out.c_str(), c.name, c.value.data(), c.value.size(), 0) == 0);
        if (!set.back())
            notSet += std::string(notSet.empty() ? "" : ", ") + c.name + " (" + std::strerror(errno) + ")";
    }

    ASSERT_TRUE(SaveViaDescriptor(out, WriteNew));
    ASSERT_EQ(ReadFile(out), "new");
    for (size_t i = 0; i < std::size(cases); ++i) {
        if (set[i]) {
            // Kept rows must carry the same value; the capability and the IMA mark must be gone.
            EXPECT_EQ(Attribute(out, cases[i].name), cases[i].kept ? std::optional<std::string>(cases[i].value) : std::nullopt)
                << cases[i].name;
        }
    }
    // The skip comes after the checks, so the rows that did run still count.
    if (!notSet.empty())
        GTEST_SKIP() << "the other rows ran; the scratch folder's file system does not take " << notSet;
}

TEST_F(KeepAttributesOfTest, WithoutTheOldGroupTheNewOneGetsNoMoreThanOthersHad)
{
    if (!RunningAsRoot())
        GTEST_SKIP() << "only root makes a file another user replaces";
    // Root's files in a folder anyone may write, replaced by nobody: neither the owner nor the
    // group can be kept.
    constexpr uid_t Nobody = 65534;
    const std::string folder = Path("open");
    // mkdir's mode is narrowed by the umask, so chmod sets 0777 outright.
    ASSERT_EQ(::mkdir(folder.c_str(), 0777), 0);
    ASSERT_EQ(::chmod(folder.c_str(), 0777), 0);
    // 0711 lets nobody pass through the scratch folder to reach open without listing it.
    ASSERT_EQ(::chmod(Dir.c_str(), 0711), 0);
    const struct {
        const char* name;
        mode_t mode;
        std::optional<std::string> acl;
        mode_t kept;
        std::optional<std::string> keptAcl;
    } cases[] = {
        {"others may read", 0664, NoList, 0644, NoList},
        {"others have nothing", 0660, NoList, 0600, NoList},
        {"the set-group bit", 02775, NoList, 0755, NoList},
        {"a list", 0660, Acl({{UserObj, 6}, {User, 6, 1000}, {GroupObj, 6}, {Mask, 6}, {Other, 0}}), 0660,
         Acl({{UserObj, 6}, {User, 6, 1000}, {GroupObj, 0}, {Mask, 6}, {Other, 0}})},
    };
    for (const auto& c : cases) {
        const std::string file = folder + "/out";
        WriteFile(file, "old");
        // A file owned by root:root means the replacing user can keep neither the owner nor the
        // group.
        ASSERT_EQ(::chown(file.c_str(), 0, 0), 0);
        ASSERT_EQ(::chmod(file.c_str(), c.mode), 0) << c.name;
        // The list is set after chmod, since chmod on a file with a list rewrites the list's mask
        // entry.
        if (c.acl && ::lsetxattr(file.c_str(), "system.posix_acl_access", c.acl->data(), c.acl->size(), 0) != 0) {
            ADD_FAILURE() << c.name << ": the access list cannot be set: " << std::strerror(errno);
            continue;
        }
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            bool saved = false;
            try {
                // Supplementary groups and the group are dropped before the user, since a process
                // that has given up root can no longer change them; any throw exits with 1 instead
                // of unwinding into the test in the child.
                saved = ::setgroups(0, nullptr) == 0 && ::setgid(Nobody) == 0 && ::setuid(Nobody) == 0 &&
                        SaveViaDescriptor(file, WriteNew);
            } catch (...) {
            }
            ::_exit(saved ? 0 : 1);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        // A failed save or a failed change of identity shows up here as a non-zero exit.
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << c.name;
        struct stat st {};
        ASSERT_EQ(::lstat(file.c_str(), &st), 0);
        EXPECT_EQ(ReadFile(file), "new") << c.name;
        // The new file is made by nobody, so nobody owns it.
        EXPECT_EQ(st.st_uid, Nobody) << c.name;
        // 0664 gives 0644 and 02775 gives 0755. For the list row, the mode's group bits show the
        // mask's 6 while the list's owning-group entry drops to 0, as others had 0.
        EXPECT_EQ(Octal(st.st_mode & 07777), Octal(c.kept)) << c.name;
        EXPECT_EQ(Hex(Attribute(file, "system.posix_acl_access")), Hex(c.keptAcl)) << c.name;
        ::unlink(file.c_str());
    }
}
