// The folders that Windows virtualises for old programs, as this system names them.

#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <string>
#include <vector>

#include "os/virtual_store.h"

namespace {

std::string environment(const char* name) {
    char value[1024];
    const DWORD length = GetEnvironmentVariableA(name, value, sizeof value);
    return length > 0 && length < sizeof value ? std::string(value, length) : std::string();
}

std::string lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; });
    return text;
}

TEST(SystemVirtualStoreFolders, AreTheFoldersTheEnvironmentNames) {
    const os::VirtualStoreFolders folders = os::systemVirtualStoreFolders();
    std::vector<std::string> expected;
    for (const char* name : {"ProgramFiles", "ProgramFiles(x86)", "ProgramData", "SystemRoot"}) {
        const std::string folder = environment(name);
        ASSERT_FALSE(folder.empty()) << name;
        expected.push_back(lower(folder));
    }
    std::vector<std::string> found;
    for (const std::string& folder : folders.protectedFolders) found.push_back(lower(folder));
    EXPECT_EQ(found, expected);
    const std::string localAppData = environment("LOCALAPPDATA");
    ASSERT_FALSE(localAppData.empty());
    EXPECT_EQ(lower(folders.localAppData), lower(localAppData));

    const std::string track = environment("ProgramFiles(x86)") + "\\GeneRally\\Tracks\\monza.trk";
    EXPECT_EQ(lower(os::virtualStorePath(track, folders).value_or("none")),
              lower(localAppData + "\\VirtualStore" + track.substr(2)));
}

}  // namespace
