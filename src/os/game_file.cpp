#include "os/game_file.h"

#include "os/path_parts.h"

namespace os {

GameFile gameFile(const std::string& path, const FileSystem& files) {
    const GameFile itself{path, path, std::string()};
    const std::optional<std::string> store = files.virtualStoreOf(path);
    if (!store) return itself;
    FileFacts copy;
    if (files.inspect(*store, copy) == FileProblem::None && copy.exists)
        return {*store, *store, "the game's copy in VirtualStore, which it reads instead"};
    if (checkWritable(path, files) == FileProblem::NoPermission)
        return {path, *store,
                "it may not be written here, so the game's write goes to a new copy in "
                "VirtualStore"};
    return itself;
}

WriteResult writeGameFile(const GameFile& file, const std::uint8_t* data, std::size_t size,
                          const FileSystem& files, const Unchanged& unchanged) {
    Unchanged check = unchanged;
    if (file.write != file.read) {
        const FileProblem made = makeFolders(folderPart(file.write));
        if (made != FileProblem::None) return {false, made};
        if (check.expected()) check.readFrom = file.read;
    }
    return writeFileSafely(file.write, data, size, files, check);
}

}  // namespace os
