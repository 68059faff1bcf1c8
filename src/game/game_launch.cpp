#include "game/game_launch.h"

#include <windows.h>
// shellapi.h needs the types of windows.h first.
#include <shellapi.h>

#include <vector>

#include "app/text_case.h"
#include "game/game_paths.h"
#include "os/file_access.h"
#include "os/path_parts.h"
#include "os/win32_handles.h"

namespace {

constexpr DWORD CurrentDirectoryCapacity = 260;  // characters, with the terminating zero

// The current directory ending in a backslash, or empty when it cannot be read whole.
Text currentDirectoryFolder() {
    char directory[CurrentDirectoryCapacity] = {};
    const DWORD length = GetCurrentDirectoryA(CurrentDirectoryCapacity, directory);
    // A longer directory is not written at all; the call then asks for more room.
    if (length == 0 || length >= CurrentDirectoryCapacity) return Text();
    return withTrailingBackslash(Text(directory, length));
}

}  // namespace

bool locateGame(AppState& app, FileRequester askForFile) {
    if (os::fileExists(app.gamePath + GameProgramName)) return true;
    app.gamePath = currentDirectoryFolder();
    // Started in the game's own folder, the requester opens there with the game's name
    // ready to take: the player confirms rather than hunts for it.
    const Text program = app.gamePath + GameProgramName;
    const Text initialPath =
        !app.gamePath.empty() && os::fileExists(program) ? program : app.gamePath;
    const Text chosen =
        lowerCase(askForFile("Searching GeneRally.exe", initialPath, "exe|GeneRally.exe", 0));
    if (chosen.empty()) return false;
    app.gamePath = os::folderPart(chosen);
    return true;
}

Launch startGame(AppState& app) {
    if (app.trackPath == NoneMarker) return Launch::NoTrack;
    const Text program = app.gamePath + GameProgramName;
    if (!os::fileExists(program)) return Launch::ProgramMissing;
    app.waitForEvents = false;
    launchProgram(program);
    return Launch::Started;
}

Launch startZipper(AppState& app) {
    app.waitForEvents = true;
    const Text program = app.gamePath + ZipperProgramName;
    if (!os::fileExists(program)) return Launch::ProgramMissing;
    launchProgram(program);
    return Launch::Started;
}

bool launchProgram(const Text& path) {
    const Text commandLine = commandLineFor(path);
    std::vector<char> mutableCommandLine(commandLine.begin(), commandLine.end());
    mutableCommandLine.push_back('\0');
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESHOWWINDOW;
    startup.wShowWindow = SW_SHOWNORMAL;
    PROCESS_INFORMATION started{};
    if (CreateProcessA(nullptr, mutableCommandLine.data(), nullptr, nullptr, FALSE,
                       NORMAL_PRIORITY_CLASS, nullptr, nullptr, &startup, &started)) {
        const os::KernelHandle thread(started.hThread);
        const os::KernelHandle process(started.hProcess);
        return true;
    }

    const Text file = withoutQuotes(path);
    const Text folder = shellFolderFor(file);
    SHELLEXECUTEINFOA shell{};
    shell.cbSize = sizeof shell;
    shell.fMask = SEE_MASK_NOCLOSEPROCESS;
    shell.lpFile = file.c_str();
    shell.lpDirectory = folder.empty() ? nullptr : folder.c_str();
    shell.nShow = SW_SHOWNORMAL;
    if (!ShellExecuteExA(&shell)) return false;
    const os::KernelHandle process(shell.hProcess);
    return true;
}
