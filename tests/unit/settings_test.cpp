#include <gtest/gtest.h>

#include <algorithm>

#include "app/settings_file.h"
#include "fixtures.h"

namespace {

Bytes bytesOf(const std::string& text) { return Bytes(text.begin(), text.end()); }

struct SettingsCase {
    const char* name;
    std::string file;
    std::string game;
    std::string track;
};

const std::string Bom = "\xEF\xBB\xBF";

const SettingsCase settingsCases[] = {
    {"as written", "GeneRally = c:\\gr\\\r\ntrack = c:\\gr\\tracks\\monza.trk\r\n", "c:\\gr\\",
     "c:\\gr\\tracks\\monza.trk"},
    {"no blanks around the equals sign", "track=c:\\a.trk", "nix", "c:\\a.trk"},
    {"capital key, blanks everywhere, LF only",
     "  \tTRACK   =  \t c:\\a.trk \t \nGENERALLY=d:\\g\\", "d:\\g\\", "c:\\a.trk"},
    {"capital letters in values are lowered",
     "track = C:\\GR\\Monza.TRK\rGeneRally = \xC0\xDE\xD7\xDF", "\xE0\xFE\xF7\xDF",
     "c:\\gr\\monza.trk"},
    {"first of two lines wins", "track = first\r\ntrack = second\r\n", "nix", "first"},
    {"comments and blank lines are passed over",
     "; track = commented\r\n\r\n\r\n  ;x\ntrack = real", "nix", "real"},
    {"a key after a group line is not found", "GeneRally = g\\\r\n[Group]\r\ntrack = hidden\r\n",
     "g\\", "nix"},
    {"key line without equals sign gives the empty value", "track\r\n", "nix", ""},
    {"key present with an empty value", "track =   \r\nGeneRally =", "", ""},
    {"equals and semicolon inside a value belong to it", "track = a=b;c", "nix", "a=b;c"},
    {"the marker in capitals reads as the marker", "track = NIX", "nix", "nix"},
    {"empty file", "", "nix", "nix"},
    {"only a byte-order mark", Bom, "nix", "nix"},
    {"byte-order mark: code points up to 255 become single bytes",
     Bom + "track = c:\\caf\xC3\xA9\\\xC3\x84.trk", "nix", "c:\\caf\xE9\\\xE4.trk"},
    {"byte-order mark: a code point above 255 empties the value", Bom + "track = \xE2\x82\xAC.trk",
     "nix", ""},
    {"byte-order mark: a malformed sequence empties the value", Bom + "track = a\xC3(b", "nix", ""},
    {"byte-order mark: an overlong form is malformed", Bom + "track = \xE0\x81\x81", "nix", ""},
    {"byte-order mark: a sequence cut off at the end is dropped", Bom + "track = ab\xC3", "nix",
     "ab"},
    {"without the mark, bytes are taken as they are", "track = caf\xC3\xA9", "nix", "caf\xE3\xA9"},
    {"other keys are ignored", "trackname = x\r\ntracks = y\r\n", "nix", "nix"},
};

TEST(Settings, ReaderGivesTheValuesOfEachFile) {
    for (const auto& c : settingsCases) {
        ScratchDir dir;
        const std::string path = dir.file("tarvik.prf");
        writeFile(path, bytesOf(c.file));
        AppState app;
        loadSettings(app, path);
        EXPECT_EQ(app.gamePath, c.game) << c.name;
        EXPECT_EQ(app.trackPath, c.track) << c.name;
    }
}

TEST(Settings, MissingFileGivesTheMarkerForBothKeys) {
    ScratchDir dir;
    AppState app;
    loadSettings(app, dir.file("tarvik.prf"));
    EXPECT_EQ(app.gamePath, NoneMarker);
    EXPECT_EQ(app.trackPath, NoneMarker);
}

TEST(Settings, WriterProducesExactlyTheTwoLines) {
    ScratchDir dir;
    const std::string path = dir.file("tarvik.prf");
    writeFile(path, bytesOf(Bom + "; old comment\r\n[Group]\r\nextra = 1\r\n"));
    AppState app;
    app.gamePath = "c:\\games\\generally\\";
    app.trackPath = "c:\\games\\generally\\tracks\\monza.trk";
    saveSettings(app, path);
    EXPECT_EQ(readFile(path), bytesOf("GeneRally = c:\\games\\generally\\\r\n"
                                      "track = c:\\games\\generally\\tracks\\monza.trk\r\n"));
    EXPECT_EQ(temporaryFilesIn(dir.path.string()), std::vector<std::string>{});
}

TEST(Settings, WrittenValuesReadBackUnchanged) {
    ScratchDir dir;
    const std::string path = dir.file("tarvik.prf");
    AppState written;
    written.gamePath = "d:\\spiele\\gr\\";
    written.trackPath = NoneMarker;
    saveSettings(written, path);
    AppState read;
    loadSettings(read, path);
    EXPECT_EQ(read.gamePath, written.gamePath);
    EXPECT_EQ(read.trackPath, written.trackPath);
}

// A folder that takes no new files, but lets its files be changed: the new file beside the
// settings cannot be made, so the file is rewritten where it is; a write there that fails
// gives it back what it held, and where there is no file, none is made.
TEST(Settings, AFolderThatTakesNoNewFilesHasTheFileRewrittenWhereItIs) {
    struct Case {
        const char* name;
        bool fileThere;
        bool writeFails;  // the disk fills up after a few bytes, once
        bool saved;
    };
    const Case cases[] = {
        {"the file is there", true, false, true},
        {"the write there fails", true, true, false},
        {"no file there", false, false, false},
    };
    const Bytes old = bytesOf("; kept by hand\r\nGeneRally = c:\\old\\\r\ntrack = nix\r\n");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchDir dir;
        const std::string path = dir.file("tarvik.prf");
        if (c.fileThere) writeFile(path, old);
        os::FileSystem files = os::systemFiles();
        files.createExclusive = [](const std::string&, os::FileHandle&) {
            return os::FileProblem::FolderRefusesNewFiles;
        };
        const auto write = files.write;
        bool failed = false;
        files.write = [&](os::NativeHandle file, const std::uint8_t* data, std::size_t size) {
            if (!c.writeFails || failed) return write(file, data, size);
            failed = true;
            write(file, data, std::min<std::size_t>(size, 5));
            return os::FileProblem::DiskFull;
        };
        AppState app;
        app.gamePath = "c:\\games\\generally\\";
        app.trackPath = "c:\\games\\generally\\tracks\\monza.trk";
        EXPECT_EQ(saveSettings(app, path, files), c.saved);
        if (c.saved)
            EXPECT_EQ(readFile(path), bytesOf(formatSettings(app.gamePath, app.trackPath)));
        else if (c.fileThere)
            EXPECT_EQ(readFile(path), old);
        else
            EXPECT_FALSE(fileExistsOnDisk(path));
        EXPECT_EQ(temporaryFilesIn(dir.path.string()), std::vector<std::string>{});
    }
}

TEST(Settings, ReadOnlyFileIsReadButNotReplaced) {
    ScratchDir dir;
    const std::string path = dir.file("tarvik.prf");
    const Bytes original = bytesOf("track = Kept.trk\r\n");
    writeFile(path, original);
    makeReadOnly(path);
    AppState app;
    loadSettings(app, path);
    EXPECT_EQ(app.trackPath, "kept.trk");
    app.trackPath = "changed.trk";
    EXPECT_FALSE(saveSettings(app, path));
    EXPECT_EQ(readFile(path), original);
}

}  // namespace
