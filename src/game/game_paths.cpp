#include "game/game_paths.h"

#include <algorithm>

Text folderPart(const Text& path) {
    const std::size_t separator = path.find_last_of("\\/");
    return separator == Text::npos ? Text() : path.substr(0, separator + 1);
}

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
    const std::size_t backslash = programPath.rfind('\\');
    return backslash == Text::npos || backslash == 0 ? Text()
                                                     : programPath.substr(0, backslash + 1);
}
