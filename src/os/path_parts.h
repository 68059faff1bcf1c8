#pragma once

// A path's folder and file name. What ends a folder depends on who wrote the path: the
// system takes a slash or a backslash, the game's own paths only a backslash, and a
// POSIX path only a slash; the callers say which.

#include <cstddef>
#include <string>

namespace os {

constexpr char AnySlash[] = "\\/";

// Where the file name of `path` starts: just after its last separator, 0 without one.
inline std::size_t fileNameStart(const std::string& path, const char* separators = AnySlash) {
    const std::size_t last = path.find_last_of(separators);
    return last == std::string::npos ? 0 : last + 1;
}

// All of `path` up to and including its last separator; empty without one.
inline std::string folderPart(const std::string& path, const char* separators = AnySlash) {
    return path.substr(0, fileNameStart(path, separators));
}

}  // namespace os
