// Where a file really is under Wine, whatever name leads to it, and so which VirtualStore
// copy the game would use. tests/win32/real_location.sh makes the game folder under
// Program Files (x86) in the build's Wine prefix, Unix links to it and a drive letter
// mapped onto it (as subst maps one on Windows), none of which a Windows program can
// make under Wine 8, and names them in the environment.

#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <vector>

#include "os/file_access.h"
#include "os/virtual_store.h"
#include "os/win32_handles.h"

namespace {

std::string environment(const char* name) {
    char value[1024];
    const DWORD length = GetEnvironmentVariableA(name, value, sizeof value);
    return length > 0 && length < sizeof value ? std::string(value, length) : std::string();
}

std::string shortName(const std::string& path) {
    char name[MAX_PATH];
    const DWORD length = GetShortPathNameA(path.c_str(), name, sizeof name);
    return length > 0 && length < sizeof name ? std::string(name, length) : std::string();
}

std::string finalPath(const std::string& path) {
    const os::KernelHandle file(CreateFileA(path.c_str(), FILE_READ_ATTRIBUTES, 7, nullptr,
                                            OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    char name[MAX_PATH];
    const DWORD length = file ? GetFinalPathNameByHandleA(file.get(), name, sizeof name, 0) : 0;
    return length > 0 && length < sizeof name ? std::string(name, length) : std::string();
}

struct Spelling {
    std::string name;
    std::string path;
    std::string file;  // the path beneath the game folder that it names
};

TEST(RealLocation, EveryNameOfAGameFileIsOnePlaceWithOneCopy) {
    const std::string game = environment("TARVIK_GAME_FOLDER");
    const std::string drive = environment("TARVIK_MAPPED_DRIVE");
    ASSERT_FALSE(game.empty()) << "run by tests/win32/real_location.sh";
    const std::string track = "Tracks\\Grand Prix.trk";
    ASSERT_EQ(finalPath(game + "\\" + track), "\\\\?\\" + drive + "\\" + track)
        << "Wine names the files beneath a mapped drive by its letter, whatever name opens them";
    const std::string shortGame = shortName(game);
    const std::string shortTrack = shortName(game + "\\" + track);
    ASSERT_FALSE(shortGame.empty() || shortGame == game || shortTrack.empty());

    std::vector<Spelling> spellings = {{"8.3 names", shortTrack, track}};
    const std::pair<const char*, std::string> folders[] = {
        {"long names", game},
        {"the folder's 8.3 name", shortGame},
        {"a link to the folder", environment("TARVIK_LINKED_FOLDER")},
        {"a link to the folder beside it", environment("TARVIK_SIBLING_LINK")},
        {"a drive mapped onto the folder", drive},
    };
    // A track, a new file beside it, and a new file in a folder that is not there yet.
    for (const auto& [how, folder] : folders)
        for (const std::string& file :
             {track, std::string("Tracks\\new.trk"), std::string("Later\\new.trk")})
            spellings.push_back({how, folder + "\\" + file, file});

    const std::string store = environment("LOCALAPPDATA") + "\\VirtualStore" + game.substr(2);
    for (const Spelling& s : spellings) {
        SCOPED_TRACE(s.name + ": " + s.path);
        EXPECT_EQ(os::realLocation(s.path), game + "\\" + s.file);
        EXPECT_EQ(os::systemFiles().virtualStoreOf(s.path).value_or("none"), store + "\\" + s.file);
    }
}

// A link in Program Files to a folder elsewhere leads out of it: what lies there is not
// virtualised, though its name begins with Program Files.
TEST(RealLocation, ALinkOutOfProgramFilesLeadsToAFileThatIsNotVirtualised) {
    const std::string game = environment("TARVIK_GAME_FOLDER");
    const std::string beside = environment("TARVIK_BESIDE_FOLDER");
    ASSERT_FALSE(game.empty() || beside.empty()) << "run by tests/win32/real_location.sh";
    for (const char* name : {"monza.trk", "new.trk"}) {
        const std::string path = game + "\\Elsewhere\\" + name;
        SCOPED_TRACE(path);
        EXPECT_EQ(os::realLocation(path), beside + "\\" + name);
        EXPECT_EQ(os::systemFiles().virtualStoreOf(path), std::nullopt);
    }
}

}  // namespace
