#include <dirent.h>
#include <sys/stat.h>

#include <cerrno>

#include "os/folder_tree.h"

namespace os {
namespace {

FileProblem problemOf(int error) {
    switch (error) {
        case ENOENT:
        case ENOTDIR:
            return FileProblem::NotFound;
        case EACCES:
        case EPERM:
            return FileProblem::NoPermission;
        case ENAMETOOLONG:
            return FileProblem::NameTooLong;
        default:
            return FileProblem::IoError;
    }
}

void closeFolder(DIR* folder) { ::closedir(folder); }
using Folder = Owned<ClosedBy<DIR*, closeFolder, nullptr>>;

}  // namespace

FileProblem listSubfolders(const std::string& path, std::vector<FolderEntry>& folders) {
    folders.clear();
    Folder folder(::opendir(path.c_str()));
    if (!folder) return problemOf(errno);
    const std::string within = path.empty() || path.back() == '/' ? path : path + "/";
    for (;;) {
        errno = 0;
        const dirent* entry = ::readdir(folder.get());
        if (entry == nullptr) return errno == 0 ? FileProblem::None : problemOf(errno);
        const std::string name = entry->d_name;
        if (name == "." || name == "..") continue;
        bool isFolder = entry->d_type == DT_DIR;
        // A link, or a file system that does not say, is looked at through the link.
        if (entry->d_type == DT_LNK || entry->d_type == DT_UNKNOWN) {
            struct stat info {};
            isFolder = ::stat((within + name).c_str(), &info) == 0 && S_ISDIR(info.st_mode);
        }
        if (isFolder) folders.push_back({name, true});
    }
}

}  // namespace os
