/*
 * Points HOME and XDG_CONFIG_HOME at a fresh scratch folder and unsets XDG_DESKTOP_DIR for as long
 * as the object lives, then puts each variable back as it was. The constructor saves each value,
 * or the fact that it was unset, before changing it, and the destructor restores exactly that
 * state. The scratch folder member is built before the constructor body runs, so Root can be taken
 * from it. It is destroyed after the destructor body, so the folder goes only once the environment
 * no longer names it.
 */
#pragma once
// A throw-away home folder: HOME and XDG_CONFIG_HOME point into it while the object lives.

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "ScratchFolder.h"

class TTempHome {
public:
    TTempHome()
    {
        Root = FScratch.Root();
        Save("HOME", FHome);
        Save("XDG_CONFIG_HOME", FConfigHome);
        Save("XDG_DESKTOP_DIR", FDesktopDir);
        ::setenv("HOME", Root.c_str(), 1);
        ::setenv("XDG_CONFIG_HOME", (Root + "/.config").c_str(), 1);
        ::unsetenv("XDG_DESKTOP_DIR");
        // Makes the folder that XDG_CONFIG_HOME now names, so code under test finds a config home
        // that already exists.
        std::filesystem::create_directories(Root + "/.config");
    }

    ~TTempHome()
    {
        Restore("HOME", FHome);
        Restore("XDG_CONFIG_HOME", FConfigHome);
        Restore("XDG_DESKTOP_DIR", FDesktopDir);
    }

    TTempHome(const TTempHome&) = delete;
    TTempHome& operator=(const TTempHome&) = delete;

    // Creates Root/relative (and its parents) and returns its absolute path.
    std::string MakeDir(const std::string& relative) const
    {
        const std::string path = Root + "/" + relative;
        std::filesystem::create_directories(path);
        return path;
    }

    static bool IsDirectory(const std::string& path) { return TScratchFolder::IsDirectory(path); }

private:
    TScratchFolder FScratch{"hq-shell"};

public:
    std::string Root;

private:
    // Leaves slot empty when the variable is unset, and Restore reads an empty slot as "unset it
    // again".
    static void Save(const char* name, std::optional<std::string>& slot)
    {
        if (const char* value = std::getenv(name))
            slot = value;
    }
    static void Restore(const char* name, const std::optional<std::string>& slot)
    {
        if (slot)
            ::setenv(name, slot->c_str(), 1);
        else
            ::unsetenv(name);
    }

    std::optional<std::string> FHome, FConfigHome, FDesktopDir;
};
