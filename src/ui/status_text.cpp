#include "ui/status_text.h"

#include <algorithm>

#include "os/path_parts.h"

Text filePart(const Text& path) {
    const std::size_t start = !path.empty() && path[0] == '"' ? 1 : 0;
    const std::size_t begin = std::max(os::fileNameStart(path), start);
    const std::size_t end = path.find('"', begin);
    return path.substr(begin, end == Text::npos ? Text::npos : end - begin);
}

Text trackLabelText(const Text& trackPath) {
    const Text name = filePart(trackPath);
    return name == NoneMarker ? Text("no track") : name;
}

Text helpText(const Text& websiteAddress, const Text& creditLine) {
    const Text lines[] = {
        "This tool helps you to get your records for Tarvik.",
        " ",
        "Read section A.1 in _rules.htm for details or go to",
        "Tarvik website: " + websiteAddress + " ",
        " ",
        creditLine,
    };
    Text text;
    for (const Text& line : lines) text += line + LineBreak;
    return text;
}
