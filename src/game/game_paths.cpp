#include "game/game_paths.h"

#include <algorithm>

#include "os/path_parts.h"

Text withTrailingBackslash(const Text& folder) {
    return !folder.empty() && folder.back() == '\\' ? folder : folder + '\\';
}

Text commandLineFor(const Text& programPath) {
    return !programPath.empty() && programPath[0] == '"' ? programPath : '"' + programPath + '"';
}

Text withoutQuotes(const Text& path) {
    Text result = path;
    result.erase(std::remove(result.begin(), result.end(), '"'), result.end());
    return result;
}

Text shellFolderFor(const Text& programPath) {
    const std::size_t nameStart = os::fileNameStart(programPath, "\\");
    return nameStart <= 1 ? Text() : programPath.substr(0, nameStart);
}
