#include "game/game_launch.h"

#include <windows.h>
// shellapi.h needs the types of windows.h first.
#include <shellapi.h>

#include <vector>

#include "app/settings_file.h"
#include "game/game_paths.h"
#include "os/file_access.h"
#include "ui/dialogs.h"

namespace {

constexpr DWORD CurrentDirectoryCapacity = 260;  // characters, with the terminating zero

struct ProcessHandle {
    HANDLE h = nullptr;
    explicit ProcessHandle(HANDLE handle) : h(handle) {}
    ProcessHandle(const ProcessHandle&) = delete;
    ProcessHandle& operator=(const ProcessHandle&) = delete;
    ~ProcessHandle() {
        if (h) CloseHandle(h);
    }
};

// The current directory ending in a backslash, or empty when it cannot be read whole.
Text currentDirectoryFolder() {
    char directory[CurrentDirectoryCapacity] = {};
    const DWORD length = GetCurrentDirectoryA(CurrentDirectoryCapacity, directory);
    // A longer directory is not written at all; the call then asks for more room.
    if (length == 0 || length >= CurrentDirectoryCapacity) return Text();
    return withTrailingBackslash(Text(directory, length));
}

}  // namespace

ToolFlow locateGame(AppState& app) {
    if (os::fileExists(app.gamePath + GameProgramName)) return ToolFlow::GoOn;
    app.gamePath = currentDirectoryFolder();
    const Text chosen = lowerCase(
        openFileRequester("Searching GeneRally.exe", app.gamePath, "exe|GeneRally.exe", 0));
    if (chosen.empty()) {
        messageBox("Error", "No GeneRally.exe !!");
        return ToolFlow::EndTool;
    }
    app.gamePath = folderPart(chosen);
    return ToolFlow::GoOn;
}

ToolFlow startGame(AppState& app) {
    if (app.trackPath == NoneMarker) {
        messageBox("ERROR", "No Track");
        return ToolFlow::GoOn;
    }
    const Text program = app.gamePath + GameProgramName;
    if (!os::fileExists(program)) {
        messageBox("ERROR", "GR not found");
        return ToolFlow::EndTool;
    }
    app.waitForEvents = false;
    launchProgram(program);
    return ToolFlow::GoOn;
}

ToolFlow startZipper(AppState& app) {
    app.waitForEvents = true;
    const Text program = app.gamePath + ZipperProgramName;
    if (!os::fileExists(program)) {
        messageBox("ERROR", "Zipper not found");
        return ToolFlow::EndTool;
    }
    launchProgram(program);
    return ToolFlow::GoOn;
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
        ProcessHandle thread(started.hThread);
        ProcessHandle process(started.hProcess);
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
    ProcessHandle process(shell.hProcess);
    return true;
}
