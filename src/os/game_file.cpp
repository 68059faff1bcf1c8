#include "os/game_file.h"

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

}  // namespace os
