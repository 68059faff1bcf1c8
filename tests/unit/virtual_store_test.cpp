#include "os/virtual_store.h"

#include <gtest/gtest.h>

namespace {

const os::VirtualStoreFolders pia = {
    {"C:\\Program Files", "C:\\Program Files (x86)", "C:\\ProgramData", "C:\\Windows"},
    "C:\\Users\\Pia\\AppData\\Local"};

#define STORE "C:\\Users\\Pia\\AppData\\Local\\VirtualStore"

struct StoreCase {
    const char* path;
    const char* store;  // nullptr: not virtualised
};

const StoreCase storeCases[] = {
    {"C:\\Program Files (x86)\\GeneRally\\Tracks\\monza.trk",
     STORE "\\Program Files (x86)\\GeneRally\\Tracks\\monza.trk"},
    {"C:\\Program Files\\GeneRally\\monza.flg", STORE "\\Program Files\\GeneRally\\monza.flg"},
    {"C:\\ProgramData\\GeneRally\\monza.trk", STORE "\\ProgramData\\GeneRally\\monza.trk"},
    {"C:\\Windows\\monza.trk", STORE "\\Windows\\monza.trk"},
    // As the settings file keeps it: names match without regard to case, and keep theirs.
    {"c:\\program files (x86)\\generally\\monza.trk",
     STORE "\\program files (x86)\\generally\\monza.trk"},
    {"C:\\PROGRAM FILES\\GeneRally\\monza.trk", STORE "\\PROGRAM FILES\\GeneRally\\monza.trk"},
    {"C:\\Program Files (x86)\\Gene\xc4lly\\monza.trk",
     STORE "\\Program Files (x86)\\Gene\xc4lly\\monza.trk"},
    // Whole names only.
    {"C:\\Program Files Extra\\GeneRally\\monza.trk", nullptr},
    {"C:\\Program Files (x86)x\\monza.trk", nullptr},
    {"C:\\ProgramDataOld\\monza.trk", nullptr},
    {"C:\\Games\\GeneRally\\monza.trk", nullptr},
    {"C:\\Games\\Program Files\\monza.trk", nullptr},
    // Other drives and network paths are not the protected folders.
    {"D:\\Program Files\\GeneRally\\monza.trk", nullptr},
    {"\\\\server\\share\\Program Files\\GeneRally\\monza.trk", nullptr},
    {"\\\\?\\UNC\\server\\share\\Program Files\\monza.trk", nullptr},
    // Device and extended forms of a drive path name the same file.
    {"\\\\?\\C:\\Program Files\\GeneRally\\monza.trk",
     STORE "\\Program Files\\GeneRally\\monza.trk"},
    {"\\\\.\\c:\\Windows\\monza.trk", STORE "\\Windows\\monza.trk"},
    // Already the game's copy.
    {STORE "\\Program Files (x86)\\GeneRally\\monza.trk", nullptr},
    {"c:\\users\\pia\\appdata\\local\\virtualstore\\windows\\monza.trk", nullptr},
    // A protected folder itself is no file in it.
    {"C:\\Program Files", nullptr},
    {"C:\\Program Files\\", nullptr},
    // Separators and the parts "." and "..", resolved as Windows does.
    {"C:/Program Files (x86)/GeneRally/monza.trk",
     STORE "\\Program Files (x86)\\GeneRally\\monza.trk"},
    {"C:\\Program Files (x86)\\\\GeneRally\\.\\old\\..\\monza.trk",
     STORE "\\Program Files (x86)\\GeneRally\\monza.trk"},
    {"C:\\Games\\..\\Program Files\\monza.trk", STORE "\\Program Files\\monza.trk"},
    {"C:\\..\\Windows\\monza.trk", STORE "\\Windows\\monza.trk"},
    {"C:\\Program Files\\..\\Games\\monza.trk", nullptr},
    // Not a full path.
    {"Program Files\\GeneRally\\monza.trk", nullptr},
    {"C:Program Files\\GeneRally\\monza.trk", nullptr},
    {"\\Program Files\\GeneRally\\monza.trk", nullptr},
    {"", nullptr},
};

TEST(VirtualStore, PathsUnderProtectedFoldersGoToTheStoreWithoutTheirDriveLetter) {
    for (const StoreCase& c : storeCases) {
        SCOPED_TRACE(c.path);
        const std::optional<std::string> store = os::virtualStorePath(c.path, pia);
        if (c.store == nullptr) {
            EXPECT_EQ(store, std::nullopt);
        } else {
            EXPECT_EQ(store, std::string(c.store));
        }
    }
}

TEST(VirtualStore, FoldersMatchInAnyCaseWithOrWithoutAClosingSeparator) {
    const os::VirtualStoreFolders spelt = {{"c:\\program files\\", "C:/Program Files (x86)/"},
                                           "C:\\Users\\Pia\\AppData\\Local\\"};
    EXPECT_EQ(os::virtualStorePath("C:\\Program Files (x86)\\GeneRally\\monza.trk", spelt),
              std::string(STORE "\\Program Files (x86)\\GeneRally\\monza.trk"));
    EXPECT_EQ(os::virtualStorePath("C:\\PROGRAM FILES\\monza.trk", spelt),
              std::string(STORE "\\PROGRAM FILES\\monza.trk"));
    EXPECT_EQ(os::virtualStorePath("C:\\ProgramData\\monza.trk", spelt), std::nullopt)
        << "only the folders given count";
}

TEST(VirtualStore, OnlyTheProtectedFoldersOfTheDriveTheyAreOnCount) {
    const os::VirtualStoreFolders elsewhere = {{"D:\\Apps", "C:\\Windows"}, "E:\\Local"};
    EXPECT_EQ(os::virtualStorePath("D:\\Apps\\GeneRally\\monza.trk", elsewhere),
              std::string("E:\\Local\\VirtualStore\\Apps\\GeneRally\\monza.trk"));
    EXPECT_EQ(os::virtualStorePath("C:\\Apps\\GeneRally\\monza.trk", elsewhere), std::nullopt);
}

// A service's profile lies under the Windows folder: its own store is not virtualised again.
TEST(VirtualStore, AStoreInsideAProtectedFolderIsNotMappedAgain) {
    const os::VirtualStoreFolders service = {
        {"C:\\Windows"}, "C:\\Windows\\ServiceProfiles\\LocalService\\AppData\\Local"};
    const std::string store =
        "C:\\Windows\\ServiceProfiles\\LocalService\\AppData\\Local\\VirtualStore";
    EXPECT_EQ(os::virtualStorePath("C:\\Windows\\GeneRally\\monza.trk", service),
              store + "\\Windows\\GeneRally\\monza.trk");
    EXPECT_EQ(os::virtualStorePath(store + "\\Windows\\GeneRally\\monza.trk", service),
              std::nullopt);
    EXPECT_EQ(os::virtualStorePath(store, service), std::nullopt);
}

// What the system tells of a file, and where the file therefore is. The first rows are
// one track as the system may report it: through its final path, through a drive letter
// mapped onto its game folder (Wine reports the mapped letter whatever name was opened),
// and, not there yet, through the nearest folder that is.
struct PlaceCase {
    const char* finalPath;
    const char* rootLocation;
    std::vector<std::string> missing;
    const char* real;
};

#define TRACK "C:\\Program Files (x86)\\GeneRally\\Tracks\\monza.trk"

const PlaceCase placeCases[] = {
    {"\\\\?\\" TRACK, "", {}, TRACK},
    {"\\\\?\\G:\\Tracks\\monza.trk", "C:\\Program Files (x86)\\GeneRally", {}, TRACK},
    {"\\\\?\\G:\\Tracks\\monza.trk", "C:\\Program Files (x86)\\GeneRally\\", {}, TRACK},
    {"\\\\?\\G:\\", "C:\\Program Files (x86)\\GeneRally", {"Tracks", "monza.trk"}, TRACK},
    {"\\\\?\\C:\\Program Files (x86)\\GeneRally", "", {"Tracks", "monza.trk"}, TRACK},
    {TRACK, "", {}, TRACK},
    // A drive's own root and a network share stay as they are.
    {"\\\\?\\C:\\", "", {"monza.trk"}, "C:\\monza.trk"},
    {"\\\\?\\UNC\\server\\share\\GeneRally",
     "",
     {"monza.trk"},
     "\\\\server\\share\\GeneRally\\monza.trk"},
};

TEST(VirtualStore, AFileIsWhereTheSystemSaysItIs) {
    for (const PlaceCase& c : placeCases) {
        SCOPED_TRACE(c.finalPath);
        EXPECT_EQ(os::realPath(c.finalPath, c.rootLocation, c.missing), c.real);
    }
}

TEST(VirtualStore, NoStoreWithoutALocalAppDataFolder) {
    const os::VirtualStoreFolders none = {{"C:\\Program Files"}, ""};
    EXPECT_EQ(os::virtualStorePath("C:\\Program Files\\GeneRally\\monza.trk", none), std::nullopt);
}

}  // namespace
