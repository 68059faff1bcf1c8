#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "fixtures.h"
#include "os/file_access.h"

namespace {

namespace fs = std::filesystem;
using os::FileProblem;

std::vector<std::string> namesIn(const std::string& folder, FileProblem& problem) {
    std::vector<os::FolderEntry> entries;
    problem = os::listFolder(folder, entries);
    std::vector<std::string> names;
    for (const auto& entry : entries) {
        EXPECT_TRUE(entry.exact) << entry.name;
        names.push_back(entry.name);
    }
    std::sort(names.begin(), names.end());
    return names;
}

TEST(Folders, ListTheirNamesAndAreToldFromFiles) {
    ScratchDir dir;
    writeFile(dir.file("a.trk"), Bytes(3, 1));
    writeFile(dir.file("B.TRK"), Bytes(3, 2));
    fs::create_directory(dir.path / "inner");
    writeFile((dir.path / "inner" / "deep.trk").string(), Bytes(3, 3));

    FileProblem problem = FileProblem::IoError;
    EXPECT_EQ(namesIn(dir.path.string(), problem),
              (std::vector<std::string>{"B.TRK", "a.trk", "inner"}));
    EXPECT_EQ(problem, FileProblem::None);
    EXPECT_EQ(namesIn(dir.file("inner") + "/", problem), std::vector<std::string>{"deep.trk"});
    EXPECT_EQ(problem, FileProblem::None);
    EXPECT_EQ(namesIn(dir.file("nowhere"), problem), std::vector<std::string>{});
    EXPECT_EQ(problem, FileProblem::NotFound);

    EXPECT_TRUE(os::isFolder(dir.path.string()));
    EXPECT_TRUE(os::isFolder(dir.file("inner")));
    EXPECT_FALSE(os::isFolder(dir.file("a.trk")));
    EXPECT_FALSE(os::isFolder(dir.file("nowhere")));
}

// The store of versions names its folders with their closing separator.
TEST(Folders, AreTakenNamesWithOrWithoutTheirClosingSeparator) {
    ScratchDir dir;
    fs::create_directory(dir.path / "inner");
    const std::string separator(1, fs::path::preferred_separator);
    EXPECT_TRUE(os::nameTaken(dir.file("inner")));
    EXPECT_TRUE(os::nameTaken(dir.file("inner") + separator));
    EXPECT_FALSE(os::nameTaken(dir.file("nowhere") + separator));
}

TEST(Folders, RemovingANameLeavesWhatALinkLeadsTo) {
    ScratchDir dir;
    const std::string copy = dir.file("t.trk.1.bak");
    writeFile(copy, Bytes(5, 1));
    EXPECT_EQ(os::removeName(copy), FileProblem::None);
    EXPECT_FALSE(fileExistsOnDisk(copy));
    EXPECT_EQ(os::removeName(copy), FileProblem::NotFound);
#ifndef _WIN32
    const std::string target = dir.file("t.trk");
    writeFile(target, Bytes(5, 2));
    fs::create_symlink(target, copy);
    EXPECT_EQ(os::removeName(copy), FileProblem::None);
    EXPECT_FALSE(fs::is_symlink(copy));
    EXPECT_EQ(readFile(target), Bytes(5, 2));
#endif
}

// The store's folders are made as they are needed, under any depth of missing ones.
TEST(Folders, AreMadeWithTheFoldersAboveThemThatAreMissing) {
    ScratchDir dir;
    writeFile(dir.file("file"), Bytes(3, 1));
    fs::create_directory(dir.path / "there");
    struct Case {
        std::string below;  // within the scratch folder
        bool made;
    };
    const Case cases[] = {
        {"there", true},         // already there
        {"new", true},           // one missing
        {"a/b/c/d", true},       // several missing
        {"there/e/f/", true},    // with its closing separator
        {"file/inside", false},  // a file stands where a folder should be
        {"file", false},         // a file has the name itself
    };
    for (const Case& c : cases) {
        const std::string folder = (dir.path / c.below).string();
        const FileProblem problem = os::makeFolders(folder);
        EXPECT_EQ(problem == FileProblem::None && fs::is_directory(folder), c.made) << c.below;
    }
}

}  // namespace
