#include "ui/requester_text.h"

#include <algorithm>

#include "os/path_parts.h"

std::string filterList(const Text& pattern) {
    std::string list = pattern;
    std::replace(list.begin(), list.end(), '|', '\0');
    list.append(2, '\0');
    return list;
}

bool isValidFileName(const Text& name) {
    if (name.empty()) return false;
    for (const char c : name) {
        if (static_cast<unsigned char>(c) < 0x20) return false;
        if (Text("\"\\/:*?<>|").find(c) != Text::npos) return false;
    }
    return true;
}

RequesterStart splitInitialPath(const Text& initialPath) {
    RequesterStart start;
    Text candidate = initialPath;
    const std::size_t nameStart = os::fileNameStart(initialPath, "\\");
    if (nameStart > 1) {
        start.folder = initialPath.substr(0, nameStart - 1);
        candidate = initialPath.substr(nameStart);
    }
    if (isValidFileName(candidate)) start.fileName = candidate;
    return start;
}

Text fitToBuffer(const Text& text, std::size_t capacity) {
    return capacity == 0 ? Text() : text.substr(0, capacity - 1);
}
