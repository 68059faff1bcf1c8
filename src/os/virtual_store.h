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
//
// Windows decides by where the file really is, not by the name the game used for it: an
// 8.3 name, a link or junction into Program Files and a drive letter mapped onto a folder
// (subst) all lead to the one copy of the file's own path.

#include <optional>
#include <string>
#include <vector>

namespace os {

struct VirtualStoreFolders {
    // The protected folders, as full paths with a drive letter, where they really are.
    std::vector<std::string> protectedFolders;
    // The user's local application data folder, which holds VirtualStore.
    std::string localAppData;
};

// The VirtualStore path of the file that really is at `path`, a full path, or none when
// Windows does not virtualise it: not on a drive letter (a UNC path), not under a
// protected folder (folder names match without regard to case, a whole name at a time,
// so "Program Files" does not hold "Program Files (x86)"), a protected folder itself, or
// already inside VirtualStore. "." and ".." parts and doubled separators are resolved
// first, as Windows resolves a full path; the rest keeps its spelling.
std::optional<std::string> virtualStorePath(const std::string& path,
                                            const VirtualStoreFolders& folders);

// Where a file really is, from what the system tells of it: `finalPath`, the final path
// of the file or, where it is not there yet, of the nearest folder above it that is
// ("C:\...", or in extended form "\\?\C:\...", "\\?\UNC\server\share\..."); `missing`,
// the names beneath that folder that are not there yet; and `rootLocation`, where the
// drive root that the final path begins at really is when that root is a folder of
// another drive, empty when it is a drive's own root. (Wine names every file beneath a
// drive letter mapped onto a folder by that letter, whatever name was opened.) The
// result is a plain path: "C:\...", "\\server\share\...".
std::string realPath(const std::string& finalPath, const std::string& rootLocation,
                     const std::vector<std::string>& missing = {});

#ifdef _WIN32
// The protected folders and the local application data folder of this system and user,
// from the shell's known folders, each where it really is (realLocation), in UTF-8; a
// folder the system does not have is left out.
VirtualStoreFolders systemVirtualStoreFolders();

// Where the file at `path` (a path in the system's code page) really is, in UTF-8: for a
// file that is there, the final path of an open handle (long names, every link and
// junction followed, a subst drive replaced by its volume's own letter, and under Wine a
// drive mapped onto a folder by that folder's own place); for a name not there yet, where
// the nearest folder above it really is and the names beneath. Empty when nothing of the
// path opens.
std::string realLocation(const std::string& path);

// The VirtualStore path, in the system's code page, of the file at `path`, decided by
// where the file really is; the system's folders are asked once per run. None where
// Windows keeps no copy, and where the code page cannot spell the copy's path.
std::optional<std::string> systemVirtualStorePath(const std::string& path);
#endif

}  // namespace os
