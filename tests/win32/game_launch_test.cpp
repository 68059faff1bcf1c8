// The game layer asks for the game through the requester it is given and says what
// became of a start; the window layer shows the messages.

#include "game/game_launch.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <vector>

#include "../unit/fixtures.h"
#include "app/text_case.h"

namespace {

struct Question {
    Text title;
    Text initialPath;
    Text pattern;
    int patternIndex = -1;
};

std::vector<Question> questions;
Text answer;

Text fakeRequester(const Text& title, const Text& initialPath, const Text& pattern,
                   int patternIndex) {
    questions.push_back({title, initialPath, pattern, patternIndex});
    return answer;
}

Text currentDirectory() {
    char directory[MAX_PATH] = {};
    const DWORD length = GetCurrentDirectoryA(MAX_PATH, directory);
    const Text folder(directory, length);
    return folder.back() == '\\' ? folder : folder + "\\";
}

struct GameLaunchTest : ::testing::Test {
    ScratchDir dir;
    AppState app;
    Text folder = dir.path.string() + "\\";

    void SetUp() override {
        questions.clear();
        answer.clear();
    }
};

TEST_F(GameLaunchTest, GameInTheStoredFolderIsTakenWithoutAsking) {
    writeFile(dir.file("GeneRally.exe"), {});
    app.gamePath = folder;
    EXPECT_TRUE(locateGame(app, fakeRequester));
    EXPECT_TRUE(questions.empty());
    EXPECT_EQ(app.gamePath, folder);
}

TEST_F(GameLaunchTest, MissingGameIsAskedForFromTheCurrentDirectory) {
    const Text started = currentDirectory();
    ScratchDir gameFolder;
    writeFile(gameFolder.file("GeneRally.exe"), {});
    const Text game = gameFolder.path.string() + "\\";
    struct Case {
        Text answer;
        bool found;
        Text gamePath;
        bool inGameFolder;  // the tool runs in a folder that holds GeneRally.exe
        Text initialPath;   // where the requester opens, and with which name
    };
    const Case cases[] = {
        {"C:\\Games\\GR\\GeneRally.exe", true, "c:\\games\\gr\\", false, started},
        {"", false, started, false, started},
        // A first start in the game's folder: the requester has the game's name ready.
        {game + "GeneRally.exe", true, lowerCase(game), true, game + "GeneRally.exe"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.answer);
        questions.clear();
        answer = c.answer;
        app.gamePath = c.inGameFolder ? NoneMarker : folder;
        if (c.inGameFolder) {
            ASSERT_TRUE(SetCurrentDirectoryA(game.c_str()));
        }
        EXPECT_EQ(locateGame(app, fakeRequester), c.found);
        SetCurrentDirectoryA(started.c_str());
        EXPECT_EQ(app.gamePath, c.gamePath);
        ASSERT_EQ(questions.size(), 1u);
        EXPECT_EQ(questions[0].title, "Searching GeneRally.exe");
        EXPECT_EQ(questions[0].initialPath, c.initialPath);
        EXPECT_EQ(questions[0].pattern, "exe|GeneRally.exe");
        EXPECT_EQ(questions[0].patternIndex, 0);
    }
}

// The starts that start nothing: what each reports, and the loop mode it leaves. Only
// ZIP sets the mode; Start GR switches to polling only once it starts the game.
TEST_F(GameLaunchTest, StartsThatStartNothingSayWhy) {
    struct Case {
        const char* what;
        Launch (*start)(AppState&);
        const char* trackPath;
        Launch outcome;
        bool setsWaiting;
    };
    const Case cases[] = {
        {"Start GR without a track", startGame, "nix", Launch::NoTrack, false},
        {"Start GR without the game", startGame, "c:\\t\\a.trk", Launch::ProgramMissing, false},
        {"ZIP without the zipper", startZipper, "c:\\t\\a.trk", Launch::ProgramMissing, true},
    };
    app.gamePath = folder;
    for (const Case& c : cases) {
        for (const bool waiting : {true, false}) {
            SCOPED_TRACE(std::string(c.what) + (waiting ? ", waiting" : ", polling"));
            app.trackPath = c.trackPath;
            app.waitForEvents = waiting;
            EXPECT_EQ(c.start(app), c.outcome);
            EXPECT_EQ(app.waitForEvents, c.setsWaiting || waiting);
        }
    }
}

}  // namespace
