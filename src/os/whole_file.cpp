#include "os/file_access.h"

namespace os {

WholeRead readWholeFile(const std::string& path, std::vector<std::uint8_t>& bytes,
                        std::int64_t limit) {
    WholeRead read;
    bytes.clear();
    FileHandle file(openForReading(path, &read.openProblem));
    read.opened = static_cast<bool>(file);
    if (!read.opened) return read;
    read.length = fileLength(file.get());
    if (read.length < 0 || read.length > limit) return read;
    read.whole = detail::readAll(file.get(), bytes) == FileProblem::None;
    return read;
}

}  // namespace os
