#pragma once

// Where Windows puts the files that an old program writes under a protected folder.
//
// GeneRally is a 32-bit program without a manifest, so Windows runs it virtualised: a
// write to a file under Program Files, Program Files (x86), ProgramData or the Windows
// folder that the user may not make there goes to a copy in
// %LOCALAPPDATA%\VirtualStore\<the path without its drive letter>, and from then on the
// game reads that copy. A 64-bit program such as this tool is never virtualised: it sees
// the real file. Executables (.exe, .dll, .bat, ...) are never virtualised; tracks and
// ghosts are not executables.

#include <optional>
#include <string>
#include <vector>

namespace os {

struct VirtualStoreFolders {
    // The protected folders, as full paths with a drive letter.
    std::vector<std::string> protectedFolders;
    // The user's local application data folder, which holds VirtualStore.
    std::string localAppData;
};

// The VirtualStore path of the file at `path`, a full path in the system's code page, or
// none when Windows does not virtualise it: not on a drive letter (a UNC path), not under
// a protected folder (folder names match without regard to case, a whole name at a
// time, so "Program Files" does not hold "Program Files (x86)"), a protected folder
// itself, or already inside VirtualStore. "." and ".." parts and doubled separators are
// resolved first, as Windows resolves a full path; the rest keeps its spelling.
std::optional<std::string> virtualStorePath(const std::string& path,
                                            const VirtualStoreFolders& folders);

#ifdef _WIN32
// The protected folders and the local application data folder of this system and user,
// from the shell's known folders; a folder the system does not have is left out.
VirtualStoreFolders systemVirtualStoreFolders();
#endif

}  // namespace os
